#include "cli/QuotedName.h"

#include "codepages/Utf8.h"

#include <cstdint>
#include <cstdio>

namespace qts {

namespace {

// Characters that are letters of no text but steer a terminal or the direction of what
// follows: C1 controls, the line and paragraph separators, the bidirectional marks and
// embeddings, the zero-width marks and the byte order mark.
bool invisible(char32_t c) noexcept {
    return (c >= 0x80 && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

// One unit of a name: a printable character (its bytes), or bytes to write escaped.
struct Unit {
    std::size_t length;
    bool printable;
};

Unit unitAt(std::string_view name, std::size_t at) noexcept {
    const auto* p = reinterpret_cast<const std::uint8_t*>(name.data()) + at;
    const Utf8Sequence s = readUtf8(p, name.size() - at);
    if (s.status != Utf8Sequence::Status::Character) return {1, false};
    const char32_t c = s.character;
    const bool printable = c >= 0x80 ? !invisible(c) : c >= 0x20 && c != 0x7F;
    return {s.length, printable};
}

// A character the shell takes for something of its own, anywhere in a word.
bool shellSpecial(char c) noexcept {
    switch (c) {
    case ' ': case '!': case '"': case '$': case '&': case '(': case ')': case '*': case ';':
    case '<': case '=': case '>': case '?': case '[': case '\\': case '^': case '`': case '|':
    case ':': case '\'':
        return true;
    default:
        return false;
    }
}

// Changed by the shell inside double quotes.
bool doubleQuoteSpecial(char c) noexcept {
    return c == '"' || c == '$' || c == '`' || c == '\\' || c == '!';
}

void appendEscaped(std::string& out, unsigned char byte) {
    switch (byte) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: {
        char octal[5];
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        out += octal;
    }
    }
}

std::string quoted(std::string_view name, bool always) {
    bool allPrintable = true;
    bool special = name.empty() || name.front() == '#' || name.front() == '~';
    bool singleQuote = false, doubleChanges = false;
    for (std::size_t at = 0; at < name.size();) {
        const Unit unit = unitAt(name, at);
        if (!unit.printable) allPrintable = false;
        if (unit.length == 1) {
            const char c = name[at];
            special = special || shellSpecial(c);
            singleQuote = singleQuote || c == '\'';
            doubleChanges = doubleChanges || doubleQuoteSpecial(c);
        }
        at += unit.length;
    }
    if (allPrintable && !special && !always) return std::string(name);
    if (allPrintable && singleQuote && !doubleChanges) return '"' + std::string(name) + '"';

    std::string out = "'";
    bool escaping = false;
    for (std::size_t at = 0; at < name.size();) {
        const Unit unit = unitAt(name, at);
        if (unit.printable) {
            if (escaping) out += "''";
            escaping = false;
            if (name[at] == '\'') out += "'\\''";
            else out.append(name.substr(at, unit.length));
        } else {
            if (!escaping) out += "'$'";
            escaping = true;
            for (std::size_t i = 0; i < unit.length; ++i)
                appendEscaped(out, static_cast<unsigned char>(name[at + i]));
        }
        at += unit.length;
    }
    out += '\'';
    return out;
}

} // namespace

std::string quotedName(std::string_view name) {
    return quoted(name, false);
}

std::string quotedAlways(std::string_view name) {
    return quoted(name, true);
}

} // namespace qts
