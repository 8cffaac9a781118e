#include "platform/BellToneOutput.h"

#include <unistd.h>

namespace qts {

void BellToneOutput::start(std::uint16_t, std::chrono::microseconds) {
    // One byte goes to the terminal whole, so it never splits a frame being written.
    if (fd_ >= 0) (void)!::write(fd_, "\a", 1);
}

} // namespace qts
