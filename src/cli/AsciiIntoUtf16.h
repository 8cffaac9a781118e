#pragma once

#include "cli/ByteSink.h"
#include "codepages/CodePage.h"
#include "codepages/Utf16.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qts {

// ASCII is the same bytes in every single-byte page and in UTF-8, but not in UTF-16. Into a
// UTF-16 target, the ASCII that detection hands on before an input's page is known goes
// through this sink: each byte as the unit of the target's order, after the little-endian
// mark UTF-16 writes before its first character.
class AsciiIntoUtf16Sink final : public ByteSink {
public:
    AsciiIntoUtf16Sink(ByteSink& next, CodePage target) noexcept
        : next_(next), big_(byteOrderOf(target) == ByteOrder::Big), marks_(marksByteOrder(target)) {}

    void write(std::span<const std::uint8_t> ascii) override {
        if (ascii.empty()) return;
        if (marks_ && !markWritten_) {
            next_.write(mark);
            markWritten_ = true;
        }
        std::array<std::uint8_t, 2 * chunk> units;
        while (!ascii.empty()) {
            const std::size_t n = ascii.size() < chunk ? ascii.size() : chunk;
            for (std::size_t i = 0; i < n; ++i) {
                units[2 * i + (big_ ? 1 : 0)] = ascii[i];
                units[2 * i + (big_ ? 0 : 1)] = 0;
            }
            next_.write(std::span(units).first(2 * n));
            ascii = ascii.subspan(n);
        }
    }
    void writeZeros(std::uint64_t count) override {
        if (count == 0) return;
        if (marks_ && !markWritten_) {
            next_.write(mark);
            markWritten_ = true;
        }
        next_.writeZeros(2 * count);
    }

    // The mark is out before the ASCII: the conversion of the rest of the input, which
    // writes one before its own first character, is to leave that one out.
    bool markWritten() const noexcept { return markWritten_; }

    static constexpr std::array<std::uint8_t, 2> mark{0xFF, 0xFE};

private:
    static constexpr std::size_t chunk = 4096;
    ByteSink& next_;
    bool big_;
    bool marks_;
    bool markWritten_ = false;
};

// The conversion into UTF-16 of the rest of an input whose ASCII has gone out with the mark
// before it: the conversion starts its result with a mark of its own, which this sink leaves
// out, and passes everything after it on.
class AfterWrittenMarkSink final : public ByteSink {
public:
    explicit AfterWrittenMarkSink(ByteSink& next) noexcept : next_(next) {}

    void write(std::span<const std::uint8_t> bytes) override {
        const std::size_t skipped = bytes.size() < toSkip_ ? bytes.size() : toSkip_;
        toSkip_ -= skipped;
        if (skipped < bytes.size()) next_.write(bytes.subspan(skipped));
    }
    void writeZeros(std::uint64_t count) override {
        const std::uint64_t skipped = count < toSkip_ ? count : toSkip_;
        toSkip_ -= static_cast<std::size_t>(skipped);
        if (skipped < count) next_.writeZeros(count - skipped);
    }

private:
    ByteSink& next_;
    std::size_t toSkip_ = AsciiIntoUtf16Sink::mark.size();
};

} // namespace qts
