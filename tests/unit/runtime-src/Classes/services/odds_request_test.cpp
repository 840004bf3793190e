// The request of 80 numbers: how it is read, checked and printed, and how counts become the
// nine whole-percent results.
#include <gtest/gtest.h>

#include <ostream>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "OddsRequestBuilder.h"
#include "OddsTestRuntime.h"

namespace {

using odds_test::card;
using odds_test::cards;
using odds_test::OddsRequestBuilder;
using odds_test::runRequest;

// Builds requests for the odds calculator, mostly by changing one valid heads-up Hold'em request,
// and compares what comes back. runRequest gives the printed report and the nine seat results,
// while calculate gives the outcome with its counts, deck and settings before they are reduced to
// percentages. Both work on a runtime log that is shared between runs and counts the random draws,
// so it has to be reset before a test relies on it. Requests with a complete board are decided
// without a draw, which makes their reports comparable between runs.
const std::vector<int> kNoResult(9, 0);
// Kept as byte escapes so that the comparison does not depend on the encoding of this source file.
const std::string kPercent = "\xB0\xD9\xB7\xD6\xD6\xAE";  // the GBK bytes of the result lines

class OddsRequest : public testing::Test {
protected:
    // The log outlives a test. Without this reset, draws left by an earlier test would break the
    // check that a refused request draws nothing.
    void SetUp() override { odds_test::runtimeLog() = odds_test::RuntimeLog{}; }

