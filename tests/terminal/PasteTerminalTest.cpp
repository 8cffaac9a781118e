// A paste, or a burst of keys, arrives faster than line entry shows it: every key of it must
// reach the line, in order, and the line takes what it holds.
#include "PtyHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <algorithm>

namespace qts::test {
namespace {

PtyOptions lineEntryProgram() { return {.program = fixtureProgram("lineentry")}; }

// "0123456789" over and over: a lost stretch shows as a break in the count.
std::string counting(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('0' + i % 10);
    return text;
}

void typeTargetAndWait(PtySession& s, const std::string& expectedSource) {
    s.waitForText("Target:");
    s.typeLine("t");
    s.waitForText("[t]");
    // The value printed in brackets runs over full rows: read them as one.
    std::string text = s.screenText();
    std::erase(text, '\n');
    EXPECT_NE(text.find("[" + expectedSource + "]"), std::string::npos) << s.dump();
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
}

TEST(PasteTerminal, ANameLongerThanTheLineKeepsItsFirst255CharactersWithTheBell) {
    for (const std::size_t pasted : {260u, 300u, 1000u}) {
        PtySession s(lineEntryProgram());
        s.waitForRow(1, "Source:");
        s.typeRaw(counting(pasted) + "\r");
        typeTargetAndWait(s, counting(255));
        EXPECT_GE(s.bells(), 1) << pasted << " characters pasted";
    }
}

TEST(PasteTerminal, ABurstOfBackspacesThenANameLeavesTheName) {
    PtySession s(lineEntryProgram());
    s.waitForRow(1, "Source:");
    s.typeRaw("abc" + std::string(3000, '\x7f') + "ok\r");
    typeTargetAndWait(s, "ok");
}

TEST(PasteTerminal, ABurstOfArrowsThenAKeyKeepsTheKey) {
    PtySession s(lineEntryProgram());
    s.waitForRow(1, "Source:");
    std::string arrows;
    for (int i = 0; i < 1000; ++i) arrows += "\x1b[D";
    s.typeRaw("ab" + arrows + "x\r");
    typeTargetAndWait(s, "xb");
}

} // namespace
} // namespace qts::test
