#pragma once

#include "codepages/CodePageNames.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qts {

// glibc's iconv as the reference the conversions are checked against: it shares nothing with
// the program's tables.
class IconvOracle {
public:
    struct Result {
        bool converted;                  // iconv took the whole input
        std::vector<std::uint8_t> bytes; // what it wrote
        std::size_t stoppedAt;           // the input offset where it failed
        int error;                       // errno where it failed, else 0
    };

    // Between two of iconv's names ("UTF-32LE" among them), or two of the program's pages.
    IconvOracle(const char* from, const char* to)
        : from_(from), to_(to), reopens_(from_ == "UTF-16"), descriptor_(open()) {}
    IconvOracle(CodePage from, CodePage to) : IconvOracle(name(from), name(to)) {}
    IconvOracle(const IconvOracle&) = delete;
    IconvOracle& operator=(const IconvOracle&) = delete;
    ~IconvOracle() { iconv_close(descriptor_); }

    // Converts `in` from the start of the stream, with room for `room` bytes of output (by
    // default more than any conversion writes).
    Result convert(std::span<const std::uint8_t> in, std::optional<std::size_t> room = std::nullopt) {
        // glibc's reset keeps the byte order a UTF-16 byte order mark set: a new stream needs
        // a new descriptor.
        if (reopens_) {
            iconv_close(descriptor_);
            descriptor_ = open();
        }
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        std::vector<std::uint8_t> out(room.value_or(in.size() * 4 + 16));
        char* source = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        char* target = reinterpret_cast<char*>(out.data());
        std::size_t sourceLeft = in.size(), targetLeft = out.size();
        errno = 0;
        const std::size_t status = iconv(descriptor_, &source, &sourceLeft, &target, &targetLeft);
        const int error = status == static_cast<std::size_t>(-1) ? errno : 0;
        out.resize(out.size() - targetLeft);
        const bool converted = status != static_cast<std::size_t>(-1) && sourceLeft == 0;
        return {converted, std::move(out), in.size() - sourceLeft, error};
    }

    // The whole of `text` converted, or none where iconv refuses any of it.
    std::optional<std::string> convertText(std::string_view text) {
        const Result result = convert({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        if (!result.converted) return std::nullopt;
        return std::string(result.bytes.begin(), result.bytes.end());
    }

    // The program prints iconv's own names.
    static const char* name(CodePage page) { return codePageName(page).data(); }

private:
    iconv_t open() const {
        const iconv_t descriptor = iconv_open(to_.c_str(), from_.c_str());
        if (descriptor == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv has no " + from_ + " to " + to_);
        return descriptor;
    }

    std::string from_, to_;
    bool reopens_;
    iconv_t descriptor_;
};

// `utf8` written in `page` by iconv, for a test's input; a text the page cannot hold fails
// the test that asks for it.
inline std::string encodedIn(std::string_view utf8, CodePage page) {
    const std::optional<std::string> text = IconvOracle(CodePage::Utf8, page).convertText(utf8);
    if (!text) throw std::runtime_error("iconv cannot write the text in " + std::string(IconvOracle::name(page)));
    return *text;
}

} // namespace qts
