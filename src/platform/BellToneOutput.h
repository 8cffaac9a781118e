#pragma once

#include "console/ToneOutput.h"

namespace qts {

// The tone where nothing can sound one: the terminal's bell, once per tone. Silent when
// there is no terminal (`fd` -1).
class BellToneOutput final : public ToneOutput {
public:
    explicit BellToneOutput(int fd) : fd_(fd) {}

    void start(std::uint16_t divisor, std::chrono::microseconds duration) override;
    void stop() override {}

private:
    int fd_; // the terminal's, not owned
};

} // namespace qts
