#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace qts {

// Whether the machine has a CPU to spare: how many of its CPUs sat idle, on average, between
// two looks at the kernel's count of the time they all spent idle (/proc/uptime). A run that
// hands its blocks from one thread to another gains only where the other thread finds a CPU
// at once; on a machine whose every CPU is busy it waits for the scheduler instead.
class IdleCpus {
public:
    // The count moves in hundredths of a second: looks closer together than this tell too
    // little.
    static constexpr std::chrono::milliseconds shortestLook{30};
    // One CPU idle on average is one to spare.
    static constexpr double spareAtLeast = 1.0;

    IdleCpus() noexcept; // the first look

    // Whether at least `spareAtLeast` CPUs sat idle on average since the last look, when
    // that look is at least `shortestLook` old (a new look is taken then); else the last
    // answer. Yes until a first answer can be had, and where the count cannot be read.
    bool oneToSpare() noexcept;

    // The seconds all CPUs spent idle together, from the text of /proc/uptime (the seconds
    // up, then those idle); nothing when the text is not that.
    static std::optional<double> idleSeconds(std::string_view uptimeText) noexcept;

private:
    static std::optional<double> readIdleSeconds() noexcept;

    std::chrono::steady_clock::time_point lookedAt_;
    std::optional<double> idleAt_;
    bool spare_ = true;
};

} // namespace qts
