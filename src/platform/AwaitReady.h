#pragma once

namespace qts {

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT), through interrupted waits: a
// descriptor someone left non-blocking is waited on rather than taken for an end.
void awaitReady(int fd, short events) noexcept;

} // namespace qts
