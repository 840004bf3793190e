/*
 * Serves one all-in equity request from its flat list of numbers to nine whole percentages.
 * Parsing fills the fields, a check may refuse them, the variant prepares hole-card masks, and a
 * shared simulation scores either the complete board once or many randomly dealt ones, tallying by
 * seat. Player blocks of the request are mapped to table seats through _handCardIndexArray, and
 * the masks, values and counts are indexed by seat, not by block. A nonzero _dataError, set by the
 * check or by the deck building, stops the run and turns the results into zeros.
 */
#include "services/OddsCalculator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

// Game codes as request entry 67 gives them. The range check in checkRequest relies on their being
// consecutive from 0 to 2.
constexpr int kHoldem = 0;
constexpr int kFourCard = 1;
constexpr int kFiveCard = 2;

// Hole cards per player. An unknown type also gets 2, because parseRequest asks before the type is
// checked; the request is refused afterwards.
int holeCountOf(int type) {
    switch (type) {
        case kFourCard:
            return 4;
        case kFiveCard:
            return 5;
        default:
            return 2;
    }
}

}  // namespace

// Empty card slots are -1 and not 0, since 0 is a valid card code.
OddsCalculator::OddsCalculator(const OddsRuntime& runtime) : _runtime(runtime) {
    _handCard.fill(-1);
    _publicCard.fill(-1);
    _needRemoveCard.fill(-1);
}

// ---------------------------------------------------------------------------------------------
// Request and results

std::vector<int> OddsCalculator::getOddsArray(const std::vector<int>& request,
                                              const OddsRuntime& runtime) {
    // A calculator is good for one request only: counts, masks and the board are added to and not
    // cleared between requests, so each call builds a new one.
    OddsCalculator calculator(runtime);
    calculator.serve(request);
    return calculator.results();
}

OddsCalculator::Outcome OddsCalculator::run(const std::vector<int>& request,
                                            const OddsRuntime& runtime) {
    OddsCalculator calculator(runtime);
    calculator.serve(request);
    return calculator.outcome();
}

void OddsCalculator::serve(const std::vector<int>& request) {
    parseRequest(request);
    if (_dataError != 0)
        return;
    // The error is tested again after the run because buildDeck can still refuse, when too few
    // cards are left to deal.
    runVariant();
    if (_dataError == 0)
        computeResults();
}

OddsCalculator::Outcome OddsCalculator::outcome() const {
    Outcome outcome;
    outcome.refused = _dataError != 0;
    outcome.dealNum = _dealNum;
    outcome.removedLeaveDeck = _needFaDuoCi;
    outcome.handCard = _handCard;
    outcome.winCount = _winCount;
    outcome.equallyCount = _equallyCount;
    outcome.winPercent = _winPercent;
    outcome.equallyPercent = _equallyPercent;
    outcome.showdownValue = _showdownValue;
    outcome.deck = _deck;
    outcome.results = results();
    return outcome;
}

// For example, 1000 wins in 3000 deals are 33.33 percent and give 33.
int OddsCalculator::wholePercent(double count, double divisor) {
    return static_cast<int>(std::round(count / divisor * 100));
}

int OddsCalculator::requestInt(double number) {
    // Exclusive bounds: everything strictly between them truncates into the int range.
    constexpr double kBelowMin = static_cast<double>(INT_MIN) - 1.0;
    constexpr double kAboveMax = static_cast<double>(INT_MAX) + 1.0;
    // Written as a negated test so that NaN, for which both comparisons are false, also ends up
    // here. 2147483647.9 passes and truncates to INT_MAX; 2147483648.0 does not.
    if (!(number > kBelowMin && number < kAboveMax))
        return INT_MIN;
    return static_cast<int>(number);
}

