/*
 * Counts the CPUs in the caller's affinity mask, or those online when the mask cannot be read.
 */
#include "posix/UsableCpus.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace qts {

unsigned usableCpus() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
    // sysconf gives -1 on failure, which the maximum turns into 1.
    return static_cast<unsigned>(std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

} // namespace qts
