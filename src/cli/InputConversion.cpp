#include "cli/InputConversion.h"

#include "cli/TextPosition.h"

#include <algorithm>
#include <cstring>

namespace qts {

namespace {

// The most bytes a block may carry into the next: the start of a UTF-8 character.
constexpr std::size_t carryLimit = 4;

// The bytes of an input in order: first those already read, then the rest of the file.
class InputBytes {
public:
    InputBytes(InputFile& input, std::span<const std::uint8_t> alreadyRead) noexcept
        : input_(input), alreadyRead_(alreadyRead) {}

    std::size_t read(std::span<std::uint8_t> into) {
        if (alreadyRead_.empty()) return input_.read(into);
        const std::size_t n = std::min(into.size(), alreadyRead_.size());
        std::memcpy(into.data(), alreadyRead_.data(), n);
        alreadyRead_ = alreadyRead_.subspan(n);
        return n;
    }

private:
    InputFile& input_;
    std::span<const std::uint8_t> alreadyRead_;
};

} // namespace

InputConversion::InputConversion() : in_(blockSize + carryLimit) {}

InputOutcome InputConversion::run(const Transcoder* transcoder, InputFile& input,
                                  std::span<const std::uint8_t> alreadyRead, ByteSink& sink,
                                  Progress& progress) {
    InputOutcome outcome;
    InputBytes bytes(input, alreadyRead);
    const auto in = in_.first(in_.size());
    progress.beginInput(input.size() ? std::optional(*input.size()) : std::nullopt);

    if (transcoder == nullptr || transcoder->sameLength()) {
        // One byte for one: the block is converted where it was read.
        for (;;) {
            const std::size_t n = bytes.read(in.first(blockSize));
            if (n == 0) return outcome;
            const auto block = in.first(n);
            if (transcoder != nullptr) outcome.lookAlikes += transcoder->convertInPlace(block);
            sink.write(block);
            outcome.bytesRead += n;
            progress.advance(n);
        }
    }

    if (!out_ || outSize_ < transcoder->maxOutputSize(in.size())) {
        outSize_ = transcoder->maxOutputSize(in.size());
        out_.emplace(outSize_);
    }
    const auto out = out_->first(outSize_);
    TextPosition position(transcoder->rule().from == CodePage::Utf8);
    std::size_t carried = 0;
    for (bool first = true;;) {
        const std::size_t n = bytes.read(in.subspan(carried, blockSize));
        const bool last = n == 0;
        const std::size_t held = carried + n;
        if (last && held == 0 && !first) return outcome;
        const std::span<const std::uint8_t> block = in.first(held);
        const std::size_t whole = last ? held : transcoder->wholeCharacters(block);
        if (whole == 0 && !last) {
            carried = held;
            continue;
        }
        const BlockPlace place{.first = first, .last = last};
        const TranscodeResult result = transcoder->convert(block.first(whole), out, place);
        sink.write(out.first(result.produced));
        outcome.lookAlikes += result.lookAlikes;
        if (result.fault) {
            const auto at = position.placeIn(block, result.fault->offset);
            outcome.fault = InputFault{result.fault->kind, outcome.bytesRead + result.fault->offset,
                                       at.line, at.column, result.fault->character};
            outcome.bytesRead += result.fault->offset;
            return outcome;
        }
        position.pass(block.first(whole));
        outcome.bytesRead += whole;
        progress.advance(whole);
        if (last) return outcome;
        carried = held - whole;
        std::memmove(in.data(), in.data() + whole, carried);
        first = false;
    }
}

} // namespace qts
