#pragma once

#include "codepages/ConversionMode.h"
#include "codepages/Transcoder.h"

#include <cstdint>
#include <span>

namespace qts {

// The pages of a mode: what F1 to F4 convert from and to. None is CP866 to itself.
constexpr CodePage sourceCodePage(ConversionMode mode) noexcept {
    switch (mode) {
    case ConversionMode::WinToDos: return CodePage::Windows1251;
    case ConversionMode::Koi8ToDos: return CodePage::Koi8R;
    default: return CodePage::Cp866;
    }
}

constexpr CodePage targetCodePage(ConversionMode mode) noexcept {
    switch (mode) {
    case ConversionMode::DosToWin: return CodePage::Windows1251;
    case ConversionMode::DosToKoi8: return CodePage::Koi8R;
    default: return CodePage::Cp866;
    }
}

// A mode is the letters-only transcoding between its pages: only the Russian letters change,
// as they always have in the interactive program, every other byte stays, byte for byte.
constexpr TranscodeRule modeRule(ConversionMode mode) noexcept {
    return {.from = sourceCodePage(mode), .to = targetCodePage(mode), .lettersOnly = true,
            .alphabet = russianLetters};
}

// Translates `block` in place in `mode`, on the fastest kernels this CPU has. None changes
// nothing.
void translateBlock(ConversionMode mode, std::span<std::uint8_t> block) noexcept;

} // namespace qts
