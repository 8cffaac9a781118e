#include "codepages/CodePageNames.h"
#include "codepages/CodePages.h"
#include "codepages/Transcoder.h"
#include "codepages/CpuFeatures.h"

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qts {
namespace {

constexpr std::size_t blockSize = 256 * 1024;

// Russian prose as the whole-program benches make it (letters, digits, ASCII punctuation,
// CR LF), or with the typography of today's texts: «», —, №, ….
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

// 256 KiB of the text in `page`, whole characters only.
std::vector<std::uint8_t> russianText(CodePage page, bool typographic) {
    std::string utf8;
    while (utf8.size() < 2 * blockSize)
        for (const char* line : typographic ? typographicLines : plainLines) utf8 += line;
    const Transcoder encode({CodePage::Utf8, page});
    // The conversion stops before the first character that would not fit.
    std::vector<std::uint8_t> out(blockSize);
    const auto in = std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
    out.resize(encode.convert(in, out, wholeStream).produced);
    return out;
}

constexpr TranscodeKernels benchedKernels[] = {TranscodeKernels::Fastest, TranscodeKernels::Avx2,
                                               TranscodeKernels::Portable};

const char* kernelsName(TranscodeKernels kernels) {
    switch (kernels) {
    case TranscodeKernels::Fastest: return cpuHasAvx512() ? "avx512" : "avx2";
    case TranscodeKernels::Avx2: return "avx2 only";
    default: return "portable";
    }
}

void setRate(benchmark::State& state, std::size_t bytes) {
    state.counters["GB/s"] = benchmark::Counter(static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e9,
                                                benchmark::Counter::kIsRate);
}

// The limit: a copy of the same block to another buffer.
void BM_Memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> in(blockSize, 'a'), out(blockSize);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("memcpy");
    setRate(state, blockSize);
}

// The same copy by 32-byte loads and stores: glibc's memcpy copies a block of this size with
// rep movsb, which some machines run far below their bandwidth.
__attribute__((target("avx2"))) void copyByVectors(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
    for (std::size_t n = 0; n + 32 <= size; n += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + n)));
}

void BM_VectorCopy(benchmark::State& state) {
    if (!cpuHasAvx2()) {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
    std::vector<std::uint8_t> in(blockSize, 'a'), out(blockSize);
    for (auto _ : state) {
        copyByVectors(in.data(), out.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("copy by AVX2 loads and stores");
    setRate(state, blockSize);
}

// Arguments: from, to (CodePage), kernels (TranscodeKernels), strict, typographic. The rate
// is of input bytes.
void BM_Transcode(benchmark::State& state) {
    const auto from = static_cast<CodePage>(state.range(0)), to = static_cast<CodePage>(state.range(1));
    const auto kernels = static_cast<TranscodeKernels>(state.range(2));
    const bool portable = kernels == TranscodeKernels::Portable;
    if (!portable && !cpuHasAvx2()) {
        state.SkipWithError("this CPU has no AVX2");
        return;
    }
    const Transcoder transcoder({from, to, state.range(3) ? Unmappable::Strict : Unmappable::LookAlike}, kernels);
    const std::vector<std::uint8_t> in = russianText(from, state.range(4) != 0);
    std::vector<std::uint8_t> out(transcoder.maxOutputSize(in.size()));
    std::uint64_t replaced = 0;
    for (auto _ : state) {
        const BlockResult r = transcoder.convert(in, out, wholeStream);
        replaced = r.lookAlikes;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(codePageName(from)) + ">" + std::string(codePageName(to)) + " " +
                   kernelsName(kernels) + (state.range(3) ? " strict" : "") + (state.range(4) ? " typographic" : "") +
                   (replaced ? " (" + std::to_string(replaced) + " look-alikes)" : ""));
    setRate(state, in.size());
}

// Every single-byte page to and from UTF-8, the maps between the three main pages, and the
// strict and typographic cases, for each set of kernels.
void directions(benchmark::internal::Benchmark* b) {
    b->ArgNames({"from", "to", "kernels", "strict", "typo"});
    const auto arg = [](auto value) { return static_cast<std::int64_t>(value); };
    const CodePage utf8 = CodePage::Utf8, dos = CodePage::Cp866, win = CodePage::Windows1251, koi = CodePage::Koi8R;
    for (TranscodeKernels kernels : benchedKernels) {
        const std::int64_t k = arg(kernels);
        for (CodePage page : allCodePages)
            if (page != utf8) b->Args({arg(page), arg(utf8), k, 0, 0});
        for (CodePage page : allCodePages)
            if (page != utf8) b->Args({arg(utf8), arg(page), k, 0, 0});
        for (CodePage from : {dos, win, koi})
            for (CodePage to : {dos, win, koi})
                if (from != to) b->Args({arg(from), arg(to), k, 0, 0});
        b->Args({arg(dos), arg(win), k, 1, 0});  // strict, single-byte
        b->Args({arg(utf8), arg(dos), k, 1, 0}); // strict, from UTF-8
        b->Args({arg(utf8), arg(dos), k, 0, 1}); // typographic UTF-8 to CP866
        b->Args({arg(utf8), arg(win), k, 0, 1}); // typographic UTF-8 to CP1251
        b->Args({arg(win), arg(utf8), k, 0, 1}); // typographic CP1251 to UTF-8
        b->Args({arg(dos), arg(utf8), k, 0, 1}); // typographic CP866 to UTF-8
    }
}

// UTF-16 to and from the other forms, on the fastest kernels the CPU has (no vectors read or
// write UTF-16: the same code either way).
void utf16Directions(benchmark::internal::Benchmark* b) {
    b->ArgNames({"from", "to", "portable", "strict", "typo"});
    const auto arg = [](CodePage page) { return static_cast<std::int64_t>(page); };
    const CodePage win = CodePage::Windows1251, dos = CodePage::Cp866, utf8 = CodePage::Utf8;
    const CodePage le = CodePage::Utf16Le, be = CodePage::Utf16Be, marked = CodePage::Utf16;
    for (const auto& [from, to] : {std::pair{win, le}, std::pair{win, be}, std::pair{win, marked}, std::pair{dos, le},
                                   std::pair{le, win}, std::pair{be, win}, std::pair{marked, win}, std::pair{le, dos},
                                   std::pair{utf8, le}, std::pair{le, utf8}, std::pair{le, be}})
        b->Args({arg(from), arg(to), 0, 0, 0});
    b->Args({arg(le), arg(win), 0, 1, 0}); // strict
    b->Args({arg(le), arg(dos), 0, 0, 1}); // typographic, with look-alikes
    b->Args({arg(utf8), arg(le), 0, 0, 1});
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_VectorCopy);
BENCHMARK(BM_Transcode)->Apply(directions);
BENCHMARK(BM_Transcode)->Apply(utf16Directions);

} // namespace
} // namespace qts
