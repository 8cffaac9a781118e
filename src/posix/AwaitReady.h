#pragma once

namespace qts {

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT), through interrupted waits: a
// descriptor someone left non-blocking is waited on rather than taken for an end.
void awaitReady(int fd, short events) noexcept;

// The same for a device that may never become ready, ended by the user's break: false when
// `breakNotice` (-1: none) became readable first. A device that has gone (hung up, in error)
// counts as ready, and so does a failed wait: the transfer then finds out what became of it.
bool awaitReadyOrBreak(int fd, short events, int breakNotice) noexcept;

} // namespace qts
