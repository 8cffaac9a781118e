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

// Records where the conversion stopped: `fault` lies in `block`, the next after those
// `position` has seen.
void stop(InputOutcome& outcome, const TextPosition& position,
          std::span<const std::uint8_t> block, const TranscodeFault& fault) {
    const auto at = position.placeIn(block, fault.offset);
    outcome.bytesRead += fault.offset;
    outcome.fault =
        InputFault{fault.kind, outcome.bytesRead, at.line, at.column, fault.character};
}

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
        // One byte for one: each block is converted where it was read. Only a strict
        // conversion or a check of UTF-8 can stop, so only they keep count of lines.
        const bool utf8 = transcoder != nullptr && transcoder->rule().from == CodePage::Utf8;
        const bool canStop =
            utf8 || (transcoder != nullptr && transcoder->rule().unmappable == Unmappable::Strict);
        TextPosition position(utf8);
        for (;;) {
            const std::size_t n = bytes.read(in.first(blockSize));
            if (n == 0) return outcome;
            const auto block = in.first(n);
            if (transcoder != nullptr) {
                const BlockResult result = transcoder->convertInPlace(block);
                outcome.lookAlikes += result.lookAlikes;
                if (result.fault) {
                    sink.write(block.first(result.consumed));
                    stop(outcome, position, block, *result.fault);
                    return outcome;
                }
                if (canStop) position.pass(block);
            }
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
    const bool fromUtf8 = transcoder->rule().from == CodePage::Utf8;
    // Only a strict conversion or one from UTF-8 can stop: only they keep count of lines.
    const bool canStop = fromUtf8 || transcoder->rule().unmappable == Unmappable::Strict;
    TextPosition position(fromUtf8);
    std::size_t carried = 0;
    for (bool startsStream = true;;) {
        const std::size_t n = bytes.read(in.subspan(carried, blockSize));
        const bool endsStream = n == 0;
        const std::size_t held = carried + n;
        const std::span<const std::uint8_t> block = in.first(held);
        const BlockResult result =
            transcoder->convert(block, out, BlockPlace{startsStream, endsStream});
        sink.write(out.first(result.produced));
        outcome.lookAlikes += result.lookAlikes;
        if (result.fault) {
            stop(outcome, position, block, *result.fault);
            return outcome;
        }
        const std::size_t consumed = result.consumed;
        if (canStop) position.pass(block.first(consumed));
        outcome.bytesRead += consumed;
        progress.advance(consumed);
        if (endsStream) return outcome;
        carried = held - consumed;
        std::memmove(in.data(), in.data() + consumed, carried);
        if (consumed > 0) startsStream = false;
    }
}

} // namespace qts
