#pragma once

namespace qts {

// Whether the CPU and the operating system let the program use AVX2: the kernels compiled
// for it (*Avx2.cpp) run only where this is true.
bool cpuHasAvx2() noexcept;

} // namespace qts
