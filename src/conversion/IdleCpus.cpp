/*
 * Estimates idle CPUs from two readings of the kernel's summed idle time: its rise divided by the
 * time elapsed between them. The constructor takes the first reading; oneToSpare() compares a
 * newer one with it, then makes that the base for the next call. Nothing here locks, so calls on
 * one object must not overlap.
 */
#include "conversion/IdleCpus.h"

#include "posix/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace qts {

IdleCpus::IdleCpus() noexcept : lookedAt_(std::chrono::steady_clock::now()), idleAt_(readIdleSeconds()) {}

bool IdleCpus::oneToSpare() noexcept {
    const auto now = std::chrono::steady_clock::now();
    if (now - lookedAt_ < shortestLook) return spare_;
    const std::optional<double> idle = readIdleSeconds();
    if (idle && idleAt_) {
        const double seconds = std::chrono::duration<double>(now - lookedAt_).count();
        // Idle time rising by 0.06 s over 0.04 s means 1.5 CPUs idle, so yes; a rise of 0.02 s
        // means 0.5, so no.
        spare_ = (*idle - *idleAt_) / seconds >= spareAtLeast;
    }
    // Stored even when the read failed: the next look then only sets a new base, and the old
    // answer stands until two successive looks succeed.
    lookedAt_ = now;
    idleAt_ = idle;
    return spare_;
}

std::optional<double> IdleCpus::idleSeconds(std::string_view uptimeText) noexcept {
    // "<seconds up> <seconds idle>\n", each with its hundredths.
    const auto number = [&uptimeText](double& value) {
        const char* const end = uptimeText.data() + uptimeText.size();
        const auto [at, error] = std::from_chars(uptimeText.data(), end, value, std::chars_format::fixed);
        if (error != std::errc{} || value < 0) return false;
        uptimeText.remove_prefix(static_cast<std::size_t>(at - uptimeText.data()));
        return true;
    };
    double up = 0;
    double idle = 0;
    if (!number(up) || uptimeText.empty() || uptimeText.front() != ' ') return std::nullopt;
    uptimeText.remove_prefix(1);
    if (!number(idle) || (!uptimeText.empty() && uptimeText != "\n")) return std::nullopt;
    return idle;
}

std::optional<double> IdleCpus::readIdleSeconds() noexcept {
    const UniqueFd fd(::open("/proc/uptime", O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    char text[128];
    ssize_t got = -1;
    do got = ::read(fd.get(), text, sizeof text);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    return idleSeconds({text, static_cast<std::size_t>(got)});
}

} // namespace qts
