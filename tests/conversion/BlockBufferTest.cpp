/*
 * Checks that a buffer begins on a 4096-byte boundary, is writable to its last byte, and cuts
 * longer requests to its size.
 */
#include "conversion/BlockBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace qts {
namespace {

TEST(BlockBuffer, StartsOnAPageAndHoldsItsWholeSize) {
    for (std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{256 * 1024}}) {
        BlockBuffer buffer(size);
        const auto whole = buffer.first(size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(whole.data()) % 4096, 0u);
        ASSERT_EQ(whole.size(), size);
        std::memset(whole.data(), 0xAB, whole.size()); // the sanitizers check the extent
        EXPECT_EQ(buffer.first(size + 1).size(), size);
        // Of the sizes tried, 1 yields one byte here and the others three.
        EXPECT_EQ(buffer.first(3).size(), std::min<std::size_t>(3, size));
    }
}

} // namespace
} // namespace qts
