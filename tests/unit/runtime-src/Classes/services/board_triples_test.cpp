// The lane evaluation of the four- and five-card games against the plain evaluator, and the
// showdowns of requests whose cards repeat, overlap or leave slots empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "OddsRequestBuilder.h"
#include "OddsTestRuntime.h"
#include "services/BoardTriples.h"
#include "services/HandEvaluator.h"
#include "services/HolePairLanes.h"

namespace {

#ifdef ODDS_TEST_SANITIZED
constexpr int kTripleStride = 17;  // every 17th triple
constexpr int kRandomRuns = 300;
#else
constexpr int kTripleStride = 1;
constexpr int kRandomRuns = 3000;
#endif

// The board slots of the ten triples.
constexpr int kTripleIndex[10][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}, {0, 1, 4},
                                     {0, 2, 4}, {0, 3, 4}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}};

// The hole slots of the ten pairs of the five-card game.
constexpr int kPairIndex[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                   {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};

SuitMasks masksOf(std::initializer_list<int> codes) {
    SuitMasks masks;
    for (int code : codes) masks.add(code);
    return masks;
}

// The best of the four-lane evaluation and, where the processor has AVX2, of the eight-lane
// one; both must agree.
int bestOfLanes(const BoardTriples& lanes, const HolePairLanes& pairs) {
    const int four = lanes.bestWithFourLanes(pairs);
    if (BoardTriples::hasEightLanes()) {
        EXPECT_EQ(four, lanes.bestWithEightLanes(pairs));
    }
    return four;
}

int plainValue(const SuitMasks& a, const SuitMasks& b) {
    const SuitMasks hand = a | b;
    return handValue(hand.suit[0], hand.suit[1], hand.suit[2], hand.suit[3]);
}

TEST(BoardTriples, EveryPairWithEveryTripleGivesThePlainValue) {
    // All ten triples are the same, so the best is that one hand's value.
    long hands = 0;
    int index = 0;
    BoardTriples lanes;
    for (int a = 0; a < 52; ++a) {
        for (int b = a + 1; b < 52; ++b) {
            for (int c = b + 1; c < 52; ++c, ++index) {
                if (index % kTripleStride != 0)
                    continue;
                const SuitMasks triple = masksOf({a, b, c});
                for (int t = 0; t < BoardTriples::kTriples; ++t) lanes.set(t, triple);
                for (int x = 0; x < 52; ++x) {
                    for (int y = x + 1; y < 52; ++y) {
                        if (x == a || x == b || x == c || y == a || y == b || y == c)
                            continue;
                        const SuitMasks pair = masksOf({x, y});
                        HolePairLanes pairs;
                        pairs.set(&pair, 1);
                        const int value = bestOfLanes(lanes, pairs);
                        ++hands;
                        if (value != plainValue(pair, triple)) {
                            FAIL() << "pair " << x << ' ' << y << " triple " << a << ' ' << b << ' '
                                   << c << ": " << std::hex << value << " expected "
                                   << plainValue(pair, triple);
                        }
                    }
                }
            }
        }
    }
    if (kTripleStride == 1) {
        EXPECT_EQ(22100L * 1176, hands);  // every triple, every pair of the other 49 cards
    }
}

TEST(BoardTriples, BestOfEveryPairWithEveryTripleIsTheBestPlainValue) {
    std::mt19937 random(11);
    std::vector<int> deck(52);
    for (int i = 0; i < 52; ++i) deck[i] = i;
    for (int run = 0; run < kRandomRuns * 10; ++run) {
        std::shuffle(deck.begin(), deck.end(), random);
        BoardTriples lanes;
        SuitMasks triples[10];
        for (int t = 0; t < 10; ++t) {
            const int* slots = kTripleIndex[t];
            triples[t] = masksOf({deck[slots[0]], deck[slots[1]], deck[slots[2]]});
            lanes.set(t, triples[t]);
        }
        // One to ten pairs from the next five cards, so that each lane meets its own hand.
        const int count = 1 + run % 10;
        SuitMasks pairs[10];
        int expected = 0;
        for (int p = 0; p < count; ++p) {
            pairs[p] = masksOf({deck[5 + kPairIndex[p][0]], deck[5 + kPairIndex[p][1]]});
            for (const SuitMasks& triple : triples) {
                expected = std::max(expected, plainValue(pairs[p], triple));
            }
        }
        HolePairLanes pairLanes;
        pairLanes.set(pairs, count);
        ASSERT_EQ(expected, bestOfLanes(lanes, pairLanes)) << "run " << run;
    }
}

// The showdown of a four- or five-card request worked out from its definition: each seat's
// best over its hole pairs and the board triples, with the plain evaluator; 100 for the best.
std::vector<int> expectedShowdown(const std::vector<int>& request, int holes) {
    const int players = request[69];
    std::vector<int> best(9, -1);
    for (int k = 0; k < players; ++k) {
        int seatBest = 0;
        for (int i = 0; i < holes; ++i) {
            for (int j = i + 1; j < holes; ++j) {
                for (const auto& slots : kTripleIndex) {
                    const SuitMasks pair = masksOf({request[5 * k + i], request[5 * k + j]});
                    const SuitMasks triple = masksOf(
                        {request[45 + slots[0]], request[45 + slots[1]], request[45 + slots[2]]});
                    seatBest = std::max(seatBest, plainValue(pair, triple));
                }
            }
        }
        best[request[70 + k]] = seatBest;
    }
    const int top = *std::max_element(best.begin(), best.end());
    std::vector<int> results(9, 0);
    for (int seat = 0; seat < 9; ++seat) results[seat] = best[seat] == top ? 100 : 0;
    return results;
}

TEST(BoardTriples, ShowdownsWithRepeatedMissingOrSharedCardsFollowTheDefinition) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> anyCard(-1, 51);  // -1: an empty slot
    for (int game : {odds_test::kFourCard, odds_test::kFiveCard}) {
        const int holes = game == odds_test::kFourCard ? 4 : 5;
        for (int run = 0; run < kRandomRuns; ++run) {
            SCOPED_TRACE(run);
            odds_test::OddsRequestBuilder request(game);
            const int players = 2 + run % 8;
            std::vector<int> seats = {0, 1, 2, 3, 4, 5, 6, 7, 8};
            std::shuffle(seats.begin(), seats.end(), random);
            // Mostly distinct cards from one deck, now and then any card at all.
            std::vector<int> deck(52);
            for (int i = 0; i < 52; ++i) deck[i] = i;
            std::shuffle(deck.begin(), deck.end(), random);
            const auto draw = [&](int i) { return random() % 8 == 0 ? anyCard(random) : deck[i]; };
            int next = 0;
            for (int k = 0; k < players; ++k) {
                std::vector<int> hand;
                for (int i = 0; i < holes; ++i) hand.push_back(draw(next++));
                request.player(seats[k], hand);
            }
            std::vector<int> board;
            for (int i = 0; i < 5; ++i) {
                const int code = draw(next++);
                board.push_back(code < 0 ? deck[51 - i] : code);  // the board stays complete
            }
            request.board(board);
            // Five different board codes make a showdown; repeated ones are drawn again.
            std::vector<int> sorted = board;
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
                continue;
            EXPECT_EQ(expectedShowdown(request.numbers(), holes),
                      odds_test::runRequest(request.numbers()).results);
        }
    }
}

}  // namespace
