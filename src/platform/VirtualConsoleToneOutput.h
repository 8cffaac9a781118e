#pragma once

#include "console/ToneOutput.h"

#include <memory>

namespace qts {

// The tone of the Linux virtual console, which drives the PC speaker itself (KDMKTONE):
// the kernel times the tone, so a start costs one ioctl.
class VirtualConsoleToneOutput final : public ToneOutput {
public:
    // The tone of the terminal `fd`, or null when it is not a virtual console or refuses
    // the tone.
    static std::unique_ptr<VirtualConsoleToneOutput> open(int fd);
    ~VirtualConsoleToneOutput() override;

    void start(std::uint16_t divisor, std::chrono::microseconds duration) override;
    void stop() override;

private:
    explicit VirtualConsoleToneOutput(int fd) : fd_(fd) {}

    int fd_; // the terminal's, not owned
};

} // namespace qts