void OddsCalculator::parseRequest(const std::vector<int>& request) {
    // _request starts as zeros, so entries beyond a short request stay 0, and numbers beyond the
    // 80th are ignored.
    const std::size_t used = std::min(request.size(), _request.size());
    std::copy(request.begin(), request.begin() + used, _request.begin());

    std::FILE* out = _runtime.out;
    _type = _request[67];
    std::fprintf(out, "_type %d\n", _type);
    _allinPeople = _request[69];
    std::fprintf(out, "_allinPeople = %d \n", _allinPeople);
    // The type, player count and hole count must be known before parseCards, which uses them to
    // decide which hole slots to read.
    _handCount = holeCountOf(_type);
    std::fprintf(out, "_handCount = %d \n", _handCount);
    parseCards();
    parseSeats();
    parseRemoveCards();
    _needremoveCount = _request[65];
    std::fprintf(out, "_needremoveCount = %d \n", _needremoveCount);
    _needFaDuoCi = _request[66] == 1;
    std::fputs(_needFaDuoCi ? "_needFaDuoCi = true \n" : "_needFaDuoCi = false \n", out);
    // A deal count outside 3000..10000 is no error; the default of 3000 stays. So 2999 and 10001
    // both run 3000 deals, while 10000 is taken as given.
    const int deals = _request[79];
    if (deals >= kDefaultDeals && deals <= kMaxDeals)
        _dealNum = deals;
    std::fprintf(out, "_dealNum %d\n", _dealNum);
    // The check comes last, so a refused request still has its fields printed.
    _dataError = checkRequest() ? 0 : 1;
}

void OddsCalculator::parseCards() {
    // The player count is not yet checked here, so this test keeps the block index within the
    // array. Nine blocks of five slots take entries 0..44, just before the board at 45..49; the
    // four-card game leaves the fifth slot of each block unread.
    if (_allinPeople >= 2 && _allinPeople <= kSeats) {
        for (int block = 0; block < _allinPeople; ++block) {
            for (int slot = 0; slot < _handCount; ++slot) {
                const int index = block * kHoleSlots + slot;
                if (!isCard(_request[index]))
                    continue;
                _handCard[index] = _request[index];
                std::fprintf(_runtime.out, "handCard %d \n ", _handCard[index]);
            }
        }
    }
    for (int slot = 0; slot < kBoardSlots; ++slot) {
        const int code = _request[45 + slot];
        if (!isCard(code))
            continue;
        _publicCard[slot] = code;
        // Counts the valid board cards of the request and is not raised by later deals. It
        // therefore keeps telling a showdown (5) from a simulation, even once dealt cards fill
        // _publicCard.
        ++_publicCardCount;
        std::fprintf(_runtime.out, "_publicCard %d \n ", code);
    }
    std::fprintf(_runtime.out, "_publicCardCount %d \n ", _publicCardCount);
}

void OddsCalculator::parseSeats() {
    for (int block = 0; block < kSeats; ++block) {
        const int seat = _request[70 + block];
        // An entry outside 0..8 leaves the initial 0, so what is stored can be used as an array
        // index without another test. Two such entries among the players both read as seat 0 and
        // are refused as duplicates.
        if (seat >= 0 && seat < kSeats)
            _handCardIndexArray[block] = seat;
    }
    const auto& s = _handCardIndexArray;
    std::fprintf(_runtime.out, "_handCardIndexArray %d %d %d %d %d %d %d %d %d\n", s[0], s[1], s[2],
                 s[3], s[4], s[5], s[6], s[7], s[8]);
}

void OddsCalculator::parseRemoveCards() {
    // Fifteen slots are read whatever the count in entry 65 says; that count and the flag in entry
    // 66 matter only when the deck is built.
    for (int slot = 0; slot < kRemoveSlots; ++slot) {
        const int code = _request[50 + slot];
        _needRemoveCard[slot] = isCard(code) ? code : -1;
        std::fprintf(_runtime.out, "_needRemoveCard = %d  %d\n", _needRemoveCard[slot], slot);
    }
}

// The order matters: seatsDistinct loops over _allinPeople blocks and needs that count to be
// within 2..9 first. The first failure found is the one printed.
bool OddsCalculator::checkRequest() {
    const char* failure = nullptr;
    if (_type < kHoldem || _type > kFiveCard) {
        failure = "_type dataError \n";
    } else if (_allinPeople < 2 || _allinPeople > kSeats) {
        // The cast turns a negative count into a huge one, so one comparison enforces 0..15 and
        // keeps buildDeck inside _needRemoveCard.
        failure = "_allinPeople dataError \n";
    } else if (static_cast<unsigned>(_needremoveCount) > kRemoveSlots) {
        failure = "_needremoveCount dataError \n";
    } else if (!seatsDistinct()) {
        // Two players on one seat would share one hand and one tally.
        failure = "_handCardIndexArray dataError \n";
    }
    if (failure != nullptr)
        std::fputs(failure, _runtime.out);
    return failure == nullptr;
}

