#include "services/BoardTriples.h"

#include <algorithm>
#include <cstring>

#include "services/HandEvaluator.h"

namespace {

// Lanes of 32-bit ints in GCC's vector extension: the same code serves four lanes (SSE2, which
// every x86-64 has) and eight (AVX2, where the processor has it). Every function that takes or
// returns eight lanes is always inlined into the AVX2 caller, even without optimisation, so no
// call passes them across the ABI (a lambda or a function pointer would; the tests compare both
// widths in the unoptimised sanitizer build).
#pragma GCC diagnostic ignored "-Wpsabi"

typedef std::int32_t Int4 __attribute__((vector_size(16)));
typedef std::uint32_t Uint4 __attribute__((vector_size(16)));
typedef float Float4 __attribute__((vector_size(16)));
typedef std::int32_t Int8 __attribute__((vector_size(32)));
typedef std::uint32_t Uint8 __attribute__((vector_size(32)));
typedef float Float8 __attribute__((vector_size(32)));

template <typename IntLanes, typename UintLanes, typename FloatLanes>
struct Lanes {
    using Int = IntLanes;
    using Uint = UintLanes;
    using Float = FloatLanes;
    static constexpr int kWidth = sizeof(Int) / sizeof(std::int32_t);

    [[gnu::always_inline]] static Int load(const std::int32_t* lanes) {
        Int v;
        std::memcpy(&v, lanes, sizeof v);
        return v;
    }
    // Bit k set where lane k is all ones.
    [[gnu::always_inline]] static int maskOf(Int set) {
        int mask = 0;
        for (int k = 0; k < kWidth; ++k) mask |= (set[k] & 1) << k;
        return mask;
    }
    // Index of the highest set bit of each lane (at most 13 bits): the exponent of the lane as
    // a float, which holds it exactly. Meaningless for a zero lane, which is never selected.
    [[gnu::always_inline]] static Uint highBit(Int x) {
        const Float asFloat = __builtin_convertvector(x, Float);
        return (__builtin_bit_cast(Uint, asFloat) >> 23) - 127;
    }
    [[gnu::always_inline]] static Int select(Int mask, Int ifSet, Int ifClear) {
        return (mask & ifSet) | (~mask & ifClear);
    }
    [[gnu::always_inline]] static std::int32_t maxOf(Int x) {
        std::int32_t best = x[0];
        for (int k = 1; k < kWidth; ++k) best = std::max(best, x[k]);
        return best;
    }
};

using FourLanes = Lanes<Int4, Uint4, Float4>;
using EightLanes = Lanes<Int8, Uint8, Float8>;

// Four card groups per lane group, as CardGroup sums them up.
template <typename L>
struct GroupLanes {
    typename L::Int ranks, oddRanks, suit, dups;

