/*
 * Serves scripted input byte by byte and gathers output in one string.
 */
#include "support/MemoryStreams.h"

namespace qts::test {

int MemoryStreams::readInputByte() {
    if (inputTaken_ == input_.size()) return -1;
    // Unsigned, so that byte FFh reads as 255, not as the end mark -1.
    return static_cast<unsigned char>(input_[inputTaken_++]);
}

void MemoryStreams::writeOutput(std::span<const std::uint8_t> bytes) {
    output_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ++writes_;
}

} // namespace qts::test