bool OddsCalculator::seatsDistinct() const {
    bool taken[kSeats] = {};
    for (int block = 0; block < _allinPeople; ++block) {
        const int seat = _handCardIndexArray[block];
        if (taken[seat])
            return false;
        taken[seat] = true;
    }
    return true;
}

void OddsCalculator::computeResults() {
    // A showdown is a single event, so a best hand with count 1 becomes 100 percent.
    const double divisor = _publicCardCount == kBoardSlots ? 1.0 : _dealNum;
    for (int block = 0; block < _allinPeople; ++block) {
        const int seat = _handCardIndexArray[block];
        _winPercent[seat] = wholePercent(_winCount[seat], divisor);
        _equallyPercent[seat] = wholePercent(_equallyCount[seat], divisor);
        std::fprintf(_runtime.out,
                     "win = \xB0\xD9\xB7\xD6\xD6\xAE %d  equally = \xB0\xD9\xB7\xD6\xD6\xAE %d\n",
                     _winPercent[seat], _equallyPercent[seat]);
        std::fprintf(_runtime.out, "wincount = %d equallycount = %.2f\n", _winCount[seat],
                     _equallyCount[seat]);
    }
}

std::vector<int> OddsCalculator::results() const {
    std::vector<int> percents(kResultSize, 0);
    if (_dataError != 0)
        return percents;
    for (int seat = 0; seat < kSeats; ++seat) {
        percents[seat] = _winPercent[seat];
        // Win and tie percentages are added after rounding: 1000 wins and tie shares of 1000.0 in
        // 3000 deals give 33 + 33 = 66, not 67. In a showdown, seats that tie for best each show
        // 100.
        if (_publicCardCount != kBoardSlots)
            percents[seat] += _equallyPercent[seat];
    }
    return percents;
}

// ---------------------------------------------------------------------------------------------
// Hand of a seat

void OddsCalculator::bestHandOfSeat() {
    const int seat = _curSeat;
    switch (_type) {
        case kHoldem: {
            // The seat mask already contains the known board cards, so _boardMask adds just the
            // cards dealt now and is empty in a showdown.
            const SuitMasks hand = _seatMask[seat] | _boardMask;
            _seatValue[seat] = evaluateHand(hand.suit[0], hand.suit[1], hand.suit[2], hand.suit[3]);
            break;
        }
        case kFourCard:
            _seatValue[seat] = bestOfPairsAndTriples(_pairMask4[seat], seat);
            break;
        case kFiveCard:
            _seatValue[seat] = bestOfPairsAndTriples(_pairMask5[seat], seat);
            break;
        default:
            break;
    }
}

// Exactly two hole cards and three board cards: the best over every hole pair and board triple.
template <std::size_t Pairs>
int OddsCalculator::bestOfPairsAndTriples(const std::array<SuitMasks, Pairs>& pairs,
                                          int seat) const {
    // The lanes meet each hole pair with each board triple, as the loops below do one at a time: 6
    // x 10 = 60 hands in the four-card game, 10 x 10 = 100 in the five-card game.
    if (holesAndBoardDistinct(seat))
        return _tripleLanes.bestWith(_pairLanes[seat]);
    int best = 0;
    for (const SuitMasks& pair : pairs) {
        for (const SuitMasks& triple : _tripleMask) {
            const SuitMasks hand = pair | triple;
            best =
                std::max(best, handValue(hand.suit[0], hand.suit[1], hand.suit[2], hand.suit[3]));
        }
    }
    return best;
}

// Whether every pair of the seat and every triple of the board are distinct cards and share
// none, as the lanes of BoardTriples need. A request may name a card twice or leave a slot
// empty; such seats take the plain evaluation.
bool OddsCalculator::holesAndBoardDistinct(int seat) const {
    return _holesDistinct[seat] && _boardDistinct && !_holeCards[seat].overlaps(_boardCards);
}

// ---------------------------------------------------------------------------------------------
// Simulation

void OddsCalculator::runVariant() {
    switch (_type) {
        case kHoldem:
            runHoldem();
            break;
        case kFourCard:
            runFourCard();
            break;
        case kFiveCard:
            runFiveCard();
            break;
        default:
            break;
    }
}

