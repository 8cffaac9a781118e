// The conversion run's data path without its screen: the source converted into the target
// by the data path's workers over the channels' descriptors, with the block translator,
// each block confirmed one ahead of the one taken as the run does, then the target given
// the source's length. For measuring against cat, tr and iconv.
//
//   qts_datapath [--ranges|--ordered] MODE SOURCE TARGET [WORKERS [BLOCK_KIB]]
//       converts (MODE 1 to 4, as the function keys) with WORKERS workers (as the run has
//       them: one per CPU the process may use, at most four; "cpus": as many as the CPUs
//       it may use, at most 16) moving blocks of BLOCK_KIB KiB (256): the main flow taking
//       each block in order from what the workers wrote ahead, as the interactive run does; --ranges: each
//       worker its own part of the file, as the command line converts between single-byte
//       pages; --ordered: the workers writing block after block confirmed, as the command
//       line converts into UTF-8
//   qts_datapath --tr-sets MODE                 prints the two sets that make tr do the map
#include "codepages/ModeTranslation.h"
#include "conversion/DataPath.h"
#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"
#include "files/ErrnoMap.h"
#include "files/FileChannels.h"
#include "posix/UsableCpus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace qts;


int usage() {
    std::fputs("usage: qts_datapath [--ranges|--ordered] MODE SOURCE TARGET [WORKERS|cpus [BLOCK_KIB]]\n"
               "       qts_datapath --tr-sets MODE\n"
               "MODE: 1 Dos => Win, 2 Win => Dos, 3 Dos => Koi-8, 4 Koi-8 => Dos\n",
               stderr);
    return 2;
}

ConversionMode parseMode(std::string_view text) {
    return text.size() == 1 ? conversionModeForKey(text[0] - '0') : ConversionMode::None;
}

// Octal escapes, so that no byte can be taken for a range, a class or an escape by tr.
void printTrSets(ConversionMode mode) {
    std::string from, to;
    char escape[8];
    std::uint8_t map[256];
    for (int b = 0; b < 256; ++b) map[b] = static_cast<std::uint8_t>(b);
    translateBlock(mode, map);
    for (int b = 0; b < 256; ++b) {
        const int target = map[b];
        if (target == b) continue;
        std::snprintf(escape, sizeof escape, "\\%03o", b);
        from += escape;
        std::snprintf(escape, sizeof escape, "\\%03o", target);
        to += escape;
    }
    std::printf("%s\n%s\n", from.c_str(), to.c_str());
}

// The names go to the channels as CP866; only ASCII means the same in both encodings.
bool isAscii(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
}

class Translation final : public BlockTransform {
public:
    bool sameLength() const noexcept override { return true; }
    TransformResult transform(std::uint32_t mode, std::span<std::uint8_t> input, bool,
                              std::span<std::uint8_t>) const override {
        translateBlock(static_cast<ConversionMode>(mode), input);
        return {.produced = input.size()};
    }
};

[[noreturn]] void raiseFailure(const BlockOutcome& outcome, FileChannels& channels) {
    switch (outcome.failure) {
    case BlockOutcome::Failure::Read:
        throw RunTimeError(runTimeErrorFor(outcome.error, FileOperation::Read,
                                           channels.channel(sourceChannel).kind));
    case BlockOutcome::Failure::Write:
        channels.raiseShortWrite(targetChannel, outcome.error);
    default:
        throw RunTimeError(err::InputPastEndOfFile);
    }
}

enum class Drive { ReadAhead, Ranges, Ordered };

void convert(ConversionMode mode, std::string_view source, std::string_view target,
             unsigned workers, std::size_t blockSize, Drive drive) {
    FileChannels channels;
    channels.openBinary(sourceChannel, source, WhenMissing::Fail);
    channels.openBinary(targetChannel, target);
    const std::int64_t size = channels.channelLength(sourceChannel);
    const FileChannel& from = channels.channel(sourceChannel);
    const FileChannel& to = channels.channel(targetChannel);
    const Translation translation;
    {
        DataPath path(workers, blockSize);
        const DataSource in{from.fd.get(), from.kind == ChannelKind::DiskFile};
        const DataTarget out{to.fd.get(), to.kind == ChannelKind::DiskFile, size};
        const auto tag = static_cast<std::uint32_t>(mode);
        if (drive == Drive::ReadAhead) {
            path.startReadAhead(in, out, translation, 0, size, tag);
            while (const std::optional<BlockOutcome> outcome = path.writeNext(tag))
                if (outcome->failure != BlockOutcome::Failure::None) raiseFailure(*outcome, channels);
        } else if (drive == Drive::Ranges) {
            const DataPath::RangedOutcome outcome = path.runInRanges(in, out, translation, 0, size, tag);
            BlockOutcome failed;
            failed.failure = outcome.failure;
            failed.error = outcome.error;
            if (failed.failure != BlockOutcome::Failure::None) raiseFailure(failed, channels);
        } else {
            path.start(in, out, translation, 0, size, tag);
            bool more = path.confirmNext(tag);
            while (more || path.pending() > 0) {
                more = more && path.confirmNext(tag);
                const std::optional<BlockOutcome> outcome = path.awaitNext();
                if (outcome && outcome->failure != BlockOutcome::Failure::None)
                    raiseFailure(*outcome, channels);
            }
        }
    }
    channels.truncateChannel(targetChannel, size);
    channels.closeChannels({sourceChannel, targetChannel});
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--tr-sets") == 0) {
        const ConversionMode mode = parseMode(argv[2]);
        if (mode == ConversionMode::None) return usage();
        printTrSets(mode);
        return 0;
    }
    Drive drive = Drive::ReadAhead;
    if (argc > 1 && (std::strcmp(argv[1], "--ranges") == 0 || std::strcmp(argv[1], "--ordered") == 0)) {
        drive = std::strcmp(argv[1], "--ranges") == 0 ? Drive::Ranges : Drive::Ordered;
        --argc;
        ++argv;
    }
    if (argc < 4 || argc > 6) return usage();
    const int workers = argc < 5 ? static_cast<int>(DataPath::workersFor(4))
                        : std::strcmp(argv[4], "cpus") == 0 ? static_cast<int>(std::min(usableCpus(), 16u))
                                                            : std::atoi(argv[4]);
    const int blockKib = argc == 6 ? std::atoi(argv[5]) : 256;
    if (workers < 0 || workers > 16 || blockKib < 4 || blockKib > 4096) return usage();
    const ConversionMode mode = parseMode(argv[1]);
    if (mode == ConversionMode::None) return usage();
    if (!isAscii(argv[2]) || !isAscii(argv[3])) {
        std::fputs("qts_datapath: give the file names in ASCII\n", stderr);
        return 2;
    }
    try {
        convert(mode, argv[2], argv[3], static_cast<unsigned>(workers),
                static_cast<std::size_t>(blockKib) * 1024, drive);
    } catch (const RunTimeError& e) {
        const std::string_view text = errorText(e.number());
        std::fprintf(stderr, "qts_datapath: error %d: %.*s\n", e.number(),
                     static_cast<int>(text.size()), text.data());
        return e.number();
    }
    return 0;
}
