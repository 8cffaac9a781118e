/*
 * Binds each tone backend to its concrete class and picks among them; the descriptor held by
 * LinuxToneBackends reaches the console and the bell, while the sound card is opened without it.
 */
#include "platform/ToneOutputFactory.h"

#include "platform/AlsaToneOutput.h"
#include "platform/BellToneOutput.h"
#include "platform/VirtualConsoleToneOutput.h"

namespace qts {

std::unique_ptr<ToneOutput> LinuxToneBackends::virtualConsole() {
    return VirtualConsoleToneOutput::open(fd_);
}

std::unique_ptr<ToneOutput> LinuxToneBackends::soundCard() { return AlsaToneOutput::open(); }

std::unique_ptr<ToneOutput> LinuxToneBackends::bell() {
    return std::make_unique<BellToneOutput>(fd_);
}

std::unique_ptr<ToneOutput> chooseToneOutput(ToneBackends& backends) {
    if (auto tone = backends.virtualConsole()) return tone;
    if (auto tone = backends.soundCard()) return tone;
    // LinuxToneBackends makes its bell without a check, even for descriptor -1, so with it the
    // choice is never null.
    return backends.bell();
}

} // namespace qts
