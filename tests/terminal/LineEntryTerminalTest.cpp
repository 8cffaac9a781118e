/*
 * Runs a fixture that asks for a source and a target name, and checks both the cells shown during
 * editing and the names it prints in brackets afterwards. The tests wait for a prompt or an
 * expected row before going on, because the program draws in its own time. They cover editing,
 * wrapping, Cyrillic, refused lines, Ctrl-C and function keys at the keyboard, then names and end
 * of file from a pipe.
 */
#include "PtyHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace qts::test {
namespace {

using namespace std::chrono_literals;

PtyOptions lineEntryProgram() { return {.program = fixtureProgram("lineentry")}; }

TEST(LineEntryTerminal, ANameTypedWithEditsShowsExactlyTheRightCells) {
    PtySession s(lineEntryProgram());
    s.waitForRow(1, "Source:");
    s.typeText("lettr");
    // Left puts the cursor on the r, so the e inserted below turns "lettr" into "letter".
    s.key(VTERM_KEY_LEFT);
    s.waitForRow(1, "Source: lettr");
    s.settle();
    EXPECT_EQ(s.cursor().shape, CursorShape::Underline); // thin in overwrite mode
    s.key(VTERM_KEY_INS);
    s.settle();
    EXPECT_EQ(s.cursor().shape, CursorShape::Block); // the terminal's nearest to a half cell
    s.typeText("e");
    s.key(VTERM_KEY_END);
    s.typeText(".txtx");
    s.key(VTERM_KEY_BACKSPACE);
    s.waitForRow(1, "Source: letter.txt");
    // The prompt with its blank takes 8 columns and the name 10, which leaves the cursor in column
    // 19.
    EXPECT_EQ(s.cursor().column, 19);
    s.key(VTERM_KEY_ENTER);
    s.waitForRow(2, "Target:");
    // The blanks around the name are typed on purpose: the fixture must print it without them.
    s.typeLine("  out.txt  ");
    s.waitForText("[letter.txt]");
    s.waitForText("[out.txt]");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
}

TEST(LineEntryTerminal, ALineLongerThanTheRowWrapsAndIsEditedAcrossRows) {
    PtySession s(lineEntryProgram());
    s.waitForRow(1, "Source:");
    // 80 characters after a prompt of 8: the line ends in column 8 of row 2.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    // 36 + 36 + 8 characters make 80. Row 1 has room for 72 after the prompt, and the last 8 go to
    // row 2.
    const std::string text = alphabet + alphabet + alphabet.substr(0, 8);
    const std::string afterDel = text.substr(1);
    s.typeText(text);
    s.waitForRow(2, text.substr(72));
    s.key(VTERM_KEY_HOME);
    s.key(VTERM_KEY_DEL);
    // Deleting the first character must pull one up from row 2 to row 1: of the 79 left, 72 stand
    // on row 1 and 7 on row 2.
    s.waitForRow(1, "Source: " + afterDel.substr(0, 72));
    s.waitForRow(2, afterDel.substr(72));
    s.key(VTERM_KEY_END);
    s.key(VTERM_KEY_ENTER);
    s.waitForRow(3, "Target:");
    s.typeLine("t");
    s.waitForText("[t]");
    // The bracket and 79 characters fill the row's 80 columns exactly, which pushes the closing
    // bracket to row 5.
    EXPECT_EQ(s.row(4), "[" + afterDel); // the fixture's own output wraps after it
    EXPECT_EQ(s.row(5), "]");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
}

TEST(LineEntryTerminal, CyrillicTypedOnAUtf8TerminalArrivesAsCp866) {
    PtySession s(lineEntryProgram());
    s.waitForRow(1, "Source:");
    s.typeLine("Привет.txt");
    s.waitForRow(1, "Source: Привет.txt");
    s.typeLine("t");
    // The fixture's hex dump of the name: six letters at one byte each, from 8F for П to E2 for т,
    // then ".txt" in ASCII.
    s.waitForText("8F E0 A8 A2 A5 E2 2E 74 78 74");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
}

TEST(LineEntryTerminal, ALineOfTwoFieldsIsRefusedWithRedoFromStart) {
    PtySession s(lineEntryProgram());
    s.waitForRow(1, "Source:");
    s.typeLine("a,b");
    s.waitForRow(3, "Redo from start");
    EXPECT_EQ(s.row(2), "");
    s.typeLine("x");
    s.waitForRow(5, "Target:");
    // The name is typed again on a bare row, as the prompt is not repeated after a refusal.
    EXPECT_EQ(s.row(4), "x");
    s.typeLine("y");
    s.waitForText("[x]");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
}

TEST(LineEntryTerminal, CtrlCPutsBreakRightAfterTheTextAndEndsWith130) {
    PtySession s(lineEntryProgram());
    s.waitForRow(1, "Source:");
    s.typeText("abc");
    s.unichar(U'c', VTERM_MOD_CTRL);
    s.waitForRow(1, "Source: abc*Break*");
    s.waitForRow(2, "Hit any key to return to system");
    s.idle(500ms); // keys during the pause do not count
    s.typeText("k");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(130));
}

TEST(LineEntryTerminal, AFunctionKeyTypedInTheMiddleOfANameIsRecordedNotShown) {
    PtySession s(lineEntryProgram());
    s.waitForRow(1, "Source:");
    s.typeText("ab");
    s.functionKey(2);
    s.typeText("c");
    // Gives a wrongly echoed function key time to appear before the row is checked.
    s.settle();
    EXPECT_EQ(s.row(1), "Source: abc");
    s.key(VTERM_KEY_ENTER);
    s.typeLine("t");
    s.waitForText("[abc]");
    // The key pressed during the entry is still on record after both names have been read.
    s.waitForText("pending: F2");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
}

TEST(LineEntryTerminal, NamesAreReadFromARedirectedStandardInput) {
    PtyOptions options = lineEntryProgram();
    options.stdinFrom = Redirect::pipe();
    PtySession s(options);
    // CR and LF together must end one line; otherwise the LF would pass for an empty second name.
    // The blanks around "two" test trimming.
    s.writeStdin("one.txt\r\n two \r\n");
    s.closeStdin();
    s.waitForText("[two]");
    EXPECT_EQ(s.row(1), "Source: one.txt");
    // The echo keeps the leading blank, hence two blanks after the colon, while the name in
    // brackets has lost it.
    EXPECT_EQ(s.row(2), "Target:  two");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
}

TEST(LineEntryTerminal, TheEndOfARedirectedStandardInputIsInputPastEndOfFile) {
    PtyOptions options = lineEntryProgram();
    options.stdinFrom = Redirect::pipe();
    PtySession s(options);
    // A lone CR completes the first name, so it is the second read that meets the end of the
    // input.
    s.writeStdin("one.txt\r");
    s.closeStdin();
    s.waitForText("Input past end of file in module QTS      at address ");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(62)); // no key wait with input redirected
}

} // namespace
} // namespace qts::test
