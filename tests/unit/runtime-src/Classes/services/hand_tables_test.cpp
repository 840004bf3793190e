// The card table and the six rank-mask tables against their definitions, for every entry.
#include <gtest/gtest.h>

#include <bitset>
#include <vector>

#include "services/HandTables.h"

namespace {

// Ranks present in a mask, highest first.
std::vector<int> ranksHighFirst(int mask) {
    std::vector<int> ranks;
    // Counting down gives the order that maskOf relies on to keep the highest ranks.
    for (int r = 12; r >= 0; --r) {
        if (std::bitset<13>(mask).test(r))
            ranks.push_back(r);
    }
    return ranks;
}

// Takes fewer ranks when the list is shorter than count. Ranks 12, 9, 5, 2 with a count of 3 give
// 4096 + 512 + 32 = 4640.
int maskOf(const std::vector<int>& ranks, std::size_t count) {
    int mask = 0;
    for (std::size_t i = 0; i < ranks.size() && i < count; ++i) mask |= 1 << ranks[i];
    return mask;
}

bool hasRun(int mask, const std::vector<int>& ranks) {
    for (int r : ranks) {
        if (!(mask & (1 << r)))
            return false;
    }
    return true;
}

// Searches from the ace down, so the highest run wins, and tries the wheel last. A result of 0 can
// only mean no straight, since the lowest real top is 3.
int expectedStraightTop(int mask) {
    for (int top = 12; top >= 4; --top) {
        if (hasRun(mask, {top, top - 1, top - 2, top - 3, top - 4}))
            return top;
    }
    return hasRun(mask, {12, 0, 1, 2, 3}) ? 3 : 0;
}

TEST(HandTables, CardTableNamesSuitRankAndRankBit) {
    for (int code = 0; code < 52; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(code / 13, cardInfoTable[code].suit);
        EXPECT_EQ(code % 13, cardInfoTable[code].rank);
        EXPECT_EQ(1 << (code % 13), cardInfoTable[code].rankBit);
    }
}

// 8192 is 2 to the 13th, one entry for every set of ranks. The empty mask has no highest or lowest
// rank, and both tables answer -1 there, as 0 would mean the deuce.
TEST(HandTables, EveryMaskEntryFollowsItsDefinition) {
    for (int mask = 0; mask < 8192; ++mask) {
        SCOPED_TRACE(mask);
        const std::vector<int> ranks = ranksHighFirst(mask);
        const int count = static_cast<int>(ranks.size());
        ASSERT_EQ(count, bitCountTable[mask]);
        ASSERT_EQ(ranks.empty() ? -1 : ranks.front(), highBitTable[mask]);
        ASSERT_EQ(ranks.empty() ? -1 : ranks.back(), lowBitTable[mask]);
        ASSERT_EQ(maskOf(ranks, 5), topFiveTable[mask]);
        ASSERT_EQ(maskOf(ranks, 3), topThreeTable[mask]);
        // This table uses 0 for none, unlike the -1 of the two bit tables.
        ASSERT_EQ(expectedStraightTop(mask), straightTopTable[mask]);
    }
}

TEST(HandTables, StraightTopsAtTheEdges) {
    EXPECT_EQ(3, straightTopTable[1 << 12 | 0xF]);           // wheel
    EXPECT_EQ(4, straightTopTable[0x1F]);                    // deuce to six
    EXPECT_EQ(4, straightTopTable[1 << 12 | 0x1F]);          // the six-high run wins over the wheel
    EXPECT_EQ(12, straightTopTable[0x1F00]);                 // ten to ace
    EXPECT_EQ(12, straightTopTable[0x1FFF]);                 // every rank
    EXPECT_EQ(0, straightTopTable[1 << 12 | 0x7 | 1 << 4]);  // ace to four and a six, no five
}

// Tests both ends of the deck and the smallest int, which is written as a subtraction because
// 2147483648 does not fit an int literal.
TEST(HandTables, CardCodesOutsideTheDeckAreNoCard) {
    EXPECT_TRUE(isCard(0));
    EXPECT_TRUE(isCard(51));
    EXPECT_FALSE(isCard(52));
    EXPECT_FALSE(isCard(-1));
    EXPECT_FALSE(isCard(-2147483647 - 1));
}

}  // namespace
