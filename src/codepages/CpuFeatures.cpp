#include "codepages/CpuFeatures.h"

#include <cpuid.h>

#include <cstdint>

namespace qts {

namespace {

// The state components the operating system saves and restores (XCR0).
std::uint64_t savedState() noexcept {
    std::uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return std::uint64_t{high} << 32 | low;
}

bool avx512Usable() noexcept {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_POPCNT) == 0) return false;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    const bool instructions = (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 && (b & bit_BMI2) != 0 &&
                              (c & bit_AVX512VBMI) != 0 && (c & bit_AVX512VBMI2) != 0;
    // SSE and AVX registers (bits 1, 2), the mask registers and both halves of the 512-bit
    // ones (bits 5, 6, 7).
    constexpr std::uint64_t zmmState = 0xE6;
    return instructions && (savedState() & zmmState) == zmmState;
}

} // namespace

bool cpuHasAvx2() noexcept { return __builtin_cpu_supports("avx2"); }

// Asked once: CPUID may trap to the hypervisor on a virtual machine.
bool cpuHasAvx512() noexcept {
    static const bool usable = avx512Usable();
    return usable;
}

} // namespace qts
