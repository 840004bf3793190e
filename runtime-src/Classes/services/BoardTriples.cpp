#include "services/BoardTriples.h"

#include <emmintrin.h>

#include <algorithm>

#include "services/HandEvaluator.h"

namespace {

__m128i maxOf(__m128i a, __m128i b) {  // SSE2 has no signed 32-bit maximum
    const __m128i aGreater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(aGreater, a), _mm_andnot_si128(aGreater, b));
}

__m128i isZero(__m128i x) {
    return _mm_cmpeq_epi32(x, _mm_setzero_si128());
}

__m128i load(const void* lanes) {
    return _mm_load_si128(static_cast<const __m128i*>(lanes));
}

int valueOfUnion(const SuitMasks& a, const SuitMasks& b) {
    const SuitMasks hand = a | b;
    return handValue(hand.suit[0], hand.suit[1], hand.suit[2], hand.suit[3]);
}

// Four card groups, one per lane, as CardGroup sums them up.
struct GroupLanes {
    __m128i ranks, oddRanks, suit, dups;

    static GroupLanes at(const std::uint32_t* ranks, const std::uint32_t* oddRanks,
                         const std::int32_t* suit, const std::int32_t* dups, int lane) {
        return {load(ranks + lane), load(oddRanks + lane), load(suit + lane), load(dups + lane)};
    }
};

// The values of four hands of two hole cards and three board cards, lane by lane.
struct LaneValues {
    __m128i value;   // valid where inFull is clear
    __m128i inFull;  // all ones where the hand needs the full evaluation
};

// Five distinct cards that hold no flush, no straight and at most one pair are the common
// case: a high-card value is the five rank bits themselves, a one-pair value the pair's rank
// (its bit is the one rank held twice, whose index the float conversion gives) and the other
// three rank bits. Every other hand is marked for the full evaluation.
inline LaneValues quickValues(const GroupLanes& pair, const GroupLanes& triple) {
    const __m128i one = _mm_set1_epi32(1);
    const __m128i ranks = _mm_or_si128(pair.ranks, triple.ranks);
    // Ranks in both groups (at most two) each add a card beyond the first of its rank:
    // 2 + none + one-at-most counts them, the two tests being -1 when true.
    const __m128i shared = _mm_and_si128(pair.ranks, triple.ranks);
    const __m128i sharedNone = isZero(shared);
    const __m128i sharedOneAtMost = isZero(_mm_and_si128(shared, _mm_sub_epi32(shared, one)));
    const __m128i dups =
        _mm_add_epi32(_mm_add_epi32(pair.dups, triple.dups),
                      _mm_add_epi32(_mm_set1_epi32(2), _mm_add_epi32(sharedNone, sharedOneAtMost)));

    const __m128i run = _mm_and_si128(
        _mm_and_si128(ranks, _mm_srli_epi32(ranks, 1)),
        _mm_and_si128(_mm_and_si128(_mm_srli_epi32(ranks, 2), _mm_srli_epi32(ranks, 3)),
                      _mm_srli_epi32(ranks, 4)));
    const __m128i wheel = _mm_set1_epi32(1 << 12 | 0xF);
    const __m128i straight = _mm_or_si128(_mm_cmpgt_epi32(run, _mm_setzero_si128()),
                                          _mm_cmpeq_epi32(_mm_and_si128(ranks, wheel), wheel));
    const __m128i flush = _mm_cmpeq_epi32(pair.suit, triple.suit);
    const __m128i inFull = _mm_or_si128(_mm_or_si128(straight, flush), _mm_cmpgt_epi32(dups, one));

    const __m128i even = _mm_xor_si128(ranks, _mm_xor_si128(pair.oddRanks, triple.oddRanks));
    const __m128i pairRank = _mm_sub_epi32(
        _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(even)), 23), _mm_set1_epi32(127));
    const __m128i onePair =
        _mm_or_si128(_mm_or_si128(_mm_set1_epi32(kOnePair << 24), _mm_slli_epi32(pairRank, 20)),
                     _mm_xor_si128(ranks, even));
    const __m128i highCard = isZero(dups);
    const __m128i value =
        _mm_or_si128(_mm_and_si128(highCard, ranks), _mm_andnot_si128(highCard, onePair));
    return {value, inFull};
}

}  // namespace

void BoardTriples::set(int triple, const SuitMasks& masks) {
    const CardGroup group = CardGroup::of(masks, kMixedTriple);
    for (int lane : {triple, triple + kTriples}) {
        _ranks[lane] = group.ranks;
        _oddRanks[lane] = group.oddRanks;
        _suit[lane] = group.suit;
        _dups[lane] = group.dups;
    }
    _masks[triple] = masks;
}

int BoardTriples::bestWith(const HolePairLanes& pairs) const {
    __m128i best = _mm_setzero_si128();
    int bestInFull = 0;
    for (int lane = 0, cycle = 0; lane < pairs.laneCount();
         lane += 4, cycle = (cycle + 4) % kCycleLanes) {
        const LaneValues hands =
            quickValues(GroupLanes::at(pairs.ranks, pairs.oddRanks, pairs.suit, pairs.dups, lane),
                        GroupLanes::at(_ranks, _oddRanks, _suit, _dups, cycle));
        best = maxOf(best, _mm_andnot_si128(hands.inFull, hands.value));
        for (int lanes = _mm_movemask_ps(_mm_castsi128_ps(hands.inFull)); lanes != 0;
             lanes &= lanes - 1) {
            const int inFullLane = lane + __builtin_ctz(lanes);
            const SuitMasks& triple = _masks[inFullLane % kTriples];
            bestInFull = std::max(bestInFull, valueOfUnion(pairs.pairOfLane(inFullLane), triple));
        }
    }
    best = maxOf(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(1, 0, 3, 2)));
    best = maxOf(best, _mm_shuffle_epi32(best, _MM_SHUFFLE(2, 3, 0, 1)));
    return std::max(_mm_cvtsi128_si32(best), bestInFull);
}
