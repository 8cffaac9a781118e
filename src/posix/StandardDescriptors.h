#pragma once

namespace qts {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that no file the
// program opens later (the terminal, a file channel) takes the place of a standard stream
// and is read or written as one. Must run before anything else opens a descriptor.
//
// A closed stream stays closed to what it was for: standard input is opened for writing
// only and standard output and error for reading only, so reading a closed standard input
// or writing a closed standard output fails with EBADF ("Bad file descriptor"), as it does
// for cat and iconv, instead of reading nothing or writing into /dev/null as a success.
void openClosedStandardDescriptors() noexcept;

} // namespace qts
