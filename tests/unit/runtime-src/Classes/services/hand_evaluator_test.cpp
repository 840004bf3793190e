// The hand evaluator against an independent sort-based reference, and its specified values.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <array>
#include <random>
#include <utility>
#include <vector>

#include "OddsRequestBuilder.h"
#include "services/OddsCalculator.h"

namespace {

using odds_test::card;
using odds_test::cards;

#ifdef ODDS_TEST_SANITIZED
// Hands drawn by each of the two random tests. Every seven-card hand costs 21 reference
// evaluations, so the sanitized build draws a twentieth of the 400000 used otherwise.
constexpr int kRandomHands = 20000;
#else
constexpr int kRandomHands = 400000;
#endif

// A five-card hand scored the textbook way: ranks grouped by count, then sorted. Fixed-size
// arrays only, so that the exhaustive check stays quick under the sanitizers.
struct ReferenceHand {
    int value;                 // in the evaluator's encoding
    std::array<int, 6> order;  // category, then the ranks that decide, most significant first
};

// Expects five different codes from 0 to 51, where code / 13 is the suit and code % 13 the rank, 0
// for the deuce and 12 for the ace. In the value the category starts at bit 24, the first deciding
// rank at bit 20, the second at bit 16, and the remaining ranks are a mask in the low 13 bits.
ReferenceHand referenceFive(const std::array<int, 5>& hand) {
    int countOfRank[13] = {};
    int countOfSuit[4] = {};
    for (int code : hand) {
        ++countOfRank[code % 13];
        ++countOfSuit[code / 13];
    }
    // (count, rank), biggest group first, higher rank first within a count.
    std::array<std::pair<int, int>, 5> groups{};
    int n = 0;
    for (int rank = 0; rank < 13; ++rank) {
        if (countOfRank[rank] > 0)
            groups[n++] = {countOfRank[rank], rank};
    }
    // Pairs compare by count first and rank second, so K K 7 7 A becomes (2, 11), (2, 5), (1, 12):
    // the ace comes last although it is the highest rank.
    for (int i = 1; i < n; ++i) {  // insertion sort, biggest first
        for (int j = i; j > 0 && groups[j - 1] < groups[j]; --j)
            std::swap(groups[j - 1], groups[j]);
    }
    // Entries from n on stay 0, which is also the rank of a deuce, so the readers below must stop
    // at n.
    std::array<int, 5> distinct{};  // ranks in group order
    for (int i = 0; i < n; ++i) distinct[i] = groups[i].second;

    // Five cards share one suit exactly when the other three suits are empty.
    const bool flush = std::count(countOfSuit, countOfSuit + 4, 0) == 3;
    int straightTop = -1;
    // With five groups every count is 1, so the sort was by rank alone, and a distance of 4
    // between first and last means that no rank is skipped.
    if (n == 5) {  // five distinct ranks, sorted high first
        if (distinct[0] - distinct[4] == 4)
            straightTop = distinct[0];
        // The ace sorts first as 12, so the distance test misses the wheel. Its top is the five,
        // rank 3, which puts it below the six-high straight.
        if (distinct == std::array<int, 5>{12, 3, 2, 1, 0})
            straightTop = 3;
    }
    // Mask of the ranks from a position in group order: 0 takes them all, 1 skips the leading
    // group, 2 skips both pairs.
    const auto bits = [&](int from) {
        int mask = 0;
        for (int i = from; i < n; ++i) mask |= 1 << distinct[i];
        return mask;
    };
    // Unused places hold -1, and since the ranks stand in group order, a lexicographic comparison
    // of two keys settles which hand wins.
    const auto order = [&](int category) {
        std::array<int, 6> key{category, -1, -1, -1, -1, -1};
        for (int i = 0; i < n; ++i) key[i + 1] = distinct[i];
        return key;
    };
    const int a = distinct[0];
    // Always a real rank: a rank has four cards, so five different cards make at least two groups.
    const int b = distinct[1];
    // The checks run from the strongest category down and the first match returns, so each later
    // one may assume that the stronger hands are gone. Straights put only their top into the key;
    // otherwise the ace of a wheel would count as high.
    if (straightTop >= 0 && flush)
        return {8 << 24 | straightTop << 20, {8, straightTop}};
    if (groups[0].first == 4)
        return {7 << 24 | a << 20 | 1 << b, order(7)};
    if (groups[0].first == 3 && groups[1].first == 2) {
        return {6 << 24 | a << 20 | b << 16, order(6)};
    }
    if (flush)
        return {5 << 24 | bits(0), order(5)};
    if (straightTop >= 0)
        return {4 << 24 | straightTop << 20, {4, straightTop}};
    if (groups[0].first == 3)
        return {3 << 24 | a << 20 | bits(1), order(3)};
    if (groups[0].first == 2 && groups[1].first == 2) {
        // K K 7 7 A gives 2 << 24 | 11 << 20 | 5 << 16 | 1 << 12; bits(2) leaves just the fifth
        // card.
        return {2 << 24 | a << 20 | b << 16 | bits(2), order(2)};
    }
    if (groups[0].first == 2)
        return {1 << 24 | a << 20 | bits(1), order(1)};
    // Category 0 adds nothing above the mask, so the value is the five rank bits alone.
    return {bits(0), order(0)};
}

// The best five of six or seven cards.
ReferenceHand referenceBest(const std::vector<int>& hand) {
    // The category -1 is below every real one, so the first candidate always replaces it.
    ReferenceHand best{-1, {-1, -1, -1, -1, -1, -1}};
    std::vector<bool> pick(hand.size(), false);
    // Five leading trues are the last arrangement in lexicographic order, so prev_permutation
    // visits every choice once before it returns false: 6 for six cards, 21 for seven. The hand
    // must have at least five cards, or this fill would run past the end.
    std::fill(pick.begin(), pick.begin() + 5, true);
    do {
        std::array<int, 5> five{};
        int n = 0;
        for (std::size_t i = 0; i < hand.size(); ++i) {
            if (pick[i])
                five[n++] = hand[i];
        }
        const ReferenceHand candidate = referenceFive(five);
        // Chosen by the key and not by the value, so the pick of the best five does not lean on
        // the encoding under test.
        if (candidate.order > best.order)
            best = candidate;
    } while (std::prev_permutation(pick.begin(), pick.end()));
    return best;
}

// Builds the suit masks and runs the evaluator. The calculator is static, so one instance serves
// all the tests here, and each call also checks that it remembers the value it has just returned.
int evaluate(const std::vector<int>& codes) {
    SuitMasks masks;
    for (int code : codes) masks.add(code);
    static OddsCalculator calculator;
    const int value =
        calculator.evaluateHand(masks.suit[0], masks.suit[1], masks.suit[2], masks.suit[3]);
    EXPECT_EQ(value, calculator.lastHandValue());
    return value;
}

int evaluate(const std::array<int, 5>& codes) {
    return evaluate(std::vector<int>(codes.begin(), codes.end()));
}

// Reduces a difference to -1, 0 or 1, so that value differences and key comparisons can be
// matched. Hand values stay below 1 << 28, so subtracting two of them cannot overflow an int.
int sign(long long x) {
    return (x > 0) - (x < 0);
}

// Each index starts one above the one before it, so every combination appears once, in ascending
// order. Besides the value itself, the test checks that consecutive hands rank the same way by
// value and by reference key.
TEST(HandEvaluator, EveryFiveCardHandMatchesTheReference) {
    const ReferenceHand* previous = nullptr;
    ReferenceHand last{};
    int previousValue = 0;
    long hands = 0;
    std::array<int, 5> h{};
    for (h[0] = 0; h[0] < 52; ++h[0]) {
        for (h[1] = h[0] + 1; h[1] < 52; ++h[1]) {
            for (h[2] = h[1] + 1; h[2] < 52; ++h[2]) {
                for (h[3] = h[2] + 1; h[3] < 52; ++h[3]) {
                    for (h[4] = h[3] + 1; h[4] < 52; ++h[4]) {
                        const ReferenceHand expected = referenceFive(h);
                        const int value = evaluate(h);
                        ++hands;
                        // The explicit test keeps the success path cheap over millions of hands,
                        // and FAIL leaves the test at the first mismatch.
                        if (value != expected.value) {
                            FAIL() << "hand " << h[0] << ' ' << h[1] << ' ' << h[2] << ' ' << h[3]
                                   << ' ' << h[4] << ": " << std::hex << value << " expected "
                                   << expected.value;
                        }
                        // Neighbours in enumeration order must compare as the reference does.
                        if (previous != nullptr && sign(value - previousValue) !=
                                                       sign((expected.order > previous->order) -
                                                            (expected.order < previous->order))) {
                            FAIL() << "order differs at hand " << h[0] << ' ' << h[1] << ' ' << h[2]
                                   << ' ' << h[3] << ' ' << h[4];
                        }
                        // Copied first, because expected ends with this iteration and the pointer
                        // must refer to something that outlives it. The null pointer only marks
                        // that the first hand has no neighbour.
                        last = expected;
                        previous = &last;
                        previousValue = value;
                    }
                }
            }
        }
    }
    // 52 choose 5, which proves that the loops skipped nothing.
    EXPECT_EQ(2598960, hands);
}

// Needs a size of at least 5 for referenceBest. The fixed seed repeats the same sequence of hands,
// so a reported hand number can be found again with the same standard library.
void checkRandomHands(int size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<int> deck(52);
    for (int i = 0; i < 52; ++i) deck[i] = i;
    std::vector<int> previousHand;
    ReferenceHand previous{};
    int previousValue = 0;
    for (int n = 0; n < kRandomHands; ++n) {
        // The deck is shuffled on from its last order, and taking its front gives cards that
        // cannot repeat.
        std::shuffle(deck.begin(), deck.end(), random);
        const std::vector<int> hand(deck.begin(), deck.begin() + size);
        const ReferenceHand expected = referenceBest(hand);
        const int value = evaluate(hand);
        ASSERT_EQ(expected.value, value) << "hand #" << n;
        if (n > 0) {
            ASSERT_EQ(sign((expected.order > previous.order) - (expected.order < previous.order)),
                      sign(value - previousValue))
                << "hand #" << n;
        }
        previous = expected;
        previousValue = value;
    }
}

TEST(HandEvaluator, RandomSixCardHandsMatchTheBestFive) {
    checkRandomHands(6, 6);
}
TEST(HandEvaluator, RandomSevenCardHandsMatchTheBestFive) {
    checkRandomHands(7, 7);
}

// The hand may have any number of cards, even none, so these cases reach inputs that the five-card
// reference cannot score.
struct SpecifiedValue {
    const char* name;
    std::vector<int> hand;
    int value;
};

// Named by its case in test names and messages.
void PrintTo(const SpecifiedValue& param, std::ostream* out) {
    *out << param.name;
}

class HandEvaluatorValues : public testing::TestWithParam<SpecifiedValue> {};

TEST_P(HandEvaluatorValues, GivesTheSpecifiedValue) {
    // Evaluated a second time only to show the result in hexadecimal, where category and ranks
    // fall on separate digits.
    EXPECT_EQ(GetParam().value, evaluate(GetParam().hand)) << std::hex << evaluate(GetParam().hand);
}

constexpr int bit(int rank) {
    return 1 << rank;
}

// Cards beyond the best five must not leak into the value. With A A K K 7 7 J the third pair loses
// to the jack as kicker, hence bit(9), and of two sets of three the lower one serves as the pair.
// The last argument turns each name into part of the test name, so names must be unique and free
// of blanks.
INSTANTIATE_TEST_SUITE_P(
    Edges, HandEvaluatorValues,
    testing::Values(
        SpecifiedValue{"Wheel", cards({"As", "2d", "3h", "4c", "5s", "9d", "Jc"}),
                       4 << 24 | 3 << 20},
        SpecifiedValue{"SixHigh", cards({"2d", "3h", "4c", "5s", "6d", "9d", "Jc"}),
                       4 << 24 | 4 << 20},
        SpecifiedValue{"RoyalFlush", cards({"Th", "Jh", "Qh", "Kh", "Ah"}), 8 << 24 | 12 << 20},
        SpecifiedValue{"SteelWheel", cards({"Ah", "2h", "3h", "4h", "5h", "Kd"}),
                       8 << 24 | 3 << 20},
        SpecifiedValue{"AcesWithKings", cards({"As", "Ad", "Kh", "Qc", "Js", "3d", "2c"}),
                       1 << 24 | 12 << 20 | bit(11) | bit(10) | bit(9)},
        SpecifiedValue{"ThreePairs", cards({"As", "Ad", "Kh", "Kc", "7s", "7d", "Jc"}),
                       2 << 24 | 12 << 20 | 11 << 16 | bit(9)},
        SpecifiedValue{"TwoSetsOfThree", cards({"9s", "9d", "9h", "6c", "6s", "6d", "Ac"}),
                       6 << 24 | 7 << 20 | 4 << 16},
        SpecifiedValue{"HigherPairFillsTheHouse", cards({"Js", "Jd", "Jh", "Ac", "As", "4d", "4c"}),
                       6 << 24 | 9 << 20 | 12 << 16},
        SpecifiedValue{"FourEights", cards({"8s", "8d", "8h", "8c", "As", "Kd", "4c"}),
                       7 << 24 | 6 << 20 | bit(12)},
        SpecifiedValue{"FourWithoutKicker", cards({"8s", "8d", "8h", "8c"}), 7 << 24 | 6 << 20},
        SpecifiedValue{"SixOfOneSuit", cards({"2s", "5s", "7s", "9s", "Js", "Ks", "Ad"}),
                       5 << 24 | bit(11) | bit(9) | bit(7) | bit(5) | bit(3)},
        SpecifiedValue{"AceKingAlone", cards({"As", "Ks"}), bit(12) | bit(11)},
        SpecifiedValue{"Empty", {}, 0},
        SpecifiedValue{"SameCardTwice", cards({"As", "As", "Kd", "7c", "5h", "3d"}),
                       bit(12) | bit(11) | bit(5) | bit(3) | bit(1)},
        SpecifiedValue{"TripsWithOneKicker", cards({"9s", "9d", "9h", "2c"}),
                       3 << 24 | 7 << 20 | bit(0)},
        SpecifiedValue{"TwoPairWithoutKicker", cards({"9s", "9d", "2h", "2c"}),
                       2 << 24 | 7 << 20 | 0 << 16},
        SpecifiedValue{"QuadsAndTrips", cards({"5s", "5d", "5h", "5c", "Ks", "Kd", "Kh"}),
                       7 << 24 | 3 << 20 | bit(11)}),
    [](const testing::TestParamInfo<SpecifiedValue>& info) { return info.param.name; });

// The ace counts low here: 4 << 24 | 4 << 20 against 4 << 24 | 3 << 20.
TEST(HandEvaluator, SixHighStraightBeatsTheWheel) {
    EXPECT_GT(evaluate(cards({"2d", "3h", "4c", "5s", "6d"})),
              evaluate(cards({"As", "2d", "3h", "4c", "5s"})));
}

}  // namespace
