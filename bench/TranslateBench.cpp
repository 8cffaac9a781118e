#include "codepages/BlockTranslator.h"
#include "codepages/ByteMaps.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace qts {
namespace {

enum class Content { RussianText, AnyByte };

// Russian prose in the mode's source code page: words of Cyrillic letters, spaces,
// punctuation and line ends; or bytes of every value.
std::vector<std::uint8_t> makeContent(ConversionMode mode, Content content, std::size_t size) {
    std::mt19937 random(42);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size);
    if (content == Content::AnyByte) {
        std::uniform_int_distribution<int> any(0, 255);
        while (bytes.size() < size) bytes.push_back(static_cast<std::uint8_t>(any(random)));
        return bytes;
    }
    std::uniform_int_distribution<std::size_t> letter(0, cyrillicLetters.size() - 1);
    std::uniform_int_distribution<int> wordLength(1, 10), chance(0, 99);
    std::size_t lineLength = 0;
    while (bytes.size() < size) {
        for (int i = wordLength(random); i > 0; --i)
            bytes.push_back(cyrillicLetters[letter(random)].codeIn(sourceCodePage(mode)));
        const int c = chance(random);
        if (c < 8) bytes.push_back(c < 5 ? ',' : '.');
        lineLength += 8;
        if (lineLength > 70) {
            bytes.push_back('\r');
            bytes.push_back('\n');
            lineLength = 0;
        } else {
            bytes.push_back(' ');
        }
    }
    bytes.resize(size);
    return bytes;
}

using Translate = void (*)(ConversionMode, std::span<std::uint8_t>) noexcept;

// What a plain loop over the 256-entry table does, for comparison.
void translateByTable(ConversionMode mode, std::span<std::uint8_t> block) noexcept {
    const ByteMap& map = byteMap(mode);
    for (std::uint8_t& b : block) b = map[b];
}

// Arguments: mode (1 to 4), buffer size, content.
void run(benchmark::State& state, Translate translate) {
    const auto mode = static_cast<ConversionMode>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    auto bytes = makeContent(mode, static_cast<Content>(state.range(2)), size);
    for (auto _ : state) {
        translate(mode, bytes);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
}

void BM_Avx2(benchmark::State& state) {
    if (!cpuHasAvx2()) {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
    run(state, translateBlockAvx2);
}

void BM_Portable(benchmark::State& state) { run(state, translateBlockPortable); }

void BM_TableLoop(benchmark::State& state) { run(state, translateByTable); }

void arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "bytes", "anybyte"});
    for (int content : {0, 1})
        for (std::int64_t size : {64 * 1024, 1024 * 1024})
            for (int mode = 1; mode <= 4; ++mode) b->Args({mode, size, content});
}

BENCHMARK(BM_Avx2)->Apply(arguments);
BENCHMARK(BM_Portable)->Apply(arguments);
BENCHMARK(BM_TableLoop)->Args({1, 1024 * 1024, 0})->ArgNames({"mode", "bytes", "anybyte"});

} // namespace
} // namespace qts
