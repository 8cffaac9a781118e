#include "codepages/CpuFeatures.h"
#include "codepages/RepairKernel.h"
#include "support/IconvOracle.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qts {
namespace {

// The damaged text is about this long: what one worker undoes of a block at a time.
constexpr std::size_t blockSize = 1024 * 1024;

// Russian prose as the whole-program benches make it, or with the typography of today's
// texts: «», —, №, … (the dash and the ellipsis are characters of three bytes in UTF-8).
const char* const plainLines[] = {
    "Съешь же ещё этих мягких французских булок, да выпей чаю. ЭХ, ЖИРНЫЕ ЦЫПЛЯТА!\r\n",
    "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр! 1234567890 (текст, N5).\r\n",
    "Широкая электрификация южных губерний даст мощный толчок подъёму сельского\r\n",
    "хозяйства; Ёлка, Щука, Юла, Ящик, Ъ и Ь: 66 букв от А до Я и от а до я.\r\n",
};
const char* const typographicLines[] = {
    "«Съешь же ещё этих мягких французских булок, — сказал он, — да выпей чаю».\n",
    "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр! № 1234567890…\n",
    "Широкая электрификация южных губерний даст мощный толчок подъёму сельского\n",
    "хозяйства; «Ёлка», «Щука», «Юла» — 66 букв от А до Я и от а до я.\n",
};

// The text in UTF-8 read as the page and saved as UTF-8, each byte as iconv reads it.
std::vector<std::uint8_t> damagedText(ReadingPage page, bool typographic) {
    IconvOracle read(std::string(readingPageName(page)).c_str(), "UTF-8");
    std::array<std::string, 256> words;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        words[static_cast<std::size_t>(b)] = read.convertText(std::string_view(&byte, 1)).value_or("?");
    }
    std::vector<std::uint8_t> out;
    while (out.size() < blockSize)
        for (const char* line : typographic ? typographicLines : plainLines)
            for (const char* c = line; *c != 0; ++c)
                for (const char b : words[static_cast<unsigned char>(*c)]) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// Arguments: the page the text was read as (ReadingPage), portable, typographic. The rate is
// of damaged bytes, on one core.
void BM_RepairUndo(benchmark::State& state) {
    const auto page = static_cast<ReadingPage>(state.range(0));
    const bool portable = state.range(1) != 0;
    const RepairKernel kernel(RepairChain{CodePage::Utf8, {WrongReading{page}, {}}, 1},
                              portable ? TranscodeKernels::Portable : TranscodeKernels::Fastest);
    const std::vector<std::uint8_t> in = damagedText(page, state.range(2) != 0);
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        const UndoResult r = kernel.undo(in, out, true, false);
        if (r.fault || r.consumed != in.size()) {
            state.SkipWithError("the text did not undo");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("UTF-8 read as " + std::string(readingPageName(page)) +
                   (kernel.vectorised() ? " avx512" : " portable") + (state.range(2) ? " typographic" : ""));
    state.counters["GB/s"] = benchmark::Counter(static_cast<double>(in.size()) * static_cast<double>(state.iterations()) / 1e9,
                                                benchmark::Counter::kIsRate);
}

void readings(benchmark::internal::Benchmark* b) {
    b->ArgNames({"page", "portable", "typo"});
    for (const std::int64_t portable : {0, 1})
        for (const ReadingPage page : allReadingPages)
            for (const std::int64_t typographic : {0, 1})
                b->Args({static_cast<std::int64_t>(page), portable, typographic});
}

BENCHMARK(BM_RepairUndo)->Apply(readings);

} // namespace
} // namespace qts
