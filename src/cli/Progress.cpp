#include "cli/Progress.h"

#include <fmt/format.h>

#include <iterator>

namespace qts {

namespace {

constexpr auto quietStart = std::chrono::seconds(1);
constexpr auto refresh = std::chrono::milliseconds(200);
// Room for the name on the line, in bytes: the figures after it stay on a line of 80.
constexpr std::size_t nameRoom = 40;

// 1,234.5 MiB and the like: binary units for sizes, as ls -h and dd show them.
void appendBytes(fmt::memory_buffer& out, double bytes) {
    static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    if (unit == 0)
        fmt::format_to(std::back_inserter(out), "{:.0f} {}", bytes, units[unit]);
    else
        fmt::format_to(std::back_inserter(out), "{:.1f} {}", bytes, units[unit]);
}

} // namespace

Progress::Progress(int fd)
    : line_(fd), start_(std::chrono::steady_clock::now()), nextShow_(start_ + quietStart) {}

Progress::~Progress() {
    erase();
}

void Progress::nameInput(std::string_view shown) {
    if (shown.size() > nameRoom) {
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
    runBytes_ += bytes;
    inputBytes_ += bytes;
    if (!line_.enabled()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextShow_) show(now);
}

void Progress::show(std::chrono::steady_clock::time_point now) {
    nextShow_ = now + refresh;
    fmt::memory_buffer text;
    if (!name_.empty()) fmt::format_to(std::back_inserter(text), "{}  ", name_);
    appendBytes(text, static_cast<double>(runBytes_));
    if (inputSize_ && *inputSize_ > 0)
        fmt::format_to(std::back_inserter(text), "  {:3.0f}%",
                       100.0 * static_cast<double>(inputBytes_) / static_cast<double>(*inputSize_));
    const double seconds = std::chrono::duration<double>(now - start_).count();
    fmt::format_to(std::back_inserter(text), "  ");
    appendBytes(text, static_cast<double>(runBytes_) / seconds);
    fmt::format_to(std::back_inserter(text), "/s");
    line_.show(std::string_view(text.data(), text.size()));
}

std::string_view Progress::erasure() const noexcept {
    return line_.erasure();
}

void Progress::erase() noexcept {
    line_.erase();
}

} // namespace qts
