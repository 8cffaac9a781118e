#include "codepages/CpuFeatures.h"
#include "codepages/ModeTranslation.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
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
    std::uniform_int_distribution<std::size_t> letter(0, russianLetters.size() - 1);
    std::uniform_int_distribution<int> wordLength(1, 10), chance(0, 99);
    std::size_t lineLength = 0;
    while (bytes.size() < size) {
        for (int i = wordLength(random); i > 0; --i)
            bytes.push_back(static_cast<std::uint8_t>(byteOf(sourceCodePage(mode), russianLetters[letter(random)])));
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

// The mode's rule on the portable kernels, as a CPU without AVX2 runs it.
void translatePortable(ConversionMode mode, std::span<std::uint8_t> block) noexcept {
    static const std::array<Transcoder, conversionModeCount> transcoders{
        Transcoder(modeRule(ConversionMode::DosToWin), TranscodeKernels::Portable),
        Transcoder(modeRule(ConversionMode::WinToDos), TranscodeKernels::Portable),
        Transcoder(modeRule(ConversionMode::DosToKoi8), TranscodeKernels::Portable),
        Transcoder(modeRule(ConversionMode::Koi8ToDos), TranscodeKernels::Portable)};
    transcoders[static_cast<std::size_t>(mode) - 1].convert(block, block, wholeStream);
}

constexpr std::int64_t runBlock = 256 * 1024; // the block the conversion moves

// Bytes per second in powers of ten (GB=.../s), as the README gives them.
void countBytes(benchmark::State& state, std::size_t size) {
    state.counters["GB"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(size) / 1e9,
        benchmark::Counter::kIsRate, benchmark::Counter::OneK::kIs1000);
}

// What a plain loop over the 256-entry table does, for comparison.
void translateByTable(ConversionMode mode, std::span<std::uint8_t> block) noexcept {
    static const ByteMap maps[] = {
        lettersOnlyMap(CodePage::Cp866, CodePage::Windows1251, russianLetters), lettersOnlyMap(CodePage::Windows1251, CodePage::Cp866, russianLetters),
        lettersOnlyMap(CodePage::Cp866, CodePage::Koi8R, russianLetters), lettersOnlyMap(CodePage::Koi8R, CodePage::Cp866, russianLetters)};
    const ByteMap& map = maps[static_cast<std::size_t>(mode) - 1];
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
    countBytes(state, size);
}

// As in a run: the block was just written (read into) by another core, so its cache lines
// are that core's and each is fetched from there. Only the translation is timed.
void runAfterAnotherCore(benchmark::State& state, Translate translate) {
    const auto mode = static_cast<ConversionMode>(state.range(0));
    const auto size = static_cast<std::size_t>(state.range(1));
    const auto pristine = makeContent(mode, static_cast<Content>(state.range(2)), size);
    std::vector<std::uint8_t> bytes(size);
    std::atomic<int> turn{0}; // 1: the writer's, 2: the translator's, 3: stop
    std::jthread writer([&] {
        for (;;) {
            int t;
            while ((t = turn.load(std::memory_order_acquire)) == 0 || t == 2) {}
            if (t == 3) return;
            std::memcpy(bytes.data(), pristine.data(), size);
            turn.store(2, std::memory_order_release);
        }
    });
    for (auto _ : state) {
        turn.store(1, std::memory_order_release);
        while (turn.load(std::memory_order_acquire) != 2) {}
        const auto started = std::chrono::steady_clock::now();
        translate(mode, bytes);
        benchmark::ClobberMemory();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    turn.store(3, std::memory_order_release);
    countBytes(state, size);
}

void BM_Avx2(benchmark::State& state) {
    if (!cpuHasAvx2()) {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
    run(state, translateBlock);
}

void BM_Portable(benchmark::State& state) { run(state, translatePortable); }

void BM_Avx2AfterAnotherCore(benchmark::State& state) {
    if (!cpuHasAvx2()) {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
    runAfterAnotherCore(state, translateBlock);
}

void BM_TableLoop(benchmark::State& state) { run(state, translateByTable); }

void arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "bytes", "anybyte"});
    for (int content : {0, 1})
        for (int mode = 1; mode <= 4; ++mode) b->Args({mode, runBlock, content});
}

BENCHMARK(BM_Avx2)->Apply(arguments);
BENCHMARK(BM_Avx2AfterAnotherCore)->Apply(arguments)->UseManualTime();
BENCHMARK(BM_Portable)->Apply(arguments);
BENCHMARK(BM_TableLoop)->Args({1, runBlock, 0})->ArgNames({"mode", "bytes", "anybyte"});

} // namespace
} // namespace qts
