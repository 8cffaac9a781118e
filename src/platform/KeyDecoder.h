#pragma once

#include "codepages/CodePage.h"
#include "console/Keyboard.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qts {

// One unit the decoder has made of terminal input: a PC key stroke; a character that CP866
// lacks (or bytes that are no character at all), which the reader answers with the bell; or
// a key combination for which the PC keyboard gives no stroke (Ctrl-1, say), which it drops.
struct DecodedKey {
    enum class Kind : std::uint8_t { stroke, refused, ignored };

    Kind kind = Kind::stroke;
    KeyStroke stroke{};
    // 1 to 12 when the stroke is F1 to F12 with any modifiers, else 0: the hook takes
    // F1 to F6 whatever Shift, Ctrl or Alt say.
    int functionKey = 0;
    // How many input bytes this unit stands for (at least 1).
    std::size_t length = 0;

    bool operator==(const DecodedKey&) const = default;
};

// Turns the bytes a terminal sends into PC key strokes as the BIOS reports them: xterm
// (CSI and SS3, with modifier parameters; CSI c;m u and modifyOtherKeys' CSI 27;m;c ~),
// VT220 (CSI n ~), rxvt (CSI n $ ^ @, CSI a-d, SS3 a-d) and Linux console (CSI [ A-E)
// sequences, ESC as the Alt prefix, control bytes, and the characters of the terminal's code
// page (UTF-8, or the upper half of a single-byte page) as CP866 codes.
//
// It does no I/O and keeps no clock. Bytes that may begin a longer sequence (a lone ESC, a
// sequence or a UTF-8 character cut by the end of a read) are held until the next bytes
// decide them, or until the caller, after `quietTime` without input, calls `quietElapsed`.
//
// Nothing is lost or invented: the units it reports cover the input exactly, each byte in
// one unit, in order (their lengths add up to the bytes fed once nothing is held). A unit
// is a recognised sequence, one byte on its own, or one UTF-8 character (or malformed
// fragment). A whole escape sequence it does not know is one ignored unit: a control
// sequence (CSI, parameters and intermediates, final byte), a string (OSC or DCS up to BEL
// or ST) and SS3 with its byte, so that what a terminal reports or a paste carries never
// turns into keys. A sequence cut short by a control byte or by the quiet gives Esc for its
// ESC and the bytes after it decoded again as if typed on their own; a string cut short is
// ignored as far as it went. The result depends only on the bytes and on where
// `quietElapsed` is called, never on how the input is split into `feed` calls.
class KeyDecoder {
public:
    static constexpr std::chrono::milliseconds quietTime{25};

    // `terminal` is the code page the terminal sends its characters in.
    explicit KeyDecoder(CodePage terminal = CodePage::Utf8) noexcept : terminal_(terminal) {}

    // Decodes `bytes`, appending every unit that is complete to `out`.
    void feed(std::span<const std::uint8_t> bytes, std::vector<DecodedKey>& out);

    // The terminal has been quiet for `quietTime`: whatever is held is decoded as it stands
    // (a lone ESC is Esc); nothing is held afterwards.
    void quietElapsed(std::vector<DecodedKey>& out);

    // Whether bytes are held, so that the caller should time the quiet.
    bool holding() const noexcept { return heldLength_ != 0 || skipped_ != 0; }

    // How many bytes of a sequence that can be no key it has passed over so far (0 when it
    // is in none): they lead the bytes not yet reported, and they will be one ignored unit.
    std::size_t passingOver() const noexcept { return skipped_; }

private:
    // `stringIntro`: ESC and the introducer of a string (']' or 'P'), which are Alt-] and
    // Alt-P when nothing follows. `skip`: a control sequence that can be no key, counted up
    // to its final byte. `string`, `stringEscape`: the body of a string, and an ESC in it
    // that may begin its ST.
    enum class State : std::uint8_t {
        ground, escape, csi, linuxKey, ss3, utf8, stringIntro, skip, string, stringEscape
    };

    // The longest escape sequence worth waiting for; a longer one is not a key.
    static constexpr std::size_t maxHeld = 24;

    void step(std::uint8_t byte, std::vector<DecodedKey>& out);
    void stepGround(std::uint8_t byte, std::vector<DecodedKey>& out);
    void stepEscape(std::uint8_t byte, std::vector<DecodedKey>& out);
    void stepSequence(std::uint8_t byte, std::vector<DecodedKey>& out);
    void stepUtf8(std::uint8_t byte, std::vector<DecodedKey>& out);
    void hold(std::uint8_t byte) noexcept { held_[heldLength_++] = byte; }
    void clear() noexcept;
    // The held bytes are not (or no longer can be) the sequence they began: reports what
    // they are on their own and decodes what follows the first byte again.
    void giveUp(std::vector<DecodedKey>& out);
    void completeSequence(std::uint8_t final, std::vector<DecodedKey>& out);
    void stepStringIntro(std::uint8_t byte, std::vector<DecodedKey>& out);
    void stepSkip(std::uint8_t byte, std::vector<DecodedKey>& out);
    void stepString(std::uint8_t byte, std::vector<DecodedKey>& out);
    // From holding the bytes to counting them: the sequence can be no key.
    void startSkipping(State state) noexcept;
    // Reports the bytes counted as one ignored unit.
    void endSkipped(std::vector<DecodedKey>& out);

    CodePage terminal_;
    State state_ = State::ground;
    std::uint8_t held_[maxHeld] = {};
    std::size_t heldLength_ = 0;
    // The bytes of a sequence or string being passed over, which are not held.
    std::size_t skipped_ = 0;
    // Where the introducer ('[' or 'O') stands in `held_`: 1, or 2 after an Alt prefix.
    std::size_t introducer_ = 0;
    // Where the UTF-8 character being read starts in `held_`.
    std::size_t utf8Start_ = 0;
};

} // namespace qts
