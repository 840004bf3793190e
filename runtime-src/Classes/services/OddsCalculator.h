// All-in equity calculator for Hold'em, the four-card game and the five-card game.
//
// One calculator serves one request: a flat list of 80 numbers (hole cards, board cards, cards
// out of play, game, all-in players and their seats, number of deals). With the whole board
// known it scores the showdown once; otherwise it deals the missing board cards `_dealNum` times
// from the cards nobody holds and counts per seat the deals won alone and the shares of tied
// deals. Every field read, every refusal and every result is also printed as a report line.
//
// Callers see the request and its outcome only: getOddsArray for the nine results, run for what
// the request was read as and counted, evaluateHand for one hand. The fields are the state of
// one request on its way through the steps below and stay private, so the steps (the hot loop
// among them) may change without touching any caller.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "services/BoardTriples.h"
#include "services/HandEvaluator.h"
#include "services/HandTables.h"
#include "services/HolePairLanes.h"
#include "services/OddsRuntime.h"
#include "services/SuitMasks.h"

class OddsCalculator {
public:
    static constexpr int kSeats = 9;
    static constexpr int kHoleSlots = 5;  // per all-in player
    static constexpr int kBoardSlots = 5;
    static constexpr int kRemoveSlots = 15;
    static constexpr int kRequestSize = 80;
    static constexpr int kResultSize = kSeats;
    static constexpr int kPairs4 = 6;
    static constexpr int kPairs5 = 10;
    static constexpr int kDefaultDeals = 3000;
    static constexpr int kMaxDeals = 10000;

    explicit OddsCalculator(const OddsRuntime& runtime = OddsRuntime::standard());

    // The whole request: reads up to the first 80 numbers (a shorter request reads as padded
    // with 0), runs the game it names and returns the nine seats' whole-percent equities,
    // seat 0 first. A refused request gives nine zeros.
    static std::vector<int> getOddsArray(const std::vector<int>& request,
                                         const OddsRuntime& runtime = OddsRuntime::standard());

    // A script's number as a request int: truncated toward zero; NaN, the infinities and
    // values beyond the int range read as INT_MIN (what x86's conversion gives), which every
    // field of the request treats as invalid.
    static int requestInt(double number);

    // What one request came to: the request as read, the counts and their percentages, and the
    // deck the deals left. After a refusal the counts and results are zero.
    struct Outcome {
        bool refused = false;           // a check of the request failed, or too few cards to deal
        int dealNum = kDefaultDeals;    // deals asked for, or the default; a showdown deals none
        bool removedLeaveDeck = false;  // whether the cards out of play left the deck
        std::array<int, kSeats * kHoleSlots> handCard{};  // hole slots as read, -1 for none
        std::array<int, kSeats> winCount{};  // per seat: deals won alone; a showdown's best: 1
        std::array<double, kSeats> equallyCount{};  // per seat: shares of tied deals
        std::array<int, kSeats> winPercent{};
        std::array<int, kSeats> equallyPercent{};
        // A complete board: per seat, the hand value it shows down with (0 for empty seats).
        std::array<int, kSeats> showdownValue{};
        std::vector<int> deck;     // the cards left to deal, in the order the last deal left
        std::vector<int> results;  // the nine results, as getOddsArray gives them
    };

    // One request served as getOddsArray serves it (the same draws, the same report lines),
    // with everything it came to.
    static Outcome run(const std::vector<int>& request,
                       const OddsRuntime& runtime = OddsRuntime::standard());

    // A count as a whole percentage of `divisor`: divided first, then multiplied by 100, then
    // rounded with halves away from zero. Wins and tie shares are rounded each on its own.
    static int wholePercent(double count, double divisor);

    // The hand value of a suit-mask set (see handValue), also kept as the last hand value.
    int evaluateHand(std::uint32_t s0, std::uint32_t s1, std::uint32_t s2, std::uint32_t s3) {
        return _handValue = handValue(s0, s1, s2, s3);
    }
    int lastHandValue() const { return _handValue; }

private:
    // Parses, checks and runs the request; leaves its counts and percentages in the fields.
    void serve(const std::vector<int>& request);
    Outcome outcome() const;

