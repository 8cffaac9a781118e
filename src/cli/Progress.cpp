/*
 * Keeps byte counts for the run and for the current input, and from them redraws one terminal
 * line. The caller names and begins an input, then reports bytes through advance, which redraws
 * once the next due time has passed. A successful draw sets shown_, and erase, also run by the
 * destructor, writes only when it is set.
 */
#include "cli/Progress.h"

#include "posix/WriteFully.h"

#include <unistd.h>

#include <cstdio>

namespace qts {

namespace {

constexpr auto quietStart = std::chrono::seconds(1);
constexpr auto refresh = std::chrono::milliseconds(200);
constexpr char eraseLine[] = "\r\x1b[K";
// Room for the name on the line, in bytes: the figures after it stay on a line of 80.
constexpr std::size_t nameRoom = 40;

// 1,234.5 MiB and the like: binary units for sizes, as ls -h and dd show them.
int formatBytes(char* out, std::size_t size, double bytes) {
    static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Stops at TiB, the last entry of units, however large the value: 1536 gives 1.5 KiB.
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    return std::snprintf(out, size, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
}

} // namespace

Progress::Progress(int fd)
    : fd_(fd), enabled_(::isatty(fd) == 1), start_(std::chrono::steady_clock::now()),
      nextShow_(start_ + quietStart) {}

Progress::~Progress() {
    erase();
}

void Progress::nameInput(std::string_view shown) {
    if (shown.size() > nameRoom) {
        // Leaves 37 bytes for the tail after the three dots: a name of 50 bytes is cut at 13.
        // Moving past continuation bytes only makes it shorter.
        std::size_t cut = shown.size() - (nameRoom - 3);
        // Not within a character: UTF-8 continuation bytes are 10xxxxxx.
        while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) ++cut;
        name_ = "..." + std::string(shown.substr(cut));
        return;
    }
    name_ = shown;
}

void Progress::beginInput(std::optional<std::uint64_t> size) noexcept {
    inputBytes_ = 0;
    inputSize_ = size;
}

void Progress::advance(std::uint64_t bytes) {
    // Counted even when nothing is displayed.
    runBytes_ += bytes;
    inputBytes_ += bytes;
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextShow_) show(now);
}

void Progress::show(std::chrono::steady_clock::time_point now) {
    nextShow_ = now + refresh;
    // The name's limit of 40 bytes keeps the whole line inside this buffer; the lengths added up
    // below rely on that, since snprintf returns the untruncated length.
    char line[192];
    int length = std::snprintf(line, sizeof line, "\r%s%s", name_.c_str(), name_.empty() ? "" : "  ");
    length += formatBytes(line + length, sizeof line - length, static_cast<double>(runBytes_));
    if (inputSize_ && *inputSize_ > 0)
        length += std::snprintf(line + length, sizeof line - length, "  %3.0f%%",
                                100.0 * static_cast<double>(inputBytes_) /
                                    static_cast<double>(*inputSize_));
    // At least a second, as advance draws nothing before quietStart is over, so the division below
    // is sound.
    const double seconds = std::chrono::duration<double>(now - start_).count();
    length += std::snprintf(line + length, sizeof line - length, "  ");
    length += formatBytes(line + length, sizeof line - length,
                          static_cast<double>(runBytes_) / seconds);
    length += std::snprintf(line + length, sizeof line - length, "/s\x1b[K");
    // A failed redraw keeps shown_ set if an earlier line got out, so that line is still erased.
    shown_ = writeFully(fd_, line, static_cast<std::size_t>(length)) || shown_;
}

std::string_view Progress::erasure() const noexcept {
    return enabled_ ? std::string_view(eraseLine) : std::string_view();
}

void Progress::erase() noexcept {
    if (!shown_) return;
    shown_ = false;
    writeFully(fd_, eraseLine, sizeof eraseLine - 1);
}

} // namespace qts
