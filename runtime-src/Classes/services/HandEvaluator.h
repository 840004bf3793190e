// The hand evaluator: a set of cards, held as four 13-bit rank masks (one per suit), becomes one
// hand value whose integer order is the order of poker hands. A few table reads and bit
// operations, no loop over cards, no allocation.
#pragma once

#include <cassert>
#include <cstdint>

#include "services/HandTables.h"

// Hand categories, in the top byte of a hand value (category << 24 | detail).
enum HandCategory {
    kHighCard = 0,
    kOnePair,
    kTwoPair,
    kThreeOfAKind,
    kStraight,
    kFlush,
    kFullHouse,
    kFourOfAKind,
    kStraightFlush
};

// The hand value of the set s0..s3 (suit 0 first; bits 0..12 only). Kickers are rank bits, so
// a plain signed comparison orders two values; the wheel is a straight with top rank 3.
// Always inlined: the four- and five-card games call it up to 100 times per seat and deal.
[[gnu::always_inline]] inline int handValue(std::uint32_t s0, std::uint32_t s1, std::uint32_t s2,
                                            std::uint32_t s3) {
    assert(((s0 | s1 | s2 | s3) & ~kAllRanks) == 0);
    const std::uint32_t ranks = s0 | s1 | s2 | s3;
    const int n0 = bitCountTable[s0];
    const int n1 = bitCountTable[s1];
    const int n2 = bitCountTable[s2];
    const int n3 = bitCountTable[s3];
    const int rankCount = bitCountTable[ranks];
    // A flush or a straight needs five ranks, so fewer ranks fall through both tests without
    // a separate check of the rank count.
    const std::uint32_t flush = n0 >= 5 ? s0 : n1 >= 5 ? s1 : n2 >= 5 ? s2 : n3 >= 5 ? s3 : 0;
    if (flush != 0) {
        const int top = straightTopTable[flush];
        if (top > 0)
            return kStraightFlush << 24 | top << 20;
        return kFlush << 24 | topFiveTable[flush];
    }
    const int straight = straightTopTable[ranks];
    if (straight > 0)
        return kStraight << 24 | straight << 20;
    // Cards beyond the first of each rank; ranks held in two or four suits; in three or more.
    const int dups = n0 + n1 + n2 + n3 - rankCount;
    const std::uint32_t even = ranks ^ s0 ^ s1 ^ s2 ^ s3;
    const auto without = [](std::uint32_t mask, int rank) { return mask & ~(1u << rank); };
    const auto withKicker = [](int value, int kicker) {
        return kicker >= 0 ? value + (1 << kicker) : value;
    };
    if (dups <= 1) {
        // High card and one pair are the common cases and fall either way at random: both
        // values are worked out and one is selected, without a branch to mispredict. With
        // one pair, even holds the pair's rank alone.
        const unsigned pair = static_cast<unsigned>(highBitTable[even]);
        const int onePair =
            static_cast<int>(kOnePair << 24 | pair << 20 | topThreeTable[ranks ^ even]);
        const int highCard = topFiveTable[ranks];
        const int pickHighCard = -static_cast<int>(dups == 0);  // all ones or all zeros
        return (highCard & pickHighCard) | (onePair & ~pickHighCard);
    }
    const std::uint32_t trips = ((s0 & s1) | (s2 & s3)) & ((s0 & s2) | (s1 & s3));
    if (dups == 2) {
        if (even != 0) {
            const int hi = highBitTable[even];
            const int lo = lowBitTable[even];
            return withKicker(kTwoPair << 24 | hi << 20 | lo << 16, highBitTable[ranks ^ even]);
        }
        const int three = highBitTable[trips];
        const std::uint32_t rest = without(ranks, three);
        int kickers = 0;
        if (rest != 0) {
            const int first = highBitTable[rest];
            kickers = 1 << first;
            const std::uint32_t others = without(rest, first);
            if (others != 0)
                kickers |= 1 << highBitTable[others];
        }
        return kThreeOfAKind << 24 | three << 20 | kickers;
    }
    const std::uint32_t quads = s0 & s1 & s2 & s3;
    if (quads != 0) {
        const int four = highBitTable[quads];
        return withKicker(kFourOfAKind << 24 | four << 20, highBitTable[without(ranks, four)]);
    }
    if (bitCountTable[even] != dups) {
        const int three = highBitTable[trips];
        const int pair = even != 0 ? highBitTable[even] : highBitTable[without(trips, three)];
        return kFullHouse << 24 | three << 20 | pair << 16;
    }
    // Three pairs: the third pair's rank may serve as the kicker.
    const int hi = highBitTable[even];
    const int lo = highBitTable[without(even, hi)];
    return withKicker(kTwoPair << 24 | hi << 20 | lo << 16,
                      highBitTable[without(without(ranks, hi), lo)]);
}
