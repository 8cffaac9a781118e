// The conversion run's data path without its screen: the source converted into the target
// through the file channels and the block translator, block by block at the same positions
// (the next block read while one is translated and written, as the run does),
// the target then given the source's length. For measuring against cat, tr and iconv.
//
//   qts_datapath MODE SOURCE TARGET   converts (MODE 1 to 4, as the function keys)
//   qts_datapath --tr-sets MODE       prints the two sets that make tr do the same map
#include "codepages/BlockTranslator.h"
#include "codepages/ByteMaps.h"
#include "conversion/ReadAhead.h"
#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"
#include "files/FileChannels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace qts;

constexpr std::int64_t blockSize = 256 * 1024;

int usage() {
    std::fputs("usage: qts_datapath MODE SOURCE TARGET\n"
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
    for (int b = 0; b < 256; ++b) {
        const int target = translateByte(mode, static_cast<std::uint8_t>(b));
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

void convert(ConversionMode mode, std::string_view source, std::string_view target) {
    FileChannels channels;
    channels.openBinary(sourceChannel, source, WhenMissing::Fail);
    channels.openBinary(targetChannel, target);
    const std::int64_t size = channels.channelLength(sourceChannel);
    ReadAhead reads(channels, sourceChannel, blockSize);
    for (std::int64_t done = 0; done < size;) {
        const std::int64_t count = std::min(blockSize, size - done);
        const std::span<std::uint8_t> block = reads.take(done + 1, count);
        {
            const std::int64_t next = done + count + 1;
            const ReadAhead::Reading reading(reads, next, std::min(blockSize, size - next + 1));
            translateBlock(mode, block);
            channels.writeAt(targetChannel, done + 1, block);
        }
        done += count;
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
    if (argc != 4) return usage();
    const ConversionMode mode = parseMode(argv[1]);
    if (mode == ConversionMode::None) return usage();
    if (!isAscii(argv[2]) || !isAscii(argv[3])) {
        std::fputs("qts_datapath: give the file names in ASCII\n", stderr);
        return 2;
    }
    try {
        convert(mode, argv[2], argv[3]);
    } catch (const RunTimeError& e) {
        const std::string_view text = errorText(e.number());
        std::fprintf(stderr, "qts_datapath: error %d: %.*s\n", e.number(),
                     static_cast<int>(text.size()), text.data());
        return e.number();
    }
    return 0;
}
