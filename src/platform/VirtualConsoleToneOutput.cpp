#include "platform/VirtualConsoleToneOutput.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <algorithm>

namespace qts {

std::unique_ptr<VirtualConsoleToneOutput> VirtualConsoleToneOutput::open(int fd) {
    char keyboardType = 0;
    if (fd < 0 || ::ioctl(fd, KDGKBTYPE, &keyboardType) != 0) return nullptr;
    // A silent tone tells whether this process may sound the console at all.
    if (::ioctl(fd, KDMKTONE, 0) != 0) return nullptr;
    return std::unique_ptr<VirtualConsoleToneOutput>(new VirtualConsoleToneOutput(fd));
}

VirtualConsoleToneOutput::~VirtualConsoleToneOutput() { stop(); }

void VirtualConsoleToneOutput::start(std::uint16_t divisor, std::chrono::microseconds duration) {
    // The low half is the timer divisor (0 would mean silence: the nearest is 65535), the
    // high half the length in milliseconds (0 would mean silence too).
    const unsigned long count = divisor == 0 ? 0xFFFF : divisor;
    const long long ms = std::clamp<long long>((duration.count() + 999) / 1000, 1, 0xFFFF);
    ::ioctl(fd_, KDMKTONE, (static_cast<unsigned long>(ms) << 16) | count);
}

void VirtualConsoleToneOutput::stop() { ::ioctl(fd_, KDMKTONE, 0); }

} // namespace qts
