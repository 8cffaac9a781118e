#pragma once

#include "codepages/Detection.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qts {

// How much of an input's start UTF-16 detection reads.
inline constexpr std::size_t utf16SampleLimit = 64 * 1024;

// UTF-16LE or UTF-16BE, told by the byte order mark the sample starts with, or without one by
// the pattern of its units: text in UTF-16 is nearly all units of ASCII (00xxh) and of
// Cyrillic (04xxh), so every other byte is 00h or 04h, which no single-byte text holds. Nothing
// for a sample that is not UTF-16, or too short to tell; `sample` is an input's first bytes.
std::optional<Detection> detectUtf16(std::span<const std::uint8_t> sample) noexcept;

// Whether `sample` starts with the byte order mark of the UTF-16 `page` (UTF-16LE or UTF-16BE).
bool opensWithByteOrderMark(CodePage page, std::span<const std::uint8_t> sample) noexcept;

} // namespace qts
