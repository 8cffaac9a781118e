/*
 * Checks the choice between the ways to sound a tone, and two of those ways on descriptors that
 * are no real console. FakeBackends stands in for the system: it notes each way chooseToneOutput
 * asks for and hands out a NamedTone only for those marked as there, so a test sees both what was
 * chosen and what was tried.
 */
#include "platform/ToneOutputFactory.h"

#include "platform/BellToneOutput.h"
#include "platform/VirtualConsoleToneOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qts {
namespace {

struct NamedTone final : ToneOutput {
    explicit NamedTone(std::string n) : name(std::move(n)) {}
    void start(std::uint16_t, std::chrono::microseconds) override {}
    void stop() override {}
    std::string name;
};

struct FakeBackends final : ToneBackends {
    bool virtualConsoleThere = false;
    bool soundCardThere = false;
    std::vector<std::string> tried;

    // Noted before the answer, so a refused way counts as tried; null means not there.
    std::unique_ptr<ToneOutput> offer(const char* name, bool there) {
        tried.emplace_back(name);
        return there ? std::make_unique<NamedTone>(name) : nullptr;
    }
    std::unique_ptr<ToneOutput> virtualConsole() override {
        return offer("console", virtualConsoleThere);
    }
    std::unique_ptr<ToneOutput> soundCard() override { return offer("card", soundCardThere); }
    // The bell is there in all cases, so the choice cannot end empty-handed.
    std::unique_ptr<ToneOutput> bell() override { return offer("bell", true); }
};

TEST(ChooseToneOutput, TakesTheFirstThereAndTriesNothingAfterIt) {
    struct Case {
        bool console, card;
        const char* chosen;
        std::vector<std::string> tried;
    };
    const Case cases[] = {
        {true, true, "console", {"console"}},
        {true, false, "console", {"console"}},
        {false, true, "card", {"console", "card"}},
        {false, false, "bell", {"console", "card", "bell"}},
    };
    for (const Case& c : cases) {
        FakeBackends backends;
        backends.virtualConsoleThere = c.console;
        backends.soundCardThere = c.card;
        const auto tone = chooseToneOutput(backends);
        ASSERT_NE(tone, nullptr);
        // The cast holds because FakeBackends creates nothing but NamedTone objects.
        EXPECT_EQ(static_cast<NamedTone&>(*tone).name, c.chosen);
        EXPECT_EQ(backends.tried, c.tried);
    }
}

TEST(VirtualConsoleToneOutput, IsNotThereOnAPseudoTerminalOrWithoutOne) {
    int master, slave;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(VirtualConsoleToneOutput::open(slave), nullptr);
    EXPECT_EQ(VirtualConsoleToneOutput::open(-1), nullptr);
    ::close(master);
    ::close(slave);
}

TEST(BellToneOutput, RingsOncePerTone) {
    int fds[2];
    // Non-blocking, so a bell that wrote nothing fails the test instead of hanging it.
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    BellToneOutput bell(fds[1]);
    bell.start(1193, std::chrono::microseconds(56600));
    bell.stop();
    bell.start(1193, std::chrono::microseconds(56600));
    char buffer[8];
    // A failed read returns -1, which max turns into an empty string rather than a huge length.
    EXPECT_EQ(std::string(buffer, std::max<ssize_t>(::read(fds[0], buffer, sizeof buffer), 0)),
              "\a\a");
    // Without a descriptor a start must simply return.
    BellToneOutput(-1).start(1193, std::chrono::microseconds(1000));
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
} // namespace qts
