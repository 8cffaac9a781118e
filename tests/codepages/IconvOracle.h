/*
 * Converts a byte buffer between two code pages with iconv in a single call, so tests can compare
 * against tables that are not the program's own. One object holds one descriptor for its lifetime
 * and can convert many inputs in turn.
 */
#pragma once

#include "codepages/CodePageNames.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qts {

// glibc's iconv as the reference the conversions are checked against.
class IconvOracle {
public:
    struct Result {
        bool converted;                  // iconv took the whole input
        std::vector<std::uint8_t> bytes; // what it wrote
        std::size_t stoppedAt;           // the input offset where it failed
    };

    IconvOracle(CodePage from, CodePage to) : descriptor_(iconv_open(name(to), name(from))) {
        if (descriptor_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv has no ") + name(from) + " to " + name(to));
    }
    // A copy would share the descriptor, and iconv_close would run on it twice.
    IconvOracle(const IconvOracle&) = delete;
    IconvOracle& operator=(const IconvOracle&) = delete;
    ~IconvOracle() { iconv_close(descriptor_); }

    Result convert(std::span<const std::uint8_t> in) {
        // Null buffers put the descriptor back in its initial state, so an input that failed
        // earlier does not affect this one.
        iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
        // One input byte gets 20 bytes of room; running out would count as not converted.
        std::vector<std::uint8_t> out(in.size() * 4 + 16);
        char* source = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
        char* target = reinterpret_cast<char*>(out.data());
        std::size_t sourceLeft = in.size(), targetLeft = out.size();
        const std::size_t status = iconv(descriptor_, &source, &sourceLeft, &target, &targetLeft);
        out.resize(out.size() - targetLeft);
        const bool converted = status != static_cast<std::size_t>(-1) && sourceLeft == 0;
        return {converted, std::move(out), in.size() - sourceLeft};
    }

    // The program prints iconv's own names.
    static const char* name(CodePage page) { return codePageName(page).data(); }

private:
    iconv_t descriptor_;
};

} // namespace qts
