#pragma once

namespace qts {

// The CPUs this process may run on (its affinity mask, as taskset or a container's cpuset
// leaves it), at least 1; all the system's where the mask cannot be read.
unsigned usableCpus() noexcept;

} // namespace qts
