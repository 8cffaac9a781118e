#include "codepages/CodePageTables.h"
#include "codepages/Detection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qts {
namespace {

constexpr std::u32string_view prose =
    U"Выводит информацию о файлах (текущий каталог по умолчанию). Сортирует записи в "
    U"алфавитном порядке, если не указан ни --sort, ни один из параметров -cftuvSUX. "
    U"Аргументы, обязательные для длинных параметров, обязательны и для коротких.\n";

void appendUtf8(std::vector<std::uint8_t>& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<std::uint8_t>(c));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    }
}

// Russian technical prose in a code page, repeated to `size` bytes.
std::vector<std::uint8_t> makeSample(DetectedEncoding page, std::size_t size) {
    const std::array<char32_t, 128>* high = page == DetectedEncoding::Cp866         ? &cp866High
                                            : page == DetectedEncoding::Windows1251 ? &windows1251High
                                            : page == DetectedEncoding::Koi8R       ? &koi8rHigh
                                                                                    : nullptr;
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < size) {
        for (const char32_t c : prose) {
            if (high == nullptr || c < 0x80) {
                appendUtf8(bytes, c);
                continue;
            }
            const auto at = std::find(high->begin(), high->end(), c) - high->begin();
            bytes.push_back(static_cast<std::uint8_t>(0x80 + at));
        }
    }
    bytes.resize(size);
    return bytes;
}

void detect(benchmark::State& state, DetectedEncoding page) {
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

QTS_DETECTION_BENCH(cp866, DetectedEncoding::Cp866);
QTS_DETECTION_BENCH(cp1251, DetectedEncoding::Windows1251);
QTS_DETECTION_BENCH(koi8r, DetectedEncoding::Koi8R);
QTS_DETECTION_BENCH(utf8, DetectedEncoding::Utf8);

} // namespace
} // namespace qts
