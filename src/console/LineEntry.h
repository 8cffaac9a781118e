#pragma once

#include "console/Console.h"
#include "console/KeyEvents.h"
#include "console/Keyboard.h"
#include "console/LineEditor.h"
#include "console/LineView.h"
#include "console/StandardStreams.h"

#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace qts {

// What line entry works with.
struct LineEntryServices {
    Console& console;
    Keyboard& keyboard;
    StandardStreams& streams;
    KeyEvents& keyEvents; // collected while the entry waits; never delivered
    // Ends the program with "*Break*" at the cursor (the end sequence's break); it must
    // not return. Line entry sits below the error report, so it knows it only by this.
    std::function<void()> reportBreak;
};

// Reads one typed line at the console's cursor, with the editing keys, and returns the
// value of its single field; a line that is not one field is refused with "Redo from
// start" and typed again. With standard input redirected the line comes from it, byte by
// byte, and is shown as if typed; CR, LF and CR LF each end a line there. Lives for the
// whole program: the function-key label line that Ctrl-T switches stays as it is from one
// entry to the next, and so does what the last byte of redirected input was.
class LineEntry {
public:
    // Makes the returned value out of the field; an allocation failure there is answered
    // with "Out of string space" and a new entry. Replaceable so that the answer can be
    // shown without exhausting memory.
    using ValueMaker = std::function<std::string(std::string_view field)>;

    explicit LineEntry(LineEntryServices services, ValueMaker makeValue = {});

    // Raises 62 when redirected input ends during the entry, 23 when a line of it does not
    // fit (255 bytes), 68 when the keyboard is gone;
    // ends the program through `reportBreak` on Ctrl-C or Ctrl-Break.
    std::string readLine(std::source_location where = std::source_location::current());

    bool labelLineShown() const noexcept { return labelLineShown_; }

private:
    void edit(LineEditor& editor, LineView& view, const std::source_location& where);
    // `held` is a stroke that ended a batch of characters and is carried out next.
    EditEffect nextEdit(LineEditor& editor, LineView& view, std::optional<KeyStroke>& held,
                        const std::source_location& where);
    // A resize noticed while waiting lays the entry out anew.
    KeyStroke nextStroke(const LineEditor& editor, LineView& view, std::optional<KeyStroke>& held,
                         const std::source_location& where);
    std::uint8_t nextInputByte(CursorShape shape, const std::source_location& where);
    void toggleLabelLine();
    void drawLabelLine();
    void writeMessage(std::string_view text);

    LineEntryServices services_;
    ValueMaker makeValue_;
    bool labelLineShown_ = false;
    bool afterCarriageReturn_ = false; // the last byte of redirected input was CR
};

} // namespace qts
