#pragma once

namespace qts {

// Whether the CPU and the operating system let the program use AVX2: the kernels compiled
// for it (*Avx2.cpp) run only where this is true.
bool cpuHasAvx2() noexcept;

// Whether the CPU has AVX-512 with the byte instructions the kernels compiled for it
// (*Avx512.cpp) use, F, BW, VBMI and VBMI2, and BMI2 and POPCNT beside them, and the
// operating system saves the mask and 512-bit registers (XCR0), so they may run. A CPU
// emulator that offers none of this (valgrind) gets the AVX2 kernels or the portable ones.
bool cpuHasAvx512() noexcept;

} // namespace qts
