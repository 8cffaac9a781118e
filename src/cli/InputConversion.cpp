#include "cli/InputConversion.h"

#include "cli/TextPosition.h"
#include "cli/TranscodeTransform.h"
#include "codepages/CodePageCharacters.h"
#include "codepages/Utf16.h"
#include "files/FileFailure.h"
#include "files/FileHoles.h"
#include "posix/UsableCpus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace qts {

namespace {

// The most bytes a block may carry into the next: the start of a UTF-8 character.
constexpr std::size_t carryLimit = 4;

// Whether each NUL byte of the input is one of the output, as the holes of a file are
// written: not where UTF-16 is on either side.
bool keepsNulBytes(const Transcoder* transcoder) noexcept {
    return transcoder == nullptr || !(isUtf16(transcoder->rule().from) || isUtf16(transcoder->rule().to));
}

// The bytes of an input in order: first those already read, then the rest of the file, whose
// holes are passed over rather than read where the conversion keeps NUL bytes as they are.
class InputBytes {
public:
    InputBytes(InputFile& input, std::span<const std::uint8_t> alreadyRead, bool passHoles) noexcept
        : input_(input), alreadyRead_(alreadyRead), holes_(passHoles && mayHoldHoles(input.status())) {}

    // The NUL bytes of a hole that comes next, passed over; 0 when data comes next.
    std::uint64_t skipHole() noexcept {
        return holes_ && alreadyRead_.empty() ? qts::skipHole(input_.fd()) : 0;
    }

