/*
 * Builds the tables that handValue reads, as compile-time constants. Each rule below is a plain
 * loop over one rank mask, and makeTable runs it for every mask, so that an evaluation costs array
 * reads instead of loops.
 */
#include "services/HandTables.h"

namespace {

constexpr std::array<CardInfo, kCardCount> makeCardInfo() {
    std::array<CardInfo, kCardCount> rows{};
    for (int code = 0; code < kCardCount; ++code) {
        const int rank = code % kRankCount;
        rows[code] = CardInfo{code / kRankCount, rank, 1 << rank};
    }
    return rows;
}

constexpr int countBits(int mask) {
    int count = 0;
    // Each step clears the lowest set bit, so the loop runs once per set bit.
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
}

// Gives -1 for an empty mask, which handValue's withKicker takes as "no kicker".
constexpr int highestBit(int mask) {
    int index = -1;
    for (; mask != 0; mask >>= 1) ++index;
    return index;
}

constexpr int lowestBit(int mask) {
    // Without this exit the search below would find no bit to stop at.
    if (mask == 0)
        return -1;
    int index = 0;
    while ((mask & (1 << index)) == 0) ++index;
    return index;
}

constexpr int keepHighest(int mask, int keep) {
    int kept = 0;
    for (int rank = kRankCount - 1; rank >= 0 && keep > 0; --rank) {
        if (mask & (1 << rank)) {
            kept |= 1 << rank;
            --keep;
        }
    }
    return kept;
}

// Longer runs count by their highest top: ace and deuce to six (0x101F) gives 4, not the wheel's
// 3. As 3 is the lowest top, 0 is free to mean no straight.
constexpr int straightTop(int mask) {
    for (int top = kRankCount - 1; top >= 4; --top) {
        const int run = 0x1F << (top - 4);
        if ((mask & run) == run)
            return top;
    }
    constexpr int wheel = 1 << 12 | 0xF;  // ace, deuce, three, four, five
    return (mask & wheel) == wheel ? 3 : 0;
}

template <typename Rule>
constexpr RankMaskTable makeTable(Rule rule) {
    RankMaskTable table{};
    for (int mask = 0; mask < kRankMaskCount; ++mask) table[mask] = rule(mask);
    return table;
}

}  // namespace

constexpr std::array<CardInfo, kCardCount> cardInfoTable = makeCardInfo();

constexpr RankMaskTable bitCountTable = makeTable(countBits);
constexpr RankMaskTable straightTopTable = makeTable(straightTop);
constexpr RankMaskTable highBitTable = makeTable(highestBit);
constexpr RankMaskTable topFiveTable = makeTable([](int m) { return keepHighest(m, 5); });
constexpr RankMaskTable topThreeTable = makeTable([](int m) { return keepHighest(m, 3); });
constexpr RankMaskTable lowBitTable = makeTable(lowestBit);
