#include "conversion/IdleCpus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace qts {
namespace {

// The idle seconds are the second number of /proc/uptime's one line; any other text gives
// nothing, so a run never takes a wrong count for the machine's.
TEST(IdleCpus, TheIdleSecondsAreTheSecondNumberOfTheUptimeLine) {
    const struct {
        std::string_view text;
        std::optional<double> idle;
    } cases[] = {
        {"29303.35 166965.06\n", 166965.06},
        {"0.51 0.20\n", 0.20},
        {"12.00 3.50", 3.50},
        {"", std::nullopt},
        {"29303.35\n", std::nullopt},
        {"29303.35 \n", std::nullopt},
        {"29303.35 166965.06 7\n", std::nullopt},
        {"29303.35 -1.00\n", std::nullopt},
        {"up idle\n", std::nullopt},
        {"29303.35 166965.06\nmore\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const std::optional<double> idle = IdleCpus::idleSeconds(c.text);
        ASSERT_EQ(idle.has_value(), c.idle.has_value());
        if (idle) {
            EXPECT_DOUBLE_EQ(*idle, *c.idle);
        }
    }
}

} // namespace
} // namespace qts