    std::size_t read(std::span<std::uint8_t> into) {
        if (alreadyRead_.empty()) {
            // Up to the next hole, so that the hole is passed over whole.
            const std::uint64_t ahead = holes_ ? dataAhead(input_.fd()) : 0;
            if (ahead > 0 && ahead < into.size()) into = into.first(static_cast<std::size_t>(ahead));
            return input_.read(into);
        }
        const std::size_t n = std::min(into.size(), alreadyRead_.size());
        std::memcpy(into.data(), alreadyRead_.data(), n);
        alreadyRead_ = alreadyRead_.subspan(n);
        return n;
    }

private:
    InputFile& input_;
    std::span<const std::uint8_t> alreadyRead_;
    bool holes_;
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

// A pipe holds 64 KiB unless asked for more: a block then goes in four parts, each waiting
// for the reader to take the one before. Room for a few blocks lets the writer and the
// reader run side by side. Anything but a pipe refuses the request, and so may a pipe
// (a user's pipes are limited in all); either way nothing changes.
void widenPipe(int fd) noexcept {
    constexpr int room = 1 << 20;
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    if (size >= 0 && size < room) (void)::fcntl(fd, F_SETPIPE_SZ, room);
}

} // namespace

InputConversion::InputConversion() : in_(blockSize + carryLimit) {}

InputOutcome InputConversion::run(const Transcoder* transcoder, InputFile& input,
                                  std::span<const std::uint8_t> alreadyRead, ByteSink& sink,
                                  Progress& progress) {
    progress.beginInput(input.size() ? std::optional(*input.size()) : std::nullopt);
    // A file with holes goes in sequence, which passes over them.
    if (transcoder != nullptr && sink.descriptor() != nullptr && input.startOffset() >= 0 &&
        input.size().value_or(0) > blockSize && !mayHoldHoles(input.status()))
        return runOnWorkers(*transcoder, input, *sink.descriptor(), progress);
    return runSequential(transcoder, input, alreadyRead, sink, progress);
}

// Between single-byte pages each output byte goes where its input byte was, counted from
// where the output stands: the file can be cut into ranges converted side by side. Not
// into a file opened to append, where every write goes to its end wherever it was aimed,
// nor into one that holds bytes past where the output stands: after a failure, what later
// ranges wrote there could not be taken back.
bool InputConversion::convertsInRanges(const Transcoder& transcoder, const OutputDescriptor& output) {
    if (!transcoder.sameLength() || transcoder.rule().from == CodePage::Utf8 || !output.regular())
        return false;
    const int flags = ::fcntl(output.fd(), F_GETFL);
    struct stat status {};
    const off_t at = ::lseek(output.fd(), 0, SEEK_CUR);
    return flags >= 0 && (flags & O_APPEND) == 0 && at >= 0 && ::fstat(output.fd(), &status) == 0 &&
           status.st_size <= at;
}

InputOutcome InputConversion::runInRanges(const Transcoder& transcoder, InputFile& input,
                                          const OutputDescriptor& output, Progress& progress) {
    if (!rangesPath_) rangesPath_.emplace(std::min(usableCpus(), maxRangeWorkers));
    const TranscodeTransform transform(transcoder);
    const std::int64_t start = input.startOffset();
    const std::int64_t at = ::lseek(output.fd(), 0, SEEK_CUR);
    if (at < 0) throw fileFailure(errno, FileOperation::Write, output.kind());
    const auto size = static_cast<std::int64_t>(*input.size());
    std::int64_t shown = 0;
    const DataPath::RangedOutcome ranged = rangesPath_->runInRanges(
        {input.fd(), true}, {output.fd(), true, at + size}, transform, start, size, 0, at,
        [&](std::int64_t written) {
            if (written > shown) progress.advance(static_cast<std::uint64_t>(written - shown));
            shown = std::max(shown, written);
        });
    // Where sequential reads and writes would have left both descriptors.
    if (::lseek(output.fd(), at + ranged.done, SEEK_SET) < 0)
        throw fileFailure(errno, FileOperation::Write, output.kind());
    input.standAfter(static_cast<std::uint64_t>(ranged.done));
    InputOutcome outcome;
    outcome.bytesRead = static_cast<std::uint64_t>(ranged.done);
    if (ranged.done > shown) progress.advance(static_cast<std::uint64_t>(ranged.done - shown));
    switch (ranged.failure) {
    case BlockOutcome::Failure::None:
        outcome.lookAlikes = transform.lookAlikes();
        return outcome;
    case BlockOutcome::Failure::Transform:
        outcome.fault = faultAt(transcoder, input, static_cast<std::uint64_t>(ranged.done),
                                TranscodeTransform::faultOf(ranged.error));
        return outcome;
    case BlockOutcome::Failure::Read:
        throw fileFailure(ranged.error, FileOperation::Read, input.kind());
    case BlockOutcome::Failure::Write:
        raiseWriteFailure(ranged.error, output);
    case BlockOutcome::Failure::SourceEnded:
        // Another program cut the input short while it was converted: what it held is.
        return outcome;
    case BlockOutcome::Failure::Broken:
        break;
    }
    throw std::logic_error("a run without a break notice cannot be broken");
}

void InputConversion::raiseWriteFailure(int error, const OutputDescriptor& output) {
    if (error == 0) error = ENOSPC;
    // The workers hold these signals back; the program meets them as a write of its own
    // would have (ended by them, unless they are ignored).
    if (error == EPIPE) ::raise(SIGPIPE);
    if (error == EFBIG) ::raise(SIGXFSZ);
    throw fileFailure(error, FileOperation::Write, output.kind());
}

InputOutcome InputConversion::runOnWorkers(const Transcoder& transcoder, InputFile& input,
                                           const OutputDescriptor& output, Progress& progress) {
    if (convertsInRanges(transcoder, output)) return runInRanges(transcoder, input, output, progress);
    if (!path_) path_.emplace();
    DataPath& path = *path_;
    const TranscodeTransform transform(transcoder);
    // Whatever leaves this early, no worker touches the descriptors or the transform after it.
    struct Stop {
        DataPath& path;
        ~Stop() { path.stop(); }
    } stop{path};

    const std::int64_t start = input.startOffset();
    // Appended, so the descriptor's offset moves as a sequential write would move it. The
    // result's blocks are asked for at once: as many as it will take when its length is
    // known, else as many as Russian text usually takes (a letter is two bytes of UTF-8,
    // and a single-byte page takes at most the length of its UTF-8 source); what the
    // result leaves unused goes back at its end, and what it needs beyond is allocated as
    // it is written.
    std::int64_t reserve = 0;
    std::int64_t at = -1;
    if (output.regular()) {
        at = ::lseek(output.fd(), 0, SEEK_CUR);
        if (at < 0) throw fileFailure(errno, FileOperation::Write, output.kind());
        const auto size = static_cast<std::int64_t>(*input.size());
        const bool toUtf8 = (transcoder.rule().to == CodePage::Utf8 || isUtf16(transcoder.rule().to)) &&
                            isSingleByte(transcoder.rule().from);
        reserve = at + (toUtf8 ? 2 * size : size);
    }
    if (!output.regular()) widenPipe(output.fd());
    path.start({input.fd(), true}, {output.fd(), false, reserve}, transform, start,
               DataPath::untilEnd, 0, at < 0 ? 0 : at);

    InputOutcome outcome;
    std::optional<BlockOutcome> block;
    for (bool more = path.confirmNext(0); more || path.pending() > 0;) {
        more = more && path.confirmNext(0);
        block = path.awaitNext();
        if (!block) break;
        if (block->failure == BlockOutcome::Failure::None) {
            outcome.bytesRead += block->read;
            progress.advance(block->read);
        }
        if (block->failure != BlockOutcome::Failure::None || block->endOfSource) break;
    }
    if (!block) throw std::logic_error("the data path ended before the input's end");
    switch (block->failure) {
    case BlockOutcome::Failure::None:
        break;
    case BlockOutcome::Failure::Transform: {
        const auto offset = static_cast<std::uint64_t>(block->faultOffset - start);
        outcome.bytesRead = offset;
        outcome.fault = faultAt(transcoder, input, offset, TranscodeTransform::faultOf(block->error));
        input.standAfter(offset);
        return outcome;
    }
    case BlockOutcome::Failure::Read:
        throw fileFailure(block->error, FileOperation::Read, input.kind());
    case BlockOutcome::Failure::Write:
        raiseWriteFailure(block->error, output);
    case BlockOutcome::Failure::SourceEnded:
    case BlockOutcome::Failure::Broken:
        throw std::logic_error("an open-ended run without a break notice cannot end so");
    }
    outcome.lookAlikes = transform.lookAlikes();
    input.standAfter(outcome.bytesRead);
    return outcome;
}

InputFault InputConversion::faultAt(const Transcoder& transcoder, const InputFile& input,
                                    std::uint64_t offset, const TranscodeFault& fault) {
    TextPosition position(transcoder.rule().from);
    const auto in = in_.first(blockSize);
    for (std::uint64_t done = 0; done < offset;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, offset - done));
        const ssize_t got = ::pread(input.fd(), in.data(), want,
                                    static_cast<off_t>(input.startOffset() + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fileFailure(errno, FileOperation::Read, input.kind());
        if (got == 0) break;
        position.pass(in.first(static_cast<std::size_t>(got)));
        done += static_cast<std::uint64_t>(got);
    }
    const auto place = position.placeIn({}, 0);
    return InputFault{fault.kind, offset, place.line, place.column, fault.character};
}

InputOutcome InputConversion::runSequential(const Transcoder* transcoder, InputFile& input,
                                            std::span<const std::uint8_t> alreadyRead,
                                            ByteSink& sink, Progress& progress) {
    InputOutcome outcome;
    InputBytes bytes(input, alreadyRead, keepsNulBytes(transcoder));
    const auto in = in_.first(in_.size());
    if (!input.regular()) widenPipe(input.fd());
    if (sink.descriptor() != nullptr && !sink.descriptor()->regular())
        widenPipe(sink.descriptor()->fd());

    if (transcoder == nullptr || transcoder->sameLength()) {
        // One byte for one: each block is converted where it was read. Only a strict
        // conversion, a check of UTF-8 or one of a detected page (a byte it has no character
        // for) can stop, so only they keep count of lines.
        const bool utf8 = transcoder != nullptr && transcoder->rule().from == CodePage::Utf8;
        const bool canStop =
            utf8 || (transcoder != nullptr && (transcoder->rule().unmappable == Unmappable::Strict ||
                                               transcoder->rule().undefinedFaults));
        TextPosition position(transcoder != nullptr ? transcoder->rule().from : CodePage::Cp866);
        for (;;) {
            if (const std::uint64_t zeros = bytes.skipHole()) {
                sink.writeZeros(zeros);
                if (canStop) position.passZeros(zeros);
                outcome.bytesRead += zeros;
                progress.advance(zeros);
                continue;
            }
            const std::size_t n = bytes.read(in.first(blockSize));
            if (n == 0) return outcome;
            const auto block = in.first(n);
            if (transcoder != nullptr) {
                const BlockResult result = transcoder->convertInPlace(block);
                outcome.lookAlikes += result.lookAlikes;
                if (result.fault) {
                    sink.write(block.first(result.consumed));
                    stop(outcome, position, block, *result.fault);
                    input.standAfter(outcome.bytesRead);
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
    // Only a strict conversion, one from UTF-8 or UTF-16, or one from a detected page can
    // stop: only they keep count of lines.
    const bool canStop = !isSingleByte(transcoder->rule().from) || transcoder->rule().unmappable == Unmappable::Strict ||
                         transcoder->rule().undefinedFaults;
    TextPosition position(transcoder->rule().from);
    std::size_t carried = 0;
    StreamMarks marks;
    for (bool startsStream = true;;) {
        // A character cut by a hole is not passed over: its NUL bytes are read and end it.
        if (const std::uint64_t zeros = carried == 0 ? bytes.skipHole() : 0) {
            sink.writeZeros(zeros);
            if (canStop) position.passZeros(zeros);
            outcome.bytesRead += zeros;
            progress.advance(zeros);
            startsStream = false;
            continue;
        }
        const std::size_t n = bytes.read(in.subspan(carried, blockSize));
        const bool endsStream = n == 0;
        const std::size_t held = carried + n;
        const std::span<const std::uint8_t> block = in.first(held);
        const BlockResult result =
            transcoder->convert(block, out, BlockPlace{startsStream, endsStream, marks});
        sink.write(out.first(result.produced));
        outcome.lookAlikes += result.lookAlikes;
        if (result.fault) {
            stop(outcome, position, block, *result.fault);
            input.standAfter(outcome.bytesRead);
            return outcome;
        }
        const std::size_t consumed = result.consumed;
        marks = result.marks;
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
