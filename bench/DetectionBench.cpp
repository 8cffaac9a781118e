/*
 * Times detectEncoding on Russian prose in three single-byte code pages and in UTF-8, at three
 * sample sizes each. The sample is built once per run, before the timed loop, so only detection is
 * measured. The rate is reported in bytes of the encoded sample, not in characters.
 */
#include "codepages/CodePageCharacters.h"
#include "codepages/Detection.h"
#include "codepages/Utf8.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace qts {
namespace {

constexpr std::u32string_view prose =
    U"Выводит информацию о файлах (текущий каталог по умолчанию). Сортирует записи в "
    U"алфавитном порядке, если не указан ни --sort, ни один из параметров -cftuvSUX. "
    U"Аргументы, обязательные для длинных параметров, обязательны и для коротких.\n";

// Russian technical prose in a code page, repeated to `size` bytes.
std::vector<std::uint8_t> makeSample(CodePage page, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < size) {
        for (const char32_t c : prose) {
            if (!isSingleByte(page)) {
                std::uint8_t utf8[4];
                // writeUtf8 runs while the arguments are evaluated, so the buffer is filled before
                // insert copies the returned number of bytes.
                bytes.insert(bytes.end(), utf8, utf8 + writeUtf8(c, utf8));
                continue;
            }
            // The result is cast unchecked, so prose must hold only characters that each benched
            // single-byte page has.
            bytes.push_back(static_cast<std::uint8_t>(byteOf(page, c)));
        }
    }
    // Whole copies of the prose overshoot the size; the cut can split a UTF-8 character at the
    // end.
    bytes.resize(size);
    return bytes;
}

void detect(benchmark::State& state, CodePage page) {
    const std::vector<std::uint8_t> sample = makeSample(page, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const Detection d = detectEncoding(sample);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// 64 bytes is a line, 64 KiB a small file, the sample limit what a large file costs.
#define QTS_DETECTION_BENCH(name, page)                                                          \
    BENCHMARK_CAPTURE(detect, name, page)->Arg(64)->Arg(64 << 10)->Arg(detectionSampleLimit)

QTS_DETECTION_BENCH(cp866, CodePage::Cp866);
QTS_DETECTION_BENCH(cp1251, CodePage::Windows1251);
QTS_DETECTION_BENCH(koi8r, CodePage::Koi8R);
QTS_DETECTION_BENCH(utf8, CodePage::Utf8);

} // namespace
} // namespace qts
