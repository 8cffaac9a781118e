#pragma once

#include "codepages/ConversionMode.h"

#include <cstdint>
#include <span>

namespace qts {

// Translates `block` in place with the map of `mode`, byte for byte as translateByte does,
// on the fastest path this CPU has (chosen once, at the first call). None changes nothing.
void translateBlock(ConversionMode mode, std::span<std::uint8_t> block) noexcept;

// The path for every CPU: plain C++ that skips eight bytes at a time below 80h.
void translateBlockPortable(ConversionMode mode, std::span<std::uint8_t> block) noexcept;

// The AVX2 path, 32 bytes at a time; call it only where cpuHasAvx2() is true.
void translateBlockAvx2(ConversionMode mode, std::span<std::uint8_t> block) noexcept;

// Whether the CPU and the operating system let the program use AVX2.
bool cpuHasAvx2() noexcept;

} // namespace qts
