// The simulation: deck, shuffle and deals, the two-hole-card games, showdowns, tallies of
// sampled deals, and the statistics of a known match-up.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <numeric>
#include <vector>

#include "OddsRequestBuilder.h"
#include "OddsTestRuntime.h"

namespace {

using odds_test::calculate;
using odds_test::card;
using odds_test::cards;
using odds_test::OddsRequestBuilder;
using odds_test::runRequest;
using odds_test::runtimeLog;

const std::vector<int> kNoResult(9, 0);

class OddsSimulation : public testing::Test {
protected:
    void SetUp() override { runtimeLog() = odds_test::RuntimeLog{}; }

    // Five-card game, nine players on seats 0..8 holding kLayout's first 45 cards in turn,
    // the board's first four cards known; 25, 31 and 45 are left, and each of them as the last
    // board card gives another seat the win (8, 6 and 7).
    static constexpr int kLayout[49] = {20, 23, 0,  16, 10, 39, 42, 8,  33, 5,  24, 28, 30,
                                        43, 49, 2,  15, 36, 35, 27, 50, 7,  40, 11, 44, 3,
                                        37, 51, 6,  26, 34, 22, 46, 18, 14, 9,  38, 48, 32,
                                        21, 13, 17, 12, 1,  4,  29, 47, 41, 19};
    static OddsRequestBuilder nineFiveCardPlayers() {
        OddsRequestBuilder request(odds_test::kFiveCard);
        for (int seat = 0; seat < 9; ++seat) {
            request.player(seat, std::vector<int>(kLayout + 5 * seat, kLayout + 5 * seat + 5));
        }
        return request.board(std::vector<int>(kLayout + 45, kLayout + 49));
    }
    // The showdown winner when `river` completes the board of nineFiveCardPlayers.
    static int winnerWithRiver(int river) {
        const auto results = runRequest(nineFiveCardPlayers().set(49, river).numbers()).results;
        EXPECT_EQ(100, std::accumulate(results.begin(), results.end(), 0)) << "one winner";
        return static_cast<int>(std::max_element(results.begin(), results.end()) - results.begin());
    }
    static double dealsAccounted(const OddsCalculator::Outcome& c) {
        return std::accumulate(c.winCount.begin(), c.winCount.end(), 0.0) +
               std::accumulate(c.equallyCount.begin(), c.equallyCount.end(), 0.0);
    }
};

TEST_F(OddsSimulation, FixedSeedGivesIdenticalCountsTwice) {
    const auto request = nineFiveCardPlayers().set(48, -1).deals(4000).numbers();
    const auto first = calculate(request);
    const auto second = calculate(request);
    EXPECT_EQ(first.winCount, second.winCount);
    EXPECT_EQ(first.equallyCount, second.equallyCount);
    EXPECT_EQ(first.deck, second.deck);
    EXPECT_EQ((std::vector<unsigned int>{1700000000u, 1700000000u}), runtimeLog().seeds);

    runtimeLog().clock += 1;
    const auto later = calculate(request);
    EXPECT_NE(first.deck, later.deck) << "another second, another seed";
}

TEST_F(OddsSimulation, SeedsOnceAndDrawsOncePerCardThenOncePerDealtCard) {
    // Hold'em heads-up, two board cards known: a deck of 46, three cards per deal.
    const auto request = OddsRequestBuilder(odds_test::kHoldem)
                             .player(0, cards({"As", "Ah"}))
                             .player(1, cards({"Kd", "Kc"}))
                             .board(cards({"2c", "7d"}))
                             .deals(3500)
                             .numbers();
    const auto outcome = calculate(request);
    EXPECT_EQ(46u, outcome.deck.size());
    EXPECT_EQ((std::vector<unsigned int>{1700000000u}), runtimeLog().seeds);
    EXPECT_EQ(46 + 3500 * 3, runtimeLog().draws);
}

TEST_F(OddsSimulation, ShowdownNeitherSeedsNorDraws) {
    runRequest(nineFiveCardPlayers().set(49, 25).numbers());
    EXPECT_TRUE(runtimeLog().seeds.empty());
    EXPECT_EQ(0, runtimeLog().draws);
}

TEST_F(OddsSimulation, TwoCardDeckAlternatesItsCardsWhateverTheDraws) {
    // 45 out of play leaves 25 and 31. The shuffle puts 31 first; each deal takes position 0
    // (the last position is never drawn) and moves it to the end, so 31 and 25 take turns.
    const int winner25 = winnerWithRiver(25);
    const int winner31 = winnerWithRiver(31);
    ASSERT_NE(winner25, winner31);
    const auto c = calculate(nineFiveCardPlayers().removed({45}, true).deals(3001).numbers());
    ASSERT_FALSE(c.refused);
    std::array<int, 9> expected{};
    expected[winner31] = 1501;
    expected[winner25] = 1500;
    EXPECT_EQ(expected, c.winCount);
    EXPECT_DOUBLE_EQ(0.0, std::accumulate(c.equallyCount.begin(), c.equallyCount.end(), 0.0));
}

TEST_F(OddsSimulation, DrawsPickDeckPositionsInTheOrderGiven) {
    // Every draw is 1. Deck 25 31 45; the shuffle makes it 31 45 25; each deal takes
    // position 1 % 2 = 1 and swaps it with the last: 45, 25, 45, 25, ... and never 31.
    runtimeLog().script = {1};
    const int winner25 = winnerWithRiver(25);
    const int winner45 = winnerWithRiver(45);
    ASSERT_NE(winner25, winner45);
    ASSERT_NE(winnerWithRiver(31), winner45);
    const auto outcome = calculate(nineFiveCardPlayers().deals(3000).numbers());
    std::array<int, 9> expected{};
    expected[winner25] = 1500;
    expected[winner45] = 1500;
    EXPECT_EQ(expected, outcome.winCount);
}

TEST_F(OddsSimulation, DeckTooSmallForTheDealIsRefusedBeforeAnyDraw) {
    // One card left for one missing board card: the shuffle would divide by zero.
    auto oneCard = runRequest(nineFiveCardPlayers().removed({31, 45}, true).numbers());
    EXPECT_EQ(kNoResult, oneCard.results);
    EXPECT_EQ(0, runtimeLog().draws);
    EXPECT_EQ(std::string::npos, oneCard.lines.find("win = "));
    // No board card and four cards left for five.
    auto request = nineFiveCardPlayers().board({-1, -1, -1, -1}).removed({25, 31, 45}, true);
    EXPECT_EQ(kNoResult, runRequest(request.numbers()).results);
    // Six cards for five is enough.
    request.removed({25}, true);
    EXPECT_NE(kNoResult, runRequest(request.numbers()).results);
}

TEST_F(OddsSimulation, RequestWithoutAnyKnownCardIsRefused) {
    const auto request =
        OddsRequestBuilder(odds_test::kHoldem).player(0, {-1, 52}).player(1, {}).numbers();
    EXPECT_EQ(kNoResult, runRequest(request).results);
    EXPECT_EQ(0, runtimeLog().draws);
}

TEST_F(OddsSimulation, RemovedCardsLeaveTheDeckOnlyWithTheFlag) {
    // Trip aces against four spades with a gutshot to the royal flush: the ten outs below
    // are every river that beats the aces.
    const std::vector<int> outs =
        cards({"3s", "4s", "5s", "6s", "8s", "9s", "Ts", "Tc", "Td", "Th"});
    auto request = OddsRequestBuilder(odds_test::kHoldem)
                       .player(0, cards({"Ah", "Ad"}))
                       .player(1, cards({"Qs", "Js"}))
                       .board(cards({"As", "Ks", "7d", "2c"}));
    const auto kept = calculate(request.removed(outs, false).numbers());
    EXPECT_EQ(44u, kept.deck.size());
    EXPECT_GT(kept.winCount[1], 0);

    const auto leaving = calculate(request.removed(outs, true).numbers());
    EXPECT_EQ(34u, leaving.deck.size());
    for (int out : outs) {
        EXPECT_EQ(leaving.deck.end(), std::find(leaving.deck.begin(), leaving.deck.end(), out));
    }
    EXPECT_EQ((std::vector<int>{100, 0, 0, 0, 0, 0, 0, 0, 0}), leaving.results);

    // Only the first `_needremoveCount` slots count.
    const auto firstFive = calculate(request.removed(outs, true).set(65, 5).numbers());
    EXPECT_EQ(39u, firstFive.deck.size());
    EXPECT_GT(firstFive.winCount[1], 0);
}

TEST_F(OddsSimulation, TiedDealsAreSharedAndALaterBetterHandTakesThemAll) {
    // Four deuces on the board: every player's kicker is its four.
    auto request = OddsRequestBuilder(odds_test::kHoldem)
                       .player(0, cards({"3c", "4d"}))
                       .player(1, cards({"3d", "4h"}))
                       .board(cards({"2c", "2d", "2h", "2s"}));
    request.player(2, cards({"3h", "4s"}));
    const auto shared = calculate(request.numbers());
    for (int seat = 0; seat < 3; ++seat) {
        EXPECT_EQ(0, shared.winCount[seat]);
        EXPECT_NEAR(1000.0, shared.equallyCount[seat], 1e-6);
    }
    EXPECT_EQ((std::vector<int>{33, 33, 33, 0, 0, 0, 0, 0, 0}), shared.results);

    // The first two tie, the third, with the only ace left, beats them in every deal.
    request.player(2, cards({"Ac", "Kd"}));
    request.set(69, 3).set(72, 2).set(10, card("Ac")).set(11, card("Kd"));
    request.removed(cards({"Ad", "Ah", "As"}), true);
    const auto beaten = calculate(request.numbers());
    EXPECT_EQ((std::array<int, 9>{0, 0, 3000, 0, 0, 0, 0, 0, 0}), beaten.winCount);
    EXPECT_EQ((std::array<double, 9>{}), beaten.equallyCount);
}

// --- known board cards in any slot ---

// Three players and three known board cards, the board's queen, seven and ace standing in the
// board slots `slots`; the ace gives seat 0 a set in both two-hole-card games.
OddsRequestBuilder threePlayersWithBoardIn(int game, const std::vector<int>& slots) {
    const bool holdem = game == odds_test::kHoldem;
    const bool five = game == odds_test::kFiveCard;
    OddsRequestBuilder request(game);
    request.player(0, holdem ? cards({"As", "Ad"})
                      : five ? cards({"As", "Ad", "7c", "8c", "9s"})
                             : cards({"As", "Ad", "7c", "8c"}));
    request.player(4, holdem ? cards({"Ks", "Kd"})
                      : five ? cards({"Ks", "Kd", "9h", "Th", "Jc"})
                             : cards({"Ks", "Kd", "9h", "Th"}));
    request.player(7, holdem ? cards({"2h", "3h"})
                      : five ? cards({"2h", "3h", "4d", "5d", "6s"})
                             : cards({"2h", "3h", "4d", "5d"}));
    const std::vector<int> known = cards({"Qh", "7h", "Ac"});
    for (std::size_t i = 0; i < slots.size(); ++i) request.set(45 + slots[i], known[i]);
    return request;
}

// Per seat, its exact equity in percent (wins, and shares of ties): every pair of the cards
// nobody holds put into the two empty board slots, each board scored as a showdown.
std::array<double, 9> exactEquities(const std::vector<int>& request) {
    std::vector<int> empty;
    std::vector<bool> known(52, false);
    for (int slot = 0; slot < 5; ++slot) {
        const int code = request[45 + slot];
        if (code < 0 || code > 51)
            empty.push_back(45 + slot);
        else
            known[code] = true;
    }
    for (int i = 0; i < 45; ++i) {
        if (request[i] >= 0 && request[i] <= 51)
            known[request[i]] = true;
    }
    EXPECT_EQ(2u, empty.size());
    std::array<double, 9> shares{};
    int boards = 0;
    std::vector<int> board = request;
    for (int first = 0; first < 52; ++first) {
        for (int second = first + 1; second < 52; ++second) {
            if (known[first] || known[second])
                continue;
            board[empty[0]] = first;
            board[empty[1]] = second;
            const auto showdown = calculate(board);
            const int winners =
                std::accumulate(showdown.winCount.begin(), showdown.winCount.end(), 0);
            for (int seat = 0; seat < 9; ++seat)
                shares[seat] += showdown.winCount[seat] / 1.0 / winners;
            ++boards;
        }
    }
    for (double& share : shares) share = share * 100.0 / boards;
    return shares;
}

struct BoardPlacement {
    const char* name;  // counts the slots from 1, as a player does
    int game;
    std::vector<int> slots;  // where the three known board cards stand, from 0
};

void PrintTo(const BoardPlacement& param, std::ostream* out) {
    *out << param.name;
}

class KnownBoardCardsInAnySlot : public testing::TestWithParam<BoardPlacement> {
protected:
    void SetUp() override { runtimeLog() = odds_test::RuntimeLog{}; }
};

TEST_P(KnownBoardCardsInAnySlot, CountAsTheSameCardsAtTheFront) {
    const BoardPlacement& placement = GetParam();
    const auto front = calculate(threePlayersWithBoardIn(placement.game, {0, 1, 2}).numbers());
    const auto placed =
        calculate(threePlayersWithBoardIn(placement.game, placement.slots).numbers());
    ASSERT_FALSE(placed.refused);
    EXPECT_EQ(front.winCount, placed.winCount);
    EXPECT_EQ(front.equallyCount, placed.equallyCount);
    EXPECT_EQ(front.results, placed.results);
}

TEST_P(KnownBoardCardsInAnySlot, AgreeWithExactEnumeration) {
    const BoardPlacement& placement = GetParam();
    const auto request = threePlayersWithBoardIn(placement.game, placement.slots).deals(10000);
    const auto exact = exactEquities(request.numbers());
    // One standard error of 10000 deals is at most 0.5 points; 3 points are six of them.
    for (std::time_t clock : {1, 1700000000}) {
        SCOPED_TRACE(clock);
        runtimeLog().clock = clock;
        const auto sampled = calculate(request.numbers());
        for (int seat : {0, 4, 7}) EXPECT_NEAR(exact[seat], sampled.results[seat], 3.0) << seat;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Games, KnownBoardCardsInAnySlot,
    testing::Values(BoardPlacement{"FourCardSlots135", odds_test::kFourCard, {0, 2, 4}},
                    BoardPlacement{"FourCardSlots345", odds_test::kFourCard, {2, 3, 4}},
                    BoardPlacement{"FourCardSlots124", odds_test::kFourCard, {0, 1, 3}},
                    BoardPlacement{"FiveCardSlots135", odds_test::kFiveCard, {0, 2, 4}},
                    BoardPlacement{"FiveCardSlots345", odds_test::kFiveCard, {2, 3, 4}},
                    BoardPlacement{"FiveCardSlots124", odds_test::kFiveCard, {0, 1, 3}},
                    BoardPlacement{"HoldemSlots135", odds_test::kHoldem, {0, 2, 4}},
                    BoardPlacement{"HoldemSlots345", odds_test::kHoldem, {2, 3, 4}}),
    [](const testing::TestParamInfo<BoardPlacement>& info) { return info.param.name; });

TEST_F(OddsSimulation, AcesAgainstKingsPreflopWinNearEightyTwoPercent) {
    const auto request = OddsRequestBuilder(odds_test::kHoldem)
                             .player(0, cards({"As", "Ah"}))
                             .player(1, cards({"Kd", "Kc"}))
                             .deals(10000)
                             .numbers();
    // Exact figures, from every board: aces 81.07 %, kings 18.55 %, ties 0.38 %. One standard
    // error of 10000 deals is 0.4 points; each of several seeds must fall within four of them.
    for (std::time_t clock : {1, 1000, 1700000000, 2000000000}) {
        SCOPED_TRACE(clock);
        runtimeLog().clock = clock;
        const auto c = calculate(request);
        EXPECT_NEAR(81.07, c.winCount[0] / 100.0, 1.6);
        EXPECT_NEAR(18.55, c.winCount[1] / 100.0, 1.6);
        EXPECT_NEAR(0.38, (c.equallyCount[0] + c.equallyCount[1]) / 100.0, 0.3);
        EXPECT_NEAR(81, c.results[0], 2);
        EXPECT_NEAR(19, c.results[1], 2);
    }
}

TEST_F(OddsSimulation, ManyPlayersInEveryGameAccountForEveryDeal) {
    for (int game : {odds_test::kHoldem, odds_test::kFourCard, odds_test::kFiveCard}) {
        SCOPED_TRACE(game);
        const int holes = game == odds_test::kHoldem ? 2 : game == odds_test::kFourCard ? 4 : 5;
        OddsRequestBuilder request(game);
        for (int k = 0; k < 9; ++k) {
            std::vector<int> hand;
            for (int i = 0; i < holes; ++i) hand.push_back(51 - (k * holes + i));
            request.player(8 - k, hand);
        }
        const auto outcome = calculate(request.numbers());
        EXPECT_FALSE(outcome.refused);
        EXPECT_DOUBLE_EQ(3000.0, dealsAccounted(outcome));
        const auto results = outcome.results;
        EXPECT_NEAR(100, std::accumulate(results.begin(), results.end(), 0), 9);
    }
}

// --- the two-hole-card games ---

struct SeatCase {
    const char* name;
    int type;
    std::vector<int> holes;
    std::vector<int> board;
    int value;
};

// Named by its case in test names and messages.
void PrintTo(const SeatCase& param, std::ostream* out) {
    *out << param.name;
}

class OddsSeatHand : public testing::TestWithParam<SeatCase> {};

TEST_P(OddsSeatHand, UsesExactlyTwoHoleCardsAndThreeBoardCards) {
    const SeatCase& seat = GetParam();
    // The seat on 5 shows down against seat 0, which holds the lowest cards left.
    const auto held = [&](int code) {
        return std::count(seat.holes.begin(), seat.holes.end(), code) +
                   std::count(seat.board.begin(), seat.board.end(), code) >
               0;
    };
    std::vector<int> opponent;
    for (int code = 0; opponent.size() < seat.holes.size(); ++code) {
        if (!held(code))
            opponent.push_back(code);
    }
    const auto showdown = calculate(OddsRequestBuilder(seat.type)
                                        .player(5, seat.holes)
                                        .player(0, opponent)
                                        .board(seat.board)
                                        .numbers());
    ASSERT_FALSE(showdown.refused);
    EXPECT_EQ(seat.value, showdown.showdownValue[5]) << std::hex << showdown.showdownValue[5];
    for (int empty : {1, 2, 3, 4, 6, 7, 8}) EXPECT_EQ(0, showdown.showdownValue[empty]) << empty;
}

constexpr int bit(int rank) {
    return 1 << rank;
}

INSTANTIATE_TEST_SUITE_P(
    Games, OddsSeatHand,
    testing::Values(
        // Four hearts in the hand and two on the board make no flush.
        SeatCase{"FourCardNoFlushFromThreeHoleCards", odds_test::kFourCard,
                 cards({"Ah", "Kh", "Qh", "Jh"}), cards({"2h", "3h", "7c", "8d", "9s"}),
                 bit(12) | bit(11) | bit(7) | bit(6) | bit(5)},
        SeatCase{"FourCardFlushFromTwoAndThree", odds_test::kFourCard,
                 cards({"Ah", "Kh", "Qc", "Jd"}), cards({"2h", "3h", "7h", "8d", "9s"}),
                 5 << 24 | bit(12) | bit(11) | bit(5) | bit(1) | bit(0)},
        // Four aces in the hand are a pair: two hole cards only.
        SeatCase{"FiveCardFourAcesAreAPair", odds_test::kFiveCard,
                 cards({"As", "Ad", "Ah", "Ac", "Kd"}), cards({"2c", "3d", "7h", "8s", "9c"}),
                 1 << 24 | 12 << 20 | bit(7) | bit(6) | bit(5)},
        // A board with four of a kind lends only three of them.
        SeatCase{"FiveCardBoardQuadsLendThree", odds_test::kFiveCard,
                 cards({"3s", "4d", "6h", "9c", "Kd"}), cards({"8c", "8d", "8h", "8s", "2c"}),
                 3 << 24 | 6 << 20 | bit(11) | bit(7)}),
    [](const testing::TestParamInfo<SeatCase>& info) { return info.param.name; });

TEST_F(OddsSimulation, FourCardShowdownFollowsTheTwoHoleCardRule) {
    // Seat 0's four hearts make nothing with the board's two; seat 1's deuces make trips.
    const auto run = runRequest(OddsRequestBuilder(odds_test::kFourCard)
                                    .player(0, cards({"Ah", "Kh", "Qh", "Jh"}))
                                    .player(1, cards({"2c", "2d", "5c", "6c"}))
                                    .board(cards({"2h", "3h", "7c", "8d", "9s"}))
                                    .numbers());
    EXPECT_EQ((std::vector<int>{0, 100, 0, 0, 0, 0, 0, 0, 0}), run.results);
}

}  // namespace
