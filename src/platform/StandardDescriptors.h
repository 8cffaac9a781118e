#pragma once

namespace qts {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that no file the
// program opens later (the terminal, a file channel) takes the place of a standard stream
// and is read or written as one. Must run before anything else opens a descriptor.
void openClosedStandardDescriptors() noexcept;

} // namespace qts