// Hole cards and known board cards do not change between deals, so they are merged once per seat
// here.
void OddsCalculator::runHoldem() {
    for (int block = 0; block < _allinPeople; ++block) {
        SuitMasks& seat = _seatMask[_handCardIndexArray[block]];
        for (int slot = 0; slot < _handCount; ++slot) seat.add(holeCard(block, slot));
        for (int code : _publicCard) seat.add(code);
    }
    simulate();
}

void OddsCalculator::runFourCard() {
    buildPairMasks(_pairMask4, _pairIndex4);
    simulate();
}

void OddsCalculator::runFiveCard() {
    buildPairMasks(_pairMask5, _pairIndex5);
    simulate();
}

// Fills the pair masks before the lanes are set from them, once per request, because hole cards
// stay the same in each deal. Pairs may be at most HolePairLanes::kMaxPairs.
template <std::size_t Pairs>
void OddsCalculator::buildPairMasks(std::array<std::array<SuitMasks, Pairs>, kSeats>& masks,
                                    const int (&pairIndex)[Pairs][2]) {
    for (int block = 0; block < _allinPeople; ++block) {
        const int seat = _handCardIndexArray[block];
        for (std::size_t p = 0; p < Pairs; ++p) {
            masks[seat][p].add(holeCard(block, pairIndex[p][0]));
            masks[seat][p].add(holeCard(block, pairIndex[p][1]));
        }
        _pairLanes[seat].set(masks[seat].data(), static_cast<int>(Pairs));
        for (int slot = 0; slot < _handCount; ++slot) _holeCards[seat].add(holeCard(block, slot));
        // A repeated card sets the same bit again, so the count falls below _handCount and the
        // seat takes the plain evaluation.
        _holesDistinct[seat] = _holeCards[seat].cardCount() == _handCount;
    }
}

void OddsCalculator::simulate() {
    const bool holdem = _type == kHoldem;
    // With five known cards there is nothing to draw: no seeding, no deck, one evaluation per
    // player.
    if (_publicCardCount == kBoardSlots) {
        if (!holdem)
            buildBoardTriples();
        for (int block = 0; block < _allinPeople; ++block) {
            _curSeat = _handCardIndexArray[block];
            bestHandOfSeat();
        }
        // Copied before the tally, which zeroes _seatValue at its end.
        _showdownValue = _seatValue;
        tallyDeal(true);
        return;
    }
    // Seeded before buildDeck because the shuffle already draws numbers; moving it would change
    // the sequence that the shuffle and deals see.
    _runtime.seed(static_cast<unsigned int>(_runtime.now()));
    buildDeck();
    if (_dataError != 0)
        return;
    const int deckSize = static_cast<int>(_deck.size());
    const int missing = kBoardSlots - _publicCardCount;
    // Must run before the first deal, while the empty slots can still be recognised; later deals
    // overwrite the same slots.
    findEmptyBoardSlots();
    for (int deal = 0; deal < _dealNum; ++deal) {
        // dealBoard only adds to this mask, so without the reset the cards of earlier deals would
        // pile up.
        if (holdem)
            _boardMask = SuitMasks{};
        dealBoard(missing, deckSize);
        if (!holdem)
            buildBoardTriples();
        for (int block = 0; block < _allinPeople; ++block) {
            _curSeat = _handCardIndexArray[block];
            bestHandOfSeat();
        }
        tallyDeal(false);
    }
}

void OddsCalculator::buildDeck() {
    bool known[kCardCount] = {};
    bool anyKnown = false;
    // Marking by code makes duplicates harmless to the deck: a card named twice is left out once.
    const auto markKnown = [&](int code) {
        if (!isCard(code))
            return;
        known[code] = true;
        anyKnown = true;
    };
    for (int block = 0; block < _allinPeople; ++block) {
        for (int slot = 0; slot < _handCount; ++slot) markKnown(holeCard(block, slot));
    }
    for (int code : _publicCard) markKnown(code);
    if (_needFaDuoCi) {
        // Only the first _needremoveCount slots count, and empty ones among them are skipped.
        for (int slot = 0; slot < _needremoveCount; ++slot) markKnown(_needRemoveCard[slot]);
    }
    _deck.clear();
    _deck.reserve(kCardCount);
    for (int code = 0; code < kCardCount; ++code) {
        if (!known[code])
            _deck.push_back(code);
    }
    // Refused before the shuffle: the shuffle's modulus n - 1 is 0 for a one-card deck.
    const int missing = kBoardSlots - _publicCardCount;
    const int deckSize = static_cast<int>(_deck.size());
    // At least one card more than the deal needs must remain, because dealBoard keeps a position
    // out of each draw. A request that names no valid card is refused too.
    if (!anyKnown || deckSize <= missing) {
        _dataError = 1;
        return;
    }
    for (int k = 0; k < deckSize; ++k) {
        const int j = _runtime.draw() % (deckSize - 1);
        std::swap(_deck[k], _deck[j]);
    }
}

