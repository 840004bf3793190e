// All-in equity calculator for Hold'em, the four-card game and the five-card game.
//
// One calculator serves one request: a flat list of 80 numbers (hole cards, board cards, cards
// out of play, game, all-in players and their seats, number of deals). With the whole board
// known it scores the showdown once; otherwise it deals the missing board cards `_dealNum` times
// from the cards nobody holds and counts per seat the deals won alone and the shares of tied
// deals. Every field read, every refusal and every result is also printed as a report line.
//
// The fields are public: the calculator is the plain record of one request's state, read by
// the request code, the tests and the benchmarks.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

#include "services/HandTables.h"
#include "services/OddsRuntime.h"

// Four rank masks, one per suit (suit 0 first); a card is added by ORing its rank bit into
// the mask of its suit.
struct SuitMasks {
    std::uint32_t suit[4] = {0, 0, 0, 0};

    void add(int code) {
        if (!isCard(code)) return;
        const CardInfo& info = cardInfoTable[code];
        suit[info.suit] |= static_cast<std::uint32_t>(info.rankBit);
    }
};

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
    static constexpr int kTriples = 10;
    static constexpr int kDefaultDeals = 3000;
    static constexpr int kMaxDeals = 10000;

    // Hand categories, in the top byte of a hand value.
    enum Category {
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
    // The hand value of a suit-mask set (category << 24 | detail); a higher value is a better
    // hand. Masks hold bits 0..12 only. Always inlined: the four- and five-card games call it
    // up to 100 times per seat and deal.
    [[gnu::always_inline]] static int handValue(std::uint32_t s0, std::uint32_t s1, std::uint32_t s2, std::uint32_t s3);
    int evaluateHand(std::uint32_t s0, std::uint32_t s1, std::uint32_t s2, std::uint32_t s3) {
        return _handValue = handValue(s0, s1, s2, s3);
    }
    // Best value of seat `_curSeat` under the rules of `_type`, into `_seatValue`.
    void bestHandOfSeat();

    // --- simulation ---
    void runHoldem();
    void runFourCard();
    void runFiveCard();
    void buildDeck();
    void dealBoard(int missing, int deckSize);
    void buildBoardTriples();
    void tallyDeal(bool exact);

    int _handValue = 0;
    std::array<SuitMasks, kSeats> _seatMask{};
    SuitMasks _boardMask{};
    std::array<std::array<SuitMasks, kPairs4>, kSeats> _pairMask4{};
    std::array<std::array<SuitMasks, kPairs5>, kSeats> _pairMask5{};
    std::array<SuitMasks, kTriples> _tripleMask{};
    int _maxPlayers = kSeats;
    std::array<int, kRequestSize> _request{};
    std::array<int, kSeats * kHoleSlots> _handCard;
    std::array<int, kBoardSlots> _publicCard;
    int _publicCardCount = 0;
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
    static constexpr int _pairIndex4[kPairs4][2] = {{0, 1}, {0, 2}, {0, 3},
                                                    {1, 2}, {1, 3}, {2, 3}};
    static constexpr int _pairIndex5[kPairs5][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                                    {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    static constexpr int _tripleIndex[kTriples][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3},
                                                      {0, 1, 4}, {0, 2, 4}, {0, 3, 4}, {1, 2, 4},
                                                      {1, 3, 4}, {2, 3, 4}};
    std::array<int, kSeats> _winPercent{};
    std::array<int, kSeats> _equallyPercent{};
    int _dataError = 0;
    int _dealNum = kDefaultDeals;

private:
    int holeCard(int block, int slot) const { return _handCard[block * kHoleSlots + slot]; }
    template <std::size_t Pairs>
    void buildPairMasks(std::array<std::array<SuitMasks, Pairs>, kSeats>& masks,
                        const int (&pairIndex)[Pairs][2]);
    template <std::size_t Pairs>
    int bestOfPairsAndTriples(const std::array<SuitMasks, Pairs>& pairs) const;
    void simulate();
    void parseCards();
    void parseSeats();
    void parseRemoveCards();
    bool checkRequest();
    bool seatsDistinct() const;

    OddsRuntime _runtime;
};

inline int OddsCalculator::handValue(std::uint32_t s0, std::uint32_t s1, std::uint32_t s2,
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
        if (top > 0) return kStraightFlush << 24 | top << 20;
        return kFlush << 24 | topFiveTable[flush];
    }
    const int straight = straightTopTable[ranks];
    if (straight > 0) return kStraight << 24 | straight << 20;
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
            if (others != 0) kickers |= 1 << highBitTable[others];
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
