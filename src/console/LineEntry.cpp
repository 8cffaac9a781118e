#include "console/LineEntry.h"

#include "console/FieldValue.h"
#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>

namespace qts {
namespace {

// Typed characters waiting in the keyboard buffer go into the line together, this many at
// most.
constexpr std::size_t batchSize = 16;

constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t lineFeed = 0x0A;

constexpr std::string_view redoFromStart = "Redo from start";

// The label line has one label eight columns wide for each of F1 to F10.
constexpr int labelWidth = 8;
constexpr int labelCount = 10;

} // namespace

LineEntry::LineEntry(LineEntryServices services, ValueMaker makeValue)
    : services_(services), makeValue_(std::move(makeValue)) {
    if (!makeValue_) makeValue_ = [](std::string_view field) { return std::string(field); };
}

std::string LineEntry::readLine(std::source_location where) {
    Console& console = services_.console;
    for (;;) {
        LineEditor editor;
        LineView view(console);
        edit(editor, view, where);

        // The line end starts from the row the cursor stood on when Enter was pressed.
        console.lineEnd();
        try {
            if (const auto field = singleFieldValue(editor.line())) return makeValue_(*field);
        } catch (const std::bad_alloc&) {
            console.lineEnd();
            writeMessage(errorText(err::OutOfStringSpace));
        }
        console.lineEnd();
        writeMessage(redoFromStart);
        console.lineEnd();
    }
}

void LineEntry::edit(LineEditor& editor, LineView& view, const std::source_location& where) {
    std::optional<KeyStroke> held;
    view.show(editor, EditEffect{});
    for (;;) {
        const EditEffect effect = nextEdit(editor, view, held, where);
        switch (effect.ending) {
        case EditEffect::Ending::Enter:
            return;
        case EditEffect::Ending::Break:
            // "*Break*" goes where the cursor stands on the screen: it is not moved.
            services_.reportBreak();
            throw std::logic_error("the break report returned to line entry");
        case EditEffect::Ending::None:
            break;
        }
        if (effect.beep) services_.console.bell();
        if (effect.toggleLabelLine) toggleLabelLine();
        view.show(editor, effect);
    }
}

EditEffect LineEntry::nextEdit(LineEditor& editor, LineView& view, std::optional<KeyStroke>& held,
                               const std::source_location& where) {
    const CursorShape shape = editor.insertMode() ? CursorShape::Half : CursorShape::Thin;
    if (services_.streams.inputRedirected()) {
        const std::uint8_t byte = nextInputByte(shape, where);
        // Text made on Linux ends its lines with LF alone; the LF of CR LF stays inert.
        const bool endsLine = byte == lineFeed && !afterCarriageReturn_;
        afterCarriageReturn_ = byte == carriageReturn;
        const EditEffect effect =
            editor.apply(endsLine ? EditCommand{EditKey::Enter} : commandForInputByte(byte));
        // Nobody sees the beep of a piped line: a name cut short would open another file.
        if (effect.overflow) throw RunTimeError(err::LineBufferOverflow, where);
        return effect;
    }

    const EditCommand command = commandForStroke(nextStroke(editor, view, held, where));
    if (command.key != EditKey::Character) return editor.apply(command);

    // Characters typed faster than they are shown are put into the line as one batch, as
    // far as the line holds them.
    std::array<std::uint8_t, batchSize> batch{command.character};
    std::size_t count = 1;
    while (count < batchSize) {
        const std::optional<KeyStroke> stroke = services_.keyboard.takeKey();
        if (!stroke) break;
        const EditCommand next = commandForStroke(*stroke);
        if (next.key != EditKey::Character) {
            held = stroke;
            break;
        }
        batch[count++] = next.character;
    }
    return editor.typeWhatFits(std::span(batch.data(), count));
}

KeyStroke LineEntry::nextStroke(const LineEditor& editor, LineView& view,
                                std::optional<KeyStroke>& held, const std::source_location& where) {
    const CursorShape shape = editor.insertMode() ? CursorShape::Half : CursorShape::Thin;
    if (held) {
        const KeyStroke stroke = *held;
        held.reset();
        return stroke;
    }
    Console& console = services_.console;
    for (;;) {
        // Function keys struck meanwhile are recorded as pending events, never delivered here.
        services_.keyEvents.collectKeys();
        if (const std::optional<KeyStroke> stroke = services_.keyboard.takeKey()) {
            console.hideCursor();
            return *stroke;
        }
        if (const std::optional<int> rowsMoved = console.followResize()) {
            view.relayout(editor, *rowsMoved);
            if (labelLineShown_) drawLabelLine();
        }
        console.showCursor(shape);
        console.flush();
        if (!services_.keyboard.waitForActivity()) {
            console.hideCursor();
            throw RunTimeError(err::DeviceUnavailable, where);
        }
    }
}

std::uint8_t LineEntry::nextInputByte(CursorShape shape, const std::source_location& where) {
    Console& console = services_.console;
    services_.keyEvents.collectKeys();
    console.showCursor(shape);
    console.flush();
    const int byte = services_.streams.readInputByte();
    console.hideCursor();
    services_.keyEvents.collectKeys();
    if (byte < 0) throw RunTimeError(err::InputPastEndOfFile, where);
    return static_cast<std::uint8_t>(byte);
}

void LineEntry::toggleLabelLine() {
    labelLineShown_ = !labelLineShown_;
    drawLabelLine();
}

void LineEntry::drawLabelLine() {
    Console& console = services_.console;
    const int row = console.height();
    for (int column = 1; column <= console.width(); ++column) console.writeCell(row, column, ' ');
    if (!labelLineShown_) return;
    // No key has an assigned text here, so each label shows only its key number.
    const int labels = std::min(labelCount, console.width() / labelWidth);
    for (int key = 1; key <= labels; ++key) {
        const std::string number = std::to_string(key);
        const int column = (key - 1) * labelWidth + 1;
        for (std::size_t i = 0; i < number.size(); ++i)
            console.writeCell(row, column + static_cast<int>(i), static_cast<std::uint8_t>(number[i]));
    }
}

// The entry's own messages go where the entry is, on the screen, in the current colour.
void LineEntry::writeMessage(std::string_view text) {
    for (const char c : text) services_.console.putGlyph(static_cast<std::uint8_t>(c));
}

} // namespace qts
