#pragma once

#include <cstdint>
#include <span>

namespace qts {

// Puts `bytes` into the input queue of the terminal `fd` as if they were typed (TIOCSTI), so
// that whatever reads the terminal next gets them: keys typed ahead that the program did
// not take. The caller's terminal must be the process's controlling terminal. Returns false
// when the kernel refuses it (a kernel built or set without legacy TIOCSTI,
// dev.tty.legacy_tiocsti = 0): the bytes not given back are then lost.
bool giveBackTypedAhead(int fd, std::span<const std::uint8_t> bytes) noexcept;

} // namespace qts
