/*
 * Checks the arithmetic that maps a position within a size to a bar column from 1 to 20, and its
 * inverse, which finds where a column begins.
 */
#include "dialogue/ProgressBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace qts {
namespace {

// The bar's rule as first written: the quotient in double precision, times 19, truncated.
int columnInDoubles(std::int64_t position, std::int64_t size) {
    // Position 10 of 20 gives 0.5 * 19 = 9.5, truncated to 9, so column 10.
    return 1 + static_cast<int>(std::trunc(static_cast<double>(position) / size * 19.0));
}

TEST(ProgressBar, ColumnAgreesWithTheFloatingPointRule) {
    for (std::int64_t size : {1, 2, 3, 19, 20, 21, 37, 100, 1000, 65537}) {
        for (std::int64_t p = 1; p <= size; ++p)
            ASSERT_EQ(ProgressBar::column(p, size), columnInDoubles(p, size)) << p << "/" << size;
    }
    EXPECT_EQ(ProgressBar::column(2147483647, 2147483647), 20);
    EXPECT_EQ(ProgressBar::column(2147483646, 2147483647), 19);
}

TEST(ProgressBar, LargeSizesNeedNoFloatingPoint) {
    const std::int64_t size = std::int64_t{5} << 40; // 5 TiB
    EXPECT_EQ(ProgressBar::column(size, size), 20);
    EXPECT_EQ(ProgressBar::column(size - 1, size), 19);
    EXPECT_EQ(ProgressBar::column(1, size), 1);
}

TEST(ProgressBar, FirstPositionOfAColumnIsExact) {
    for (std::int64_t size : {std::int64_t{1}, std::int64_t{2}, std::int64_t{19}, std::int64_t{20},
                              std::int64_t{21}, std::int64_t{1000003}, std::int64_t{3} << 33}) {
        for (int c = 2; c <= 20; ++c) {
            const std::int64_t p = ProgressBar::firstPositionOf(c, size);
            ASSERT_GE(p, 1);
            ASSERT_LE(p, size);
            // A small size skips columns: with size 1, position 1 is already column 20 and so the
            // first position for each c. The test therefore asks for at least c, not for c itself.
            EXPECT_GE(ProgressBar::column(p, size), c) << c << " of " << size;
            if (p > 1) {
                EXPECT_LT(ProgressBar::column(p - 1, size), c) << c << " of " << size;
            }
        }
    }
}

} // namespace
} // namespace qts
