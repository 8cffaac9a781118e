#pragma once

namespace qts {

// What a channel reaches: a disk file is positioned and has a length of its own; a
// character device (a terminal, the null device, a FIFO, a socket) is neither, and its
// length is the count of bytes written to it.
enum class ChannelKind { DiskFile, CharacterDevice };

} // namespace qts