    // Aces against kings, seats 0 and 4.
    static OddsRequestBuilder acesAgainstKings() {
        // Each player() call fills the next block of five hole-card slots: the aces take slots 0
        // and 1, the kings 5 and 6. Their seats go to slots 70 and 71 in the same order, and later
        // tests overwrite those slots by number, so the order of the two calls matters.
        OddsRequestBuilder request(odds_test::kHoldem);
        request.player(0, cards({"As", "Ah"})).player(4, cards({"Kd", "Kc"}));
        return request;
    }
    // Gives neither hand a straight, a flush or a second pair of its own, so the aces win whenever
    // this board is used.
    static std::vector<int> completeBoard() { return cards({"2c", "7d", "9h", "Js", "3c"}); }
};

// The report lists all 15 removal slots even when none is used: the card, two blanks, then the
// slot's index. An empty slot shows -1.
std::string removeLines() {
    std::string lines;
    for (int i = 0; i < 15; ++i) lines += "_needRemoveCard = -1  " + std::to_string(i) + "\n";
    return lines;
}

// A card's code is 13 times its suit (clubs 0, diamonds 1, hearts 2, spades 3) plus its rank,
// counted from 0 for the deuce: Ah is 2 * 13 + 12 = 38 and 7d is 13 + 5 = 18. The deal number
// still prints its default of 3000, but a complete board is decided once, hence a win count of 1.
TEST_F(OddsRequest, ShowdownPrintsEveryFieldAndTheResultsByteForByte) {
    const auto run = runRequest(acesAgainstKings().board(completeBoard()).numbers());
    const std::string expected =
        "_type 0\n"
        "_allinPeople = 2 \n"
        "_handCount = 2 \n"
        "handCard 51 \n handCard 38 \n handCard 24 \n handCard 11 \n "
        "_publicCard 0 \n _publicCard 18 \n _publicCard 33 \n _publicCard 48 \n "
        "_publicCard 1 \n "
        "_publicCardCount 5 \n "
        "_handCardIndexArray 0 4 0 0 0 0 0 0 0\n" +
        removeLines() +
        "_needremoveCount = 0 \n"
        "_needFaDuoCi = false \n"
        "_dealNum 3000\n"
        "win = " +
        kPercent + " 100  equally = " + kPercent +
        " 0\n"
        "wincount = 1 equallycount = 0.00\n"
        "win = " +
        kPercent + " 0  equally = " + kPercent +
        " 0\n"
        "wincount = 0 equallycount = 0.00\n";
    EXPECT_EQ(expected, run.lines);
    EXPECT_EQ((std::vector<int>{100, 0, 0, 0, 0, 0, 0, 0, 0}), run.results);
}

// The full board matters here: nothing is drawn, so the standard runtime and the test runtime must
// agree although their clocks and random numbers may differ.
TEST_F(OddsRequest, StandardRuntimePrintsTheLinesToStandardOutput) {
    const std::vector<int> request = acesAgainstKings().board(completeBoard()).numbers();
    testing::internal::CaptureStdout();
    const std::vector<int> results = OddsCalculator::getOddsArray(request);
    // The capture has to end before runRequest is called, or output of the second run could end up
    // in the first text.
    const std::string printed = testing::internal::GetCapturedStdout();
    const auto captured = runRequest(request);
    EXPECT_EQ(captured.lines, printed);
    EXPECT_EQ(captured.results, results);
}

// A tie at showdown is counted as a full win for each tied seat and not as a share, so the results
// add up to 200 and equallycount stays 0. Sampled deals are different: there a tie is split into
// shares.
TEST_F(OddsRequest, ShowdownTieGivesEveryTiedSeatOneHundred) {
    // Both play the board's straight.
    const auto run = runRequest(OddsRequestBuilder(odds_test::kHoldem)
                                    .player(2, cards({"2c", "3d"}))
                                    .player(7, cards({"2h", "3s"}))
                                    .board(cards({"Ts", "Jd", "Qh", "Kc", "Ad"}))
                                    .numbers());
    EXPECT_EQ((std::vector<int>{0, 0, 100, 0, 0, 0, 0, 100, 0}), run.results);
    EXPECT_NE(std::string::npos, run.lines.find("wincount = 1 equallycount = 0.00\n"));
}

TEST_F(OddsRequest, SampledHeadsUpGivesWinPlusTiePercentOnTheTwoSeats) {
    const auto c = odds_test::calculate(acesAgainstKings().deals(5000).numbers());
    ASSERT_FALSE(c.refused);
    EXPECT_EQ(5000, c.dealNum);
    // Every deal is either won by one seat or shared.
    EXPECT_DOUBLE_EQ(5000.0, c.winCount[0] + c.winCount[4] + c.equallyCount[0] + c.equallyCount[4]);
    const std::vector<int>& results = c.results;
    for (int seat : {1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ(0, results[seat]) << seat;
    EXPECT_EQ(c.winPercent[0] + c.equallyPercent[0], results[0]);
    EXPECT_EQ(c.winPercent[4] + c.equallyPercent[4], results[4]);
    // Dividing by 5000.0 keeps the fraction: 4060 wins give 81.2 and then 81, where an integer
    // division would give 0.
    EXPECT_EQ(static_cast<int>(std::round(c.winCount[0] / 5000.0 * 100)), c.winPercent[0]);
    // Wins and tie shares are turned into percentages each on its own.
    for (int seat : {0, 4}) {
        EXPECT_EQ(OddsCalculator::wholePercent(c.winCount[seat], 5000), c.winPercent[seat]);
        EXPECT_EQ(OddsCalculator::wholePercent(c.equallyCount[seat], 5000), c.equallyPercent[seat]);
    }
    // Separate rounding can lose or gain a point: wins of 81.4 and 18.2 percent with tie shares of
    // 0.2 each give 81 + 18 + 0 + 0 = 99.
    EXPECT_NEAR(100, results[0] + results[4], 1);
}

// One way to spoil a valid request. The change is applied to acesAgainstKings, so whatever it
// leaves alone is known to pass the checks.
struct Refusal {
    const char* name;
    std::function<void(OddsRequestBuilder&)> change;
    // The exact end of the report, including the blank before the line break.
    const char* line;
};

// Named by its case in test names and messages.
void PrintTo(const Refusal& param, std::ostream* out) {
    *out << param.name;
}

// Takes the log reset and the valid starting request from OddsRequest, and the case from the
// parameter interface.
class OddsRequestRefusal : public OddsRequest, public testing::WithParamInterface<Refusal> {};

// The fields are printed before the checks fail, so only the end of the report is compared with
// the expected line.
TEST_P(OddsRequestRefusal, PrintsTheFailedCheckAndGivesNineZeros) {
    OddsRequestBuilder request = acesAgainstKings();
    GetParam().change(request);
    const auto run = runRequest(request.numbers());
    EXPECT_EQ(kNoResult, run.results);
    const std::string line = GetParam().line;
    // Stops the test when the report is shorter than the line; the unsigned subtraction below
    // would otherwise wrap round and make substr throw.
    ASSERT_GE(run.lines.size(), line.size());
    EXPECT_EQ(line, run.lines.substr(run.lines.size() - line.size())) << run.lines;
    EXPECT_EQ(run.lines.find("dataError"), run.lines.rfind("dataError")) << "one failure only";
    EXPECT_EQ(std::string::npos, run.lines.find("win = ")) << "no result lines";
    EXPECT_EQ(0, odds_test::runtimeLog().draws) << "no deal";
}

// The limits are tested from just outside: types 3 and -1, player counts 1 and 10, removal counts
// 16 and -1. TypeBeforePlayers spoils two fields and expects only the type line, which fixes the
// order of those checks. A seat outside 0 to 8 is read as seat 0, so seats 9 and -1 collide with
// each other, and seat 12 collides with a player already on seat 0. The case names become test
// names and must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Checks, OddsRequestRefusal,
    testing::Values(
        Refusal{"TypeThree", [](OddsRequestBuilder& r) { r.set(67, 3); }, "_type dataError \n"},
        Refusal{"TypeNegative", [](OddsRequestBuilder& r) { r.set(67, -1); }, "_type dataError \n"},
        Refusal{"TypeBeforePlayers", [](OddsRequestBuilder& r) { r.set(67, 3).set(69, 1); },
                "_type dataError \n"},
        Refusal{"OnePlayer", [](OddsRequestBuilder& r) { r.set(69, 1); },
                "_allinPeople dataError \n"},
        Refusal{"TenPlayers", [](OddsRequestBuilder& r) { r.set(69, 10); },
                "_allinPeople dataError \n"},
        Refusal{"SixteenRemoved", [](OddsRequestBuilder& r) { r.set(65, 16); },
                "_needremoveCount dataError \n"},
        Refusal{"NegativeRemoved", [](OddsRequestBuilder& r) { r.set(65, -1); },
                "_needremoveCount dataError \n"},
        Refusal{"TwoPlayersOnOneSeat", [](OddsRequestBuilder& r) { r.set(71, 0); },
                "_handCardIndexArray dataError \n"},
        Refusal{"TwoSeatsOutOfRange", [](OddsRequestBuilder& r) { r.set(70, 9).set(71, -1); },
                "_handCardIndexArray dataError \n"},
        Refusal{"OneSeatOutOfRangeMeetsSeatZero",
                [](OddsRequestBuilder& r) { r.set(70, 0).set(71, 12); },
                "_handCardIndexArray dataError \n"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// With no numbers at all, each field reads as zero. Type 0 is Hold'em and passes, so the player
// count of 0 is what stops the request.
TEST_F(OddsRequest, EmptyRequestIsRefusedForItsPlayerCount) {
    const auto run = runRequest({});
    EXPECT_EQ(kNoResult, run.results);
    EXPECT_NE(std::string::npos, run.lines.find("_allinPeople = 0 \n"));
    EXPECT_NE(std::string::npos, run.lines.find("_allinPeople dataError \n"));
}

TEST_F(OddsRequest, ShortRequestReadsTheMissingNumbersAsZero) {
    std::vector<int> request = acesAgainstKings().numbers();
    // Keeps slots 0 to 68, which also drops the seats and the deal number behind the player count.
    request.resize(69);  // the player count is missing
    const auto run = runRequest(request);
    EXPECT_EQ(kNoResult, run.results);
    EXPECT_NE(std::string::npos, run.lines.find("_allinPeople dataError \n"));
}

TEST_F(OddsRequest, NumbersBeyondTheEightiethAreIgnored) {
    std::vector<int> request = acesAgainstKings().board(completeBoard()).numbers();
    const auto plain = runRequest(request);
    // Appends twenty sevens, a value that would be a valid card or seat if it were read.
    request.resize(100, 7);
    const auto longer = runRequest(request);
    EXPECT_EQ(plain.lines, longer.lines);
    EXPECT_EQ(plain.results, longer.results);
}

// The range is 3000 to 10000 with both ends included. A number outside it is replaced by 3000, not
// moved to the nearest limit: 10001 gives 3000 and not 10000.
TEST_F(OddsRequest, DealCountOutsideItsRangeKeepsTheDefault) {
    const std::pair<int, int> cases[] = {{2999, 3000},   {10001, 3000}, {3000, 3000},
                                         {10000, 10000}, {-5, 3000},    {4321, 4321}};
    for (const auto& [asked, dealt] : cases) {
        SCOPED_TRACE(asked);
        const auto c = odds_test::calculate(acesAgainstKings().deals(asked).numbers());
        EXPECT_EQ(dealt, c.dealNum);
        // Shows that this many deals were really played, not just stored in dealNum.
        EXPECT_DOUBLE_EQ(dealt,
                         c.winCount[0] + c.winCount[4] + c.equallyCount[0] + c.equallyCount[4]);
    }
    EXPECT_NE(std::string::npos,
              runRequest(acesAgainstKings().deals(2999).numbers()).lines.find("_dealNum 3000\n"));
}

// The flag is compared with 1 and not tested for being nonzero, so 2 and -1 leave it off.
TEST_F(OddsRequest, OnlyOneSetsTheRemoveFlag) {
    for (int flag : {0, 1, 2, -1}) {
        EXPECT_EQ(flag == 1,
                  odds_test::calculate(acesAgainstKings().set(66, flag).numbers()).removedLeaveDeck)
            << flag;
    }
    EXPECT_NE(
        std::string::npos,
        runRequest(acesAgainstKings().set(66, 2).numbers()).lines.find("_needFaDuoCi = false \n"));
    EXPECT_NE(
        std::string::npos,
        runRequest(acesAgainstKings().set(66, 1).numbers()).lines.find("_needFaDuoCi = true \n"));
}

TEST_F(OddsRequest, SeatOutOfRangeLeavesSeatZero) {
    for (int seat : {9, -1, 100}) {
        SCOPED_TRACE(seat);
        // The aces move to seat 3 first. On seat 0 they would collide with the kings, whose
        // invalid seat falls back to 0, and the request would be refused.
        auto request = acesAgainstKings().set(70, 3).set(71, seat).board(completeBoard());
        const auto run = runRequest(request.numbers());
        EXPECT_NE(std::string::npos, run.lines.find("_handCardIndexArray 3 0 0 0 0 0 0 0 0\n"));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 100, 0, 0, 0, 0, 0}), run.results);
    }
}

// Hold'em reads two slots of each five-slot block, and only as many blocks as there are players.
// Stray cards in other slots must neither show up in a hand nor leave the deck.
TEST_F(OddsRequest, ReadsOnlyTheHoleSlotsOfItsPlayersAndGame) {
    OddsRequestBuilder request = acesAgainstKings();
    request.set(2, card("2d")).set(4, card("3d"));    // Hold'em: slots 2..4 are not read
    request.set(10, card("4d")).set(40, card("5d"));  // blocks 2 and 8: no such players
    request.set(72, 5);
    const auto c = odds_test::calculate(request.numbers());
    for (int slot = 0; slot < 45; ++slot) {
        // The first two slots of blocks 0 and 1; the other 41 must hold -1.
        const bool held = slot == 0 || slot == 1 || slot == 5 || slot == 6;
        EXPECT_EQ(held ? request.numbers()[slot] : -1, c.handCard[slot]) << slot;
    }
    // The deck holds every card but the four held ones.
    EXPECT_EQ(48u, c.deck.size());
}

TEST_F(OddsRequest, InvalidCardValuesReadAsNoCard) {
    OddsRequestBuilder request = acesAgainstKings();
    // Valid codes run from 0 to 51, so 52 is the first one too high. Of the five board values only
    // 2c and 9h remain, which gives the count of 2.
    request.set(1, 52).board({card("2c"), -1, 60, card("9h"), -7});
    request.removed({card("5s"), 52, -3}, true);
    const auto run = runRequest(request.numbers());
    EXPECT_EQ(std::string::npos, run.lines.find("handCard 52"));
    EXPECT_NE(std::string::npos, run.lines.find("_publicCardCount 2 \n "));
    // Invalid entries keep their slots as -1 and the valid one is not moved, while the removal
    // count stays at the 3 that was asked for.
    EXPECT_NE(std::string::npos, run.lines.find("_needRemoveCard = 42  0\n"
                                                "_needRemoveCard = -1  1\n"
                                                "_needRemoveCard = -1  2\n"));
    EXPECT_NE(std::string::npos, run.lines.find("_needremoveCount = 3 \n"));
}

TEST(OddsRequestResults, EachPercentageIsRoundedOnItsOwn) {
    // 49.5 and 0.5 percent, rounded apart: 50 + 1, where the sum of the counts gives 50.
    EXPECT_EQ(50, OddsCalculator::wholePercent(1485, 3000));
    EXPECT_EQ(1, OddsCalculator::wholePercent(15.0, 3000));
    EXPECT_EQ(50, OddsCalculator::wholePercent(1485 + 15.0, 3000));
    // The count is divided first, then multiplied: 512 / 4096 * 100 is exactly 12.5, and
    // halves go away from zero.
    EXPECT_EQ(13, OddsCalculator::wholePercent(512, 4096));
    EXPECT_EQ(0, OddsCalculator::wholePercent(0, 3000));
    // A showdown counts as a single deal, so one win out of one must give the full 100.
    EXPECT_EQ(100, OddsCalculator::wholePercent(1, 1));
}

// The three requests cover a sampled run, a showdown and a refusal.
TEST_F(OddsRequest, RunServesTheRequestAsTheEntryDoes) {
    // The same report lines and draws as getOddsArray, and its results in the outcome.
    for (const auto& request : {acesAgainstKings().deals(4000).numbers(),
                                acesAgainstKings().board(completeBoard()).numbers(),
                                acesAgainstKings().set(67, 3).numbers()}) {
        odds_test::runtimeLog() = odds_test::RuntimeLog{};
        const auto entry = runRequest(request);
        const long entryDraws = odds_test::runtimeLog().draws;
        // The second run needs the same starting log as the first. The draw count is saved above
        // because this reset clears it.
        odds_test::runtimeLog() = odds_test::RuntimeLog{};
        // Declared outside the lambda because linesOf returns only the printed text.
        OddsCalculator::Outcome outcome;
        const std::string lines = odds_test::linesOf([&](std::FILE* out) {
            outcome = OddsCalculator::run(request, odds_test::testRuntime(out));
        });
        EXPECT_EQ(entry.lines, lines);
        EXPECT_EQ(entry.results, outcome.results);
        EXPECT_EQ(entryDraws, odds_test::runtimeLog().draws);
    }
}

// Fractions are cut off towards zero before the range matters, so 2147483647.9 still fits and
// gives INT_MAX. Converting a double whose whole part does not fit an int is undefined in C++, so
// such values, infinities and NaN all become INT_MIN.
TEST(OddsRequestNumbers, ScriptNumbersBecomeDefinedInts) {
    EXPECT_EQ(7, OddsCalculator::requestInt(7.0));
    EXPECT_EQ(7, OddsCalculator::requestInt(7.9));
    EXPECT_EQ(-7, OddsCalculator::requestInt(-7.9));
    EXPECT_EQ(0, OddsCalculator::requestInt(-0.5));
    EXPECT_EQ(INT_MAX, OddsCalculator::requestInt(2147483647.9));
    EXPECT_EQ(INT_MIN, OddsCalculator::requestInt(-2147483648.9));
    for (double outside :
         {2147483648.0, -2147483649.0, 1e300, -1e300, DBL_MAX,
          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(INT_MIN, OddsCalculator::requestInt(outside)) << outside;
    }
}

// INT_MIN lies outside the valid range of each field used here, so a number that could not be
// converted is treated like any other invalid entry: no card, the default deal number, or a
// refused type.
TEST_F(OddsRequest, OutOfRangeNumbersReadAsInvalidFields) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<int> request = acesAgainstKings().board(completeBoard()).numbers();
    request[2] = OddsCalculator::requestInt(nan);    // unread slot
    request[45] = OddsCalculator::requestInt(1e12);  // board card: none
    request[79] = OddsCalculator::requestInt(nan);   // deals: default
    const auto run = runRequest(request);
    EXPECT_NE(std::string::npos, run.lines.find("_publicCardCount 4 \n "));
    EXPECT_NE(std::string::npos, run.lines.find("_dealNum 3000\n"));
    request[67] = OddsCalculator::requestInt(nan);
    EXPECT_NE(std::string::npos, runRequest(request).lines.find("_type dataError \n"));
}

}  // namespace