    // --- request and results ---
    // Copies the request into `_request`, fills the fields, prints them and checks them;
    // sets `_dataError`.
    void parseRequest(const std::vector<int>& request);
    // Runs the variant of `_type`; may refuse (sets `_dataError`).
    void runVariant();
    // Turns the counts into `_winPercent` and `_equallyPercent` and prints the result lines.
    void computeResults();
    // Entry s: win plus tie percentage of seat s (win alone for a showdown); zeros after a
    // refusal.
    std::vector<int> results() const;

    // --- hand evaluation ---
    // Best value of seat `_curSeat` under the rules of `_type`, into `_seatValue`.
    void bestHandOfSeat();

    // --- simulation ---
    void runHoldem();
    void runFourCard();
    void runFiveCard();
    void buildDeck();
    void findEmptyBoardSlots();
    void dealBoard(int missing, int deckSize);
    void buildBoardTriples();
    void tallyDeal(bool exact);

    int _handValue = 0;
    std::array<SuitMasks, kSeats> _seatMask{};
    SuitMasks _boardMask{};
    std::array<std::array<SuitMasks, kPairs4>, kSeats> _pairMask4{};
    std::array<std::array<SuitMasks, kPairs5>, kSeats> _pairMask5{};
    std::array<SuitMasks, BoardTriples::kTriples> _tripleMask{};
    int _maxPlayers = kSeats;
    std::array<int, kRequestSize> _request{};
    std::array<int, kSeats * kHoleSlots> _handCard;
    std::array<int, kBoardSlots> _publicCard;
    int _publicCardCount = 0;
    // The board slots the deals fill, in slot order; the first 5 - `_publicCardCount` are used.
    std::array<int, kBoardSlots> _emptyBoardSlot{};
    std::array<int, kSeats> _handCardIndexArray{};
    std::array<int, kSeats> _seatValue{};
    std::array<int, kSeats> _winCount{};
    std::array<double, kSeats> _equallyCount{};
    int _curSeat = 0;
    int _allinPeople = 2;
    int _type = 0;
    int _handCount = 2;
    std::vector<int> _deck;
    std::array<int, kRemoveSlots> _needRemoveCard;
    int _needremoveCount = 0;
    bool _needFaDuoCi = false;
    static constexpr int _pairIndex4[kPairs4][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    static constexpr int _pairIndex5[kPairs5][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                                    {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    static constexpr int _tripleIndex[BoardTriples::kTriples][3] = {
        {0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}, {0, 1, 4},
        {0, 2, 4}, {0, 3, 4}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}};
    std::array<int, kSeats> _winPercent{};
    std::array<int, kSeats> _equallyPercent{};
    int _dataError = 0;
    int _dealNum = kDefaultDeals;

    int holeCard(int block, int slot) const { return _handCard[block * kHoleSlots + slot]; }
    template <std::size_t Pairs>
    void buildPairMasks(std::array<std::array<SuitMasks, Pairs>, kSeats>& masks,
                        const int (&pairIndex)[Pairs][2]);
    template <std::size_t Pairs>
    int bestOfPairsAndTriples(const std::array<SuitMasks, Pairs>& pairs, int seat) const;
    bool holesAndBoardDistinct(int seat) const;
    void simulate();
    void parseCards();
    void parseSeats();
    void parseRemoveCards();
    bool checkRequest();
    bool seatsDistinct() const;

    OddsRuntime _runtime;
    // For the quick evaluation of the four- and five-card games: per seat, its hole cards and
    // whether they are all valid and distinct, and its pairs in lanes; per deal, the board's
    // cards, whether they are five distinct cards, and the triples in lanes.
    std::array<SuitMasks, kSeats> _holeCards{};
    std::array<bool, kSeats> _holesDistinct{};
    std::array<HolePairLanes, kSeats> _pairLanes{};
    SuitMasks _boardCards{};
    bool _boardDistinct = false;
    BoardTriples _tripleLanes{};
    // The seat values of a showdown, kept before its tally clears them.
    std::array<int, kSeats> _showdownValue{};
};
