#include "platform/KeyDecoder.h"

#include "codepages/CodePageCharacters.h"
#include "codepages/Cp866.h"
#include "codepages/Utf8.h"

#include <algorithm>
#include <array>
#include <optional>

namespace qts {
namespace {

constexpr std::uint8_t esc = 0x1B;

constexpr KeyStroke escStroke{0x1B, 0x01};

// Scan codes of the letter keys A to Z.
constexpr std::array<std::uint8_t, 26> letterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The scan code of the key that types a printable ASCII character on a US keyboard.
constexpr std::uint8_t keyScan(std::uint8_t c) noexcept {
    if (c >= 'a' && c <= 'z') return letterScan[c - 'a'];
    if (c >= 'A' && c <= 'Z') return letterScan[c - 'A'];
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(c - '1' + 0x02);
    switch (c) {
    case '0': case ')': return 0x0B;
    case '!': return 0x02;
    case '@': return 0x03;
    case '#': return 0x04;
    case '$': return 0x05;
    case '%': return 0x06;
    case '^': return 0x07;
    case '&': return 0x08;
    case '*': return 0x09;
    case '(': return 0x0A;
    case '-': case '_': return 0x0C;
    case '=': case '+': return 0x0D;
    case '[': case '{': return 0x1A;
    case ']': case '}': return 0x1B;
    case ';': case ':': return 0x27;
    case '\'': case '"': return 0x28;
    case '`': case '~': return 0x29;
    case '\\': case '|': return 0x2B;
    case ',': case '<': return 0x33;
    case '.': case '>': return 0x34;
    case '/': case '?': return 0x35;
    case ' ': return 0x39;
    default: return 0;
    }
}

// A byte that is not part of a sequence, as the key that types it. Below 80h, but not ESC.
constexpr KeyStroke singleByteStroke(std::uint8_t b) noexcept {
    switch (b) {
    case 0x00: return {0x00, 0x03};       // Ctrl-2
    case 0x08: case 0x7F: return {0x08, 0x0E}; // Backspace
    case 0x09: return {0x09, 0x0F};       // Tab
    case 0x0A: return {0x0A, 0x24};       // Ctrl-J
    case 0x0D: return {0x0D, 0x1C};       // Enter
    case 0x1C: return {0x1C, 0x2B};       // Ctrl-Backslash
    case 0x1D: return {0x1D, 0x1B};       // Ctrl-]
    case 0x1E: return {0x1E, 0x07};       // Ctrl-6
    case 0x1F: return {0x1F, 0x0C};       // Ctrl-minus
    default: break;
    }
    if (b >= 0x01 && b <= 0x1A) return {b, letterScan[b - 1]};
    return {b, keyScan(b)};
}

// ESC followed by `b`: the key `b` with Alt, as far as the PC has a stroke for it.
constexpr std::optional<KeyStroke> altStroke(std::uint8_t b) noexcept {
    switch (b) {
    case ' ': return KeyStroke{0x20, 0x39};
    case 0x0D: return KeyStroke{0x00, 0x1C};
    case 0x09: return KeyStroke{0x00, 0xA5};
    case 0x08: case 0x7F: return KeyStroke{0x00, 0x0E};
    default: break;
    }
    if (b < 0x21 || b > 0x7E) return std::nullopt;
    const std::uint8_t scan = keyScan(b);
    // The digit row, minus and equals have Alt codes of their own, 78h to 83h.
    if (scan >= 0x02 && scan <= 0x0D) return KeyStroke{0x00, static_cast<std::uint8_t>(0x76 + scan)};
    return KeyStroke{0x00, scan};
}

// The keys that terminals send as sequences.
enum class Named : std::uint8_t {
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    up, down, left, right, home, end, ins, del, pgUp, pgDn, center, tab
};

// Scan codes of the extended keys: alone (or with Shift for the editing keys), with
// Shift, with Ctrl, with Alt. Tab is the one with a character code when alone.
constexpr std::array<std::array<std::uint8_t, 4>, 24> namedScan = {{
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4B, 0x4B, 0x73, 0x9B},
    {0x4D, 0x4D, 0x74, 0x9D}, {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x52, 0x52, 0x92, 0xA2}, {0x53, 0x53, 0x93, 0xA3}, {0x49, 0x49, 0x84, 0x99},
    {0x51, 0x51, 0x76, 0xA1}, {0x4C, 0x4C, 0x8F, 0x4C}, {0x0F, 0x0F, 0x94, 0xA5},
}};

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

struct Recognised {
    KeyStroke stroke;
    int functionKey = 0;
    DecodedKey::Kind kind = DecodedKey::Kind::stroke;
};

constexpr Recognised ignoredKey{{}, 0, DecodedKey::Kind::ignored};

// The BIOS looks at Alt first, then Ctrl, then Shift.
Recognised namedStroke(Named key, Modifiers mods) noexcept {
    const auto& scans = namedScan[static_cast<std::size_t>(key)];
    const int column = mods.alt ? 3 : mods.ctrl ? 2 : mods.shift ? 1 : 0;
    Recognised r;
    r.stroke = {static_cast<std::uint8_t>(key == Named::tab && column == 0 ? 0x09 : 0x00),
                scans[static_cast<std::size_t>(column)]};
    if (key <= Named::f12) r.functionKey = static_cast<int>(key) + 1;
    return r;
}

// The numeric fields of a parameter string "n;m"; empty fields are absent (-1).
struct Parameters {
    std::array<int, 3> field{-1, -1, -1};
    int count = 0;
};

std::optional<Parameters> parseParameters(std::span<const std::uint8_t> text) noexcept {
    Parameters p;
    if (text.empty()) return p;
    p.count = 1;
    for (std::uint8_t c : text) {
        if (c == ';') {
            if (p.count == static_cast<int>(p.field.size())) return std::nullopt;
            ++p.count;
        } else if (c >= '0' && c <= '9') {
            int& f = p.field[static_cast<std::size_t>(p.count - 1)];
            f = (f < 0 ? 0 : f) * 10 + (c - '0');
            if (f > 0x10FFFF) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return p;
}

// An xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
std::optional<Modifiers> modifierParameter(int m) noexcept {
    if (m < 1 || m > 16) return std::nullopt;
    const int bits = m - 1;
    return Modifiers{(bits & 1) != 0, (bits & 4) != 0, (bits & 10) != 0};
}

// Parameters "", "1" or "1;m" (and, when `bareModifier`, "m") of a key named by its final.
std::optional<Modifiers> letterModifiers(const Parameters& p, bool bareModifier) noexcept {
    if (p.count == 0) return Modifiers{};
    if (p.count == 1) {
        if (p.field[0] == 1 || p.field[0] == -1) return Modifiers{};
        if (bareModifier) return modifierParameter(p.field[0]);
        return std::nullopt;
    }
    if (p.count == 2 && (p.field[0] == 1 || p.field[0] == -1)) return modifierParameter(p.field[1]);
    return std::nullopt;
}

std::optional<Named> letterKey(std::uint8_t final) noexcept {
    switch (final) {
    case 'A': return Named::up;
    case 'B': return Named::down;
    case 'C': return Named::right;
    case 'D': return Named::left;
    case 'E': case 'G': return Named::center;
    case 'F': return Named::end;
    case 'H': return Named::home;
    case 'P': return Named::f1;
    case 'Q': return Named::f2;
    case 'R': return Named::f3;
    case 'S': return Named::f4;
    default: return std::nullopt;
    }
}

// rxvt's unmodified arrows in lower case: Shift after CSI, Ctrl after SS3.
std::optional<Named> rxvtArrow(std::uint8_t final) noexcept {
    switch (final) {
    case 'a': return Named::up;
    case 'b': return Named::down;
    case 'c': return Named::right;
    case 'd': return Named::left;
    default: return std::nullopt;
    }
}

struct NumberedKey {
    Named key;
    bool shift = false;
};

// The key of "CSI n ~". 25 to 34 are the Linux console's Shift-F1 to Shift-F8 (the
// VT220's F13 to F20).
std::optional<NumberedKey> numberedKey(int n) noexcept {
    switch (n) {
    case 1: case 7: return NumberedKey{Named::home};
    case 2: return NumberedKey{Named::ins};
    case 3: return NumberedKey{Named::del};
    case 4: case 8: return NumberedKey{Named::end};
    case 5: return NumberedKey{Named::pgUp};
    case 6: return NumberedKey{Named::pgDn};
    case 11: case 12: case 13: case 14: case 15:
        return NumberedKey{static_cast<Named>(n - 11)};
    case 17: case 18: case 19: case 20: case 21:
        return NumberedKey{static_cast<Named>(n - 12)};
    case 23: return NumberedKey{Named::f11};
    case 24: return NumberedKey{Named::f12};
    case 25: case 26: return NumberedKey{static_cast<Named>(n - 25), true};
    case 28: case 29: return NumberedKey{static_cast<Named>(n - 26), true};
    case 31: case 32: case 33: case 34: return NumberedKey{static_cast<Named>(n - 27), true};
    default: return std::nullopt;
    }
}

// The Ctrl code of a printable ASCII character, where the PC keyboard has one.
std::optional<KeyStroke> ctrlStroke(std::uint8_t c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        const auto code = static_cast<std::uint8_t>(c & 0x1F);
        // Ctrl-H, Ctrl-I, Ctrl-J and Ctrl-M are their letters here, not Backspace, Tab, Enter.
        return KeyStroke{code, letterScan[code - 1]};
    }
    switch (c) {
    case '2': case '@': return KeyStroke{0x00, 0x03};
    case '6': case '^': return KeyStroke{0x1E, 0x07};
    case '-': case '_': return KeyStroke{0x1F, 0x0C};
    case '[': return KeyStroke{0x1B, 0x1A};
    case '\\': return KeyStroke{0x1C, 0x2B};
    case ']': return KeyStroke{0x1D, 0x1B};
    default: return std::nullopt;
    }
}

// A key given by its character and an xterm modifier parameter, as "CSI c;m u" and
// "CSI 27;m;c ~" (modifyOtherKeys) send it. A combination that the PC keyboard gives no
// stroke for is ignored, as the BIOS ignores it.
std::optional<Recognised> characterKey(int c, int modifier, bool alt) noexcept {
    auto mods = modifierParameter(modifier);
    if (!mods) return std::nullopt;
    mods->alt |= alt;
    const int column = mods->alt ? 3 : mods->ctrl ? 2 : mods->shift ? 1 : 0;
    auto stroke = [](unsigned word) {
        return Recognised{{static_cast<std::uint8_t>(word & 0xFF),
                           static_cast<std::uint8_t>(word >> 8)}};
    };
    switch (c) {
    case 0x0D: return stroke(std::array<unsigned, 4>{0x1C0D, 0x1C0D, 0x1C0A, 0x1C00}[column]);
    case 0x1B: return stroke(std::array<unsigned, 4>{0x011B, 0x011B, 0x011B, 0x0100}[column]);
    case 0x08:
    case 0x7F: return stroke(std::array<unsigned, 4>{0x0E08, 0x0E08, 0x0E7F, 0x0E00}[column]);
    case 0x09: return namedStroke(Named::tab, *mods);
    case 0x20: return stroke(0x3920);
    default: break;
    }
    if (c > 0x20 && c < 0x7F) {
        const auto b = static_cast<std::uint8_t>(c);
        const auto special = mods->alt ? altStroke(b) : mods->ctrl ? ctrlStroke(b)
                                                                    : singleByteStroke(b);
        return special ? Recognised{*special} : ignoredKey;
    }
    if (c >= 0xA0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
        if (mods->alt || mods->ctrl) return ignoredKey;
        const auto code = unicodeToCp866(static_cast<char32_t>(c));
        if (code && *code >= 0x20) return Recognised{{*code, 0x00}};
        return Recognised{{}, 0, DecodedKey::Kind::refused};
    }
    return std::nullopt;
}

std::optional<Recognised> csiKey(const Parameters& p, std::uint8_t final, bool alt) noexcept {
    std::optional<Modifiers> mods;
    std::optional<Named> key;
    if (final == 'Z') {
        key = Named::tab;
        mods = letterModifiers(p, false);
        if (mods) mods->shift = true;
    } else if ((key = letterKey(final))) {
        mods = letterModifiers(p, false);
    } else if ((key = rxvtArrow(final))) {
        if (p.count == 0) mods = Modifiers{true, false, false};
    } else if (final == 'u') {
        if (p.count < 1 || p.count > 2 || p.field[0] < 0) return std::nullopt;
        return characterKey(p.field[0], p.count == 2 ? p.field[1] : 1, alt);
    } else if (final == '~' && p.count == 3 && p.field[0] == 27) {
        return characterKey(p.field[2], p.field[1], alt);
    } else if (final == '~' || final == '$' || final == '^' || final == '@') {
        const int allowed = final == '~' ? 2 : 1;
        if (p.count < 1 || p.count > allowed) return std::nullopt;
        const auto numbered = numberedKey(p.field[0]);
        if (!numbered) return std::nullopt;
        key = numbered->key;
        mods = p.count == 2 ? modifierParameter(p.field[1]) : Modifiers{};
        if (mods) {
            mods->shift |= numbered->shift || final == '$' || final == '@';
            mods->ctrl |= final == '^' || final == '@';
        }
    }
    if (!key || !mods) return std::nullopt;
    mods->alt |= alt;
    return namedStroke(*key, *mods);
}

// The keys of the keypad in application mode, as the characters they type.
std::optional<KeyStroke> keypadStroke(std::uint8_t final) noexcept {
    static constexpr std::array<std::uint8_t, 10> digitScan = {
        0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (final >= 'p' && final <= 'y') {
        return KeyStroke{static_cast<std::uint8_t>('0' + (final - 'p')), digitScan[final - 'p']};
    }
    switch (final) {
    case 'M': return KeyStroke{0x0D, 0x1C};
    case 'I': return KeyStroke{0x09, 0x0F};
    case ' ': return KeyStroke{0x20, 0x39};
    case 'j': return KeyStroke{'*', 0x37};
    case 'k': return KeyStroke{'+', 0x4E};
    case 'l': return KeyStroke{',', 0x33};
    case 'm': return KeyStroke{'-', 0x4A};
    case 'n': return KeyStroke{'.', 0x53};
    case 'o': return KeyStroke{'/', 0x35};
    case 'X': return KeyStroke{'=', 0x0D};
    default: return std::nullopt;
    }
}

std::optional<Recognised> ss3Key(const Parameters& p, std::uint8_t final, bool alt) noexcept {
    std::optional<Modifiers> mods;
    std::optional<Named> key;
    if ((key = letterKey(final))) {
        mods = letterModifiers(p, true);
    } else if ((key = rxvtArrow(final))) {
        if (p.count == 0) mods = Modifiers{false, true, false};
    } else if (p.count == 0 && !alt) {
        if (const auto stroke = keypadStroke(final)) return Recognised{*stroke, 0};
        return std::nullopt;
    }
    if (!key || !mods) return std::nullopt;
    mods->alt |= alt;
    return namedStroke(*key, *mods);
}

} // namespace

void KeyDecoder::feed(std::span<const std::uint8_t> bytes, std::vector<DecodedKey>& out) {
    for (std::uint8_t b : bytes) step(b, out);
}

void KeyDecoder::quietElapsed(std::vector<DecodedKey>& out) {
    if (state_ == State::stringEscape) {
        endSkipped(out);
        out.push_back({DecodedKey::Kind::stroke, escStroke, 0, 1});
    } else if (skipped_ != 0) {
        endSkipped(out);
    }
    while (holding()) giveUp(out);
}

void KeyDecoder::clear() noexcept {
    state_ = State::ground;
    heldLength_ = 0;
    skipped_ = 0;
    introducer_ = 0;
}

void KeyDecoder::startSkipping(State state) noexcept {
    skipped_ = heldLength_;
    heldLength_ = 0;
    state_ = state;
}

void KeyDecoder::endSkipped(std::vector<DecodedKey>& out) {
    out.push_back({DecodedKey::Kind::ignored, {}, 0, skipped_});
    clear();
}

void KeyDecoder::step(std::uint8_t byte, std::vector<DecodedKey>& out) {
    switch (state_) {
    case State::ground: stepGround(byte, out); break;
    case State::escape: stepEscape(byte, out); break;
    case State::csi:
    case State::linuxKey:
    case State::ss3: stepSequence(byte, out); break;
    case State::utf8: stepUtf8(byte, out); break;
    case State::stringIntro: stepStringIntro(byte, out); break;
    case State::skip: stepSkip(byte, out); break;
    case State::string:
    case State::stringEscape: stepString(byte, out); break;
    }
}

void KeyDecoder::stepGround(std::uint8_t b, std::vector<DecodedKey>& out) {
    if (b == esc) {
        hold(b);
        state_ = State::escape;
        return;
    }
    if (b < 0x80) {
        out.push_back({DecodedKey::Kind::stroke, singleByteStroke(b), 0, 1});
        return;
    }
    if (isSingleByte(terminal_)) {
        const char32_t c = characterOf(terminal_, b);
        const auto code = c == noCharacter ? std::nullopt : unicodeToCp866(c);
        if (code && *code >= 0x20) out.push_back({DecodedKey::Kind::stroke, {*code, 0x00}, 0, 1});
        else out.push_back({DecodedKey::Kind::refused, {}, 0, 1});
        return;
    }
    // A UTF-8 lead byte, read as the program's codec reads one: no overlong forms, surrogates
    // or code points above 10FFFFh.
    if (readUtf8(&b, 1).status != Utf8Sequence::Status::Incomplete) {
        out.push_back({DecodedKey::Kind::refused, {}, 0, 1});
        return;
    }
    utf8Start_ = heldLength_;
    hold(b);
    state_ = State::utf8;
}

void KeyDecoder::stepUtf8(std::uint8_t b, std::vector<DecodedKey>& out) {
    std::uint8_t sequence[4];
    const std::size_t length = heldLength_ - utf8Start_;
    std::copy(held_ + utf8Start_, held_ + heldLength_, sequence);
    sequence[length] = b;
    const Utf8Sequence s = readUtf8(sequence, length + 1);
    if (s.status == Utf8Sequence::Status::Invalid) {
        giveUp(out);
        step(b, out);
        return;
    }
    hold(b);
    if (s.status == Utf8Sequence::Status::Incomplete) return;
    // The PC glyphs of the control codes are refused too: typed, they would act as keys.
    const auto code = unicodeToCp866(s.character);
    if (code && *code >= 0x20) {
        out.push_back({DecodedKey::Kind::stroke, {*code, 0x00}, 0, heldLength_});
    } else {
        out.push_back({DecodedKey::Kind::refused, {}, 0, heldLength_});
    }
    clear();
}

void KeyDecoder::stepEscape(std::uint8_t b, std::vector<DecodedKey>& out) {
    if (b == '[' || b == 'O') {
        hold(b);
        introducer_ = heldLength_ - 1;
        state_ = b == '[' ? State::csi : State::ss3;
        return;
    }
    if (heldLength_ == 1) {
        if (b == esc) {
            hold(b); // perhaps the Alt prefix of a sequence
            return;
        }
        if (b == ']' || b == 'P') { // OSC, DCS
            hold(b);
            state_ = State::stringIntro;
            return;
        }
        if (const auto alt = altStroke(b)) {
            out.push_back({DecodedKey::Kind::stroke, *alt, 0, 2});
            clear();
            return;
        }
    }
    giveUp(out);
    step(b, out);
}

void KeyDecoder::stepSequence(std::uint8_t b, std::vector<DecodedKey>& out) {
    const bool printable = b >= 0x20 && b <= 0x7E;
    if (state_ == State::csi && heldLength_ == introducer_ + 1 && b == '[') {
        hold(b);
        state_ = State::linuxKey;
    } else if (state_ != State::linuxKey && b >= 0x30 && b <= 0x3F) {
        // Longer than any key: passed over up to its final byte.
        if (heldLength_ == maxHeld) startSkipping(State::skip);
        if (state_ == State::skip) ++skipped_;
        else hold(b);
    } else if (printable && !(b >= 0x30 && b <= 0x3F)) {
        completeSequence(b, out);
    } else {
        giveUp(out);
        step(b, out);
    }
}

void KeyDecoder::completeSequence(std::uint8_t final, std::vector<DecodedKey>& out) {
    const bool alt = introducer_ == 2;
    const auto parameters = std::span<const std::uint8_t>(held_ + introducer_ + 1,
                                                          heldLength_ - introducer_ - 1);
    std::optional<Recognised> key;
    if (state_ == State::linuxKey) {
        if (final >= 'A' && final <= 'E') {
            key = namedStroke(static_cast<Named>(final - 'A'), Modifiers{false, false, alt});
        }
    } else if (const auto p = parseParameters(parameters)) {
        key = state_ == State::csi ? csiKey(*p, final, alt) : ss3Key(*p, final, alt);
    }
    if (key) {
        out.push_back({key->kind, key->stroke, key->functionKey, heldLength_ + 1});
        clear();
        return;
    }
    // Not a key this decoder knows: passed over whole, intermediates up to the final byte.
    startSkipping(State::skip);
    stepSkip(final, out);
}

void KeyDecoder::stepStringIntro(std::uint8_t b, std::vector<DecodedKey>& out) {
    if (b == 0x07) {
        hold(b);
        startSkipping(State::string);
        return endSkipped(out);
    }
    if (b < 0x20 || b > 0x7E) {
        giveUp(out);
        return step(b, out);
    }
    hold(b);
    startSkipping(State::string);
}

// Parameters and intermediates go on, a final byte ends the sequence; any other byte cuts
// it short and is decoded on its own.
void KeyDecoder::stepSkip(std::uint8_t b, std::vector<DecodedKey>& out) {
    if (b >= 0x20 && b <= 0x3F) {
        ++skipped_;
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        ++skipped_;
        return endSkipped(out);
    }
    endSkipped(out);
    step(b, out);
}

// A string ends with BEL or ST (ESC \); an ESC followed by anything else ends it before
// that ESC, which begins anew.
void KeyDecoder::stepString(std::uint8_t b, std::vector<DecodedKey>& out) {
    if (state_ == State::stringEscape) {
        if (b == '\\') {
            skipped_ += 2;
            return endSkipped(out);
        }
        endSkipped(out);
        step(esc, out);
        return step(b, out);
    }
    if (b == esc) {
        state_ = State::stringEscape;
        return;
    }
    ++skipped_;
    if (b == 0x07) endSkipped(out);
}

void KeyDecoder::giveUp(std::vector<DecodedKey>& out) {
    std::array<std::uint8_t, maxHeld> held{};
    const std::size_t length = heldLength_;
    std::copy(held_, held_ + heldLength_, held.begin());
    const bool wasUtf8 = state_ == State::utf8;
    clear();
    if (wasUtf8) {
        out.push_back({DecodedKey::Kind::refused, {}, 0, length});
        return;
    }
    // ESC and one byte that could have begun a sequence, but nothing followed: Alt-[, Alt-O.
    if (length == 2) {
        if (const auto alt = altStroke(held[1])) {
            out.push_back({DecodedKey::Kind::stroke, *alt, 0, 2});
            return;
        }
    }
    out.push_back({DecodedKey::Kind::stroke, escStroke, 0, 1});
    for (std::size_t i = 1; i < length; ++i) step(held[i], out);
}

} // namespace qts
