#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace qts::test {

// Reads `exactly` bytes from a non-blocking FIFO, waiting up to `patience` for them; with
// `exactly` 0, what it holds until its writer has gone. Less when the time runs out.
std::string drain(int fd, std::size_t exactly, std::chrono::milliseconds patience);

} // namespace qts::test
