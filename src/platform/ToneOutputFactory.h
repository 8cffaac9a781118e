#pragma once

#include "console/ToneOutput.h"

#include <memory>

namespace qts {

// The ways this system can make a tone, each null when it is not available here.
class ToneBackends {
public:
    virtual ~ToneBackends() = default;
    virtual std::unique_ptr<ToneOutput> virtualConsole() = 0;
    virtual std::unique_ptr<ToneOutput> soundCard() = 0;
    virtual std::unique_ptr<ToneOutput> bell() = 0;
};

// The Linux ones for the terminal `terminalFd` (-1 without a terminal).
class LinuxToneBackends final : public ToneBackends {
public:
    explicit LinuxToneBackends(int terminalFd) : fd_(terminalFd) {}
    std::unique_ptr<ToneOutput> virtualConsole() override;
    std::unique_ptr<ToneOutput> soundCard() override;
    std::unique_ptr<ToneOutput> bell() override;

private:
    int fd_;
};

// The first that is available of the virtual console's own tone, the sound card and the
// terminal's bell; a later one is not even tried once an earlier one is there.
std::unique_ptr<ToneOutput> chooseToneOutput(ToneBackends& backends);

} // namespace qts