    [[gnu::always_inline]] static GroupLanes at(const std::int32_t* ranks,
                                                const std::int32_t* oddRanks,
                                                const std::int32_t* suit, const std::int32_t* dups,
                                                int lane) {
        return {L::load(ranks + lane), L::load(oddRanks + lane), L::load(suit + lane),
                L::load(dups + lane)};
    }
};

// The values of hands of two hole cards and three board cards, lane by lane.
template <typename L>
struct LaneValues {
    typename L::Int value;   // valid where inFull is clear
    typename L::Int inFull;  // all ones where the hand needs the full evaluation
};

// Five distinct cards are valued in the lanes unless they make a full house or four of a kind
// (about 0.2 % of the hands), which are marked for the full evaluation: high card, straight and
// flush by their five ranks, one pair, two pair and three of a kind by their ranks and kicker
// bits.
template <typename L>
[[gnu::always_inline]] inline LaneValues<L> quickValues(const GroupLanes<L>& pair,
                                                        const GroupLanes<L>& triple) {
    using Int = typename L::Int;
    using Uint = typename L::Uint;
    const Int ranks = pair.ranks | triple.ranks;
    // Ranks in both groups (at most two) each add a card beyond the first of its rank:
    // 2 + none + one-at-most counts them, the two tests being -1 when true.
    const Int shared = pair.ranks & triple.ranks;
    const Int sharedNone = shared == 0;
    const Int sharedOneAtMost = (shared & (shared - 1)) == 0;
    const Int dups = pair.dups + triple.dups + 2 + sharedNone + sharedOneAtMost;

    const Int run = ranks & (ranks >> 1) & (ranks >> 2) & (ranks >> 3) & (ranks >> 4);
    const Int isWheel = (ranks & (1 << 12 | 0xF)) == (1 << 12 | 0xF);
    const Int straight = (run != 0) | isWheel;
    const Int flush = pair.suit == triple.suit;  // five cards of one suit: five ranks
    const Int inFull = dups > 2;

    // One pair and two pair: the category is the number of extra cards, over the paired ranks
    // (the ranks held twice) and the kicker bits.
    const Int even = ranks ^ pair.oddRanks ^ triple.oddRanks;
    const Int twoPairs = dups == 2;
    const Uint lowPair = __builtin_bit_cast(Uint, twoPairs) & (L::highBit(even & -even) << 16);
    const Int paired = __builtin_bit_cast(Int, (__builtin_bit_cast(Uint, dups) << 24) |
                                                   (L::highBit(even) << 20) | lowPair) |
                       (ranks ^ even);
    // Three of a kind: the rank that both groups hold, else the triple's own.
    const Int tripsBit = L::select(sharedNone, triple.ranks, shared);
    const Int trips =
        __builtin_bit_cast(Int, (kThreeOfAKind << 24) | (L::highBit(tripsBit) << 20)) |
        (ranks ^ tripsBit);
    // Five ranks: a straight (the wheel's top is the five), a flush, or the ranks alone.
    const Int top = L::select(isWheel, Int{} + 3, __builtin_bit_cast(Int, L::highBit(ranks)));
    const Int straightValue =
        L::select(flush, Int{} + (kStraightFlush << 24), Int{} + (kStraight << 24)) | (top << 20);
    const Int fiveRanks =
        L::select(straight, straightValue, L::select(flush, ranks | (kFlush << 24), ranks));
    const Int value =
        L::select(dups == 0, fiveRanks, L::select(twoPairs & (even == 0), trips, paired));
    return {value, inFull};
}

int valueOfUnion(const SuitMasks& a, const SuitMasks& b) {
    const SuitMasks hand = a | b;
    return handValue(hand.suit[0], hand.suit[1], hand.suit[2], hand.suit[3]);
}

}  // namespace

void BoardTriples::set(int triple, const SuitMasks& masks) {
    const CardGroup group = CardGroup::of(masks, kMixedTriple);
    for (int lane = triple; lane < kCycleLanes; lane += kTriples) {
        _ranks[lane] = static_cast<std::int32_t>(group.ranks);
        _oddRanks[lane] = static_cast<std::int32_t>(group.oddRanks);
        _suit[lane] = group.suit;
        _dups[lane] = group.dups;
    }
    _masks[triple] = masks;
}

template <typename L>
[[gnu::always_inline]] inline int BoardTriples::best(const HolePairLanes& pairs) const {
    using Int = typename L::Int;
    Int best = Int{} == 1;  // zeros
    int bestInFull = 0;
    for (int lane = 0, cycle = 0; lane < pairs.laneCount();
         lane += L::kWidth, cycle = (cycle + L::kWidth) % kCycleLanes) {
        const LaneValues<L> hands = quickValues<L>(
            GroupLanes<L>::at(pairs.ranks, pairs.oddRanks, pairs.suit, pairs.dups, lane),
            GroupLanes<L>::at(_ranks, _oddRanks, _suit, _dups, cycle));
        const Int used = L::load(pairs.used + lane);
        const Int value = hands.value & ~hands.inFull & used;
        best = value > best ? value : best;
        for (int lanes = L::maskOf(hands.inFull & used); lanes != 0; lanes &= lanes - 1) {
            const int inFullLane = lane + __builtin_ctz(lanes);
            const SuitMasks& triple = _masks[inFullLane % kTriples];
            bestInFull = std::max(bestInFull, valueOfUnion(pairs.pairOfLane(inFullLane), triple));
        }
    }
    return std::max(L::maxOf(best), bestInFull);
}

int BoardTriples::bestWithFourLanes(const HolePairLanes& pairs) const {
    return best<FourLanes>(pairs);
}

__attribute__((target("avx2"))) int BoardTriples::bestWithEightLanes(
    const HolePairLanes& pairs) const {
    return best<EightLanes>(pairs);
}

bool BoardTriples::hasEightLanes() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

int BoardTriples::bestWith(const HolePairLanes& pairs) const {
    return hasEightLanes() ? bestWithEightLanes(pairs) : bestWithFourLanes(pairs);
}