// Known board cards may stand in any slot; the deals fill the others, so no known card is
// overwritten and no slot stays empty.
void OddsCalculator::findEmptyBoardSlots() {
    int empty = 0;
    for (int slot = 0; slot < kBoardSlots; ++slot) {
        if (!isCard(_publicCard[slot]))
            _emptyBoardSlot[empty++] = slot;
    }
}

// Draws without repeats by moving each drawn card to the end, out of reach of the later draws.
// With 48 cards and five missing, last runs 47, 46, 45, 44, 43. The deck stays a permutation of
// the same cards, so the next deal needs no rebuild. buildDeck guarantees deckSize > missing,
// which keeps the modulus at 1 or more.
void OddsCalculator::dealBoard(int missing, int deckSize) {
    for (int i = 0; i < missing; ++i) {
        // The last undrawn position is never taken by this draw.
        const int last = deckSize - 1 - i;
        const int j = _runtime.draw() % last;
        const int card = _deck[j];
        if (_type == kHoldem) {
            _boardMask.add(card);
        } else {
            // _publicCardCount is left alone on purpose of the tests that read it as the number of
            // known cards.
            _publicCard[_emptyBoardSlot[i]] = card;
        }
        _deck[j] = _deck[last];
        _deck[last] = card;
    }
}

// Needs a full _publicCard, so it follows dealBoard in each deal. The triples are kept twice under
// the same index t: as masks for the plain evaluation and as lanes for the quick one.
void OddsCalculator::buildBoardTriples() {
    for (int t = 0; t < BoardTriples::kTriples; ++t) {
        SuitMasks& triple = _tripleMask[t];
        triple = SuitMasks{};
        for (int slot : _tripleIndex[t]) triple.add(_publicCard[slot]);
        _tripleLanes.set(t, triple);
    }
    _boardCards = SuitMasks{};
    for (int code : _publicCard) _boardCards.add(code);
    _boardDistinct = _boardCards.cardCount() == kBoardSlots;
}

// Two ways of counting: a showdown gives each best seat a whole win, while a dealt board gives a
// win to a sole best seat and otherwise splits one deal among the tied seats.
void OddsCalculator::tallyDeal(bool exact) {
    int best = 0;
    if (exact) {
        for (int block = 0; block < _allinPeople; ++block) {
            best = std::max(best, _seatValue[_handCardIndexArray[block]]);
        }
        for (int block = 0; block < _allinPeople; ++block) {
            const int seat = _handCardIndexArray[block];
            if (_seatValue[seat] == best)
                ++_winCount[seat];
        }
    } else {
        int bestSeat = -1;
        bool tied = false;
        for (int block = 0; block < _allinPeople; ++block) {
            const int seat = _handCardIndexArray[block];
            if (_seatValue[seat] > best) {
                best = _seatValue[seat];
                bestSeat = seat;
                // A higher value cancels a tie seen below it: with values 5, 5, 7 the third player
                // wins alone.
                tied = false;
            } else if (_seatValue[seat] == best) {
                // A value of 0 equals the starting best and counts as a tie, so when each player
                // has 0 the -1 in bestSeat is not used as an index.
                tied = true;
            }
        }
        if (!tied) {
            ++_winCount[bestSeat];
        } else {
            int sharing = 0;
            for (int block = 0; block < _allinPeople; ++block) {
                if (_seatValue[_handCardIndexArray[block]] == best)
                    ++sharing;
            }
            // The shares of one deal add up to 1; three tied seats get a third each.
            for (int block = 0; block < _allinPeople; ++block) {
                const int seat = _handCardIndexArray[block];
                if (_seatValue[seat] == best)
                    _equallyCount[seat] += 1.0 / sharing;
            }
        }
    }
    std::fill(_seatValue.begin(), _seatValue.begin() + _maxPlayers, 0);
}
