#include "codepages/CpuFeatures.h"

namespace qts {

bool cpuHasAvx2() noexcept { return __builtin_cpu_supports("avx2"); }

} // namespace qts
