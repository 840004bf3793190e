// The ten board triples of one deal of the four- and five-card games, laid out in lanes for
// evaluating a seat's hole pairs against all of them, eight (or four) hands at a time.
#pragma once

#include <cstdint>

#include "services/CardGroup.h"
#include "services/HolePairLanes.h"
#include "services/SuitMasks.h"

class BoardTriples {
public:
    static constexpr int kTriples = 10;

    void set(int triple, const SuitMasks& masks);

    // The best hand value of every pair of `pairs` with every triple, the same value that
    // handValue gives each union. Every pair must be two distinct cards and every triple three,
    // and no card may be in both: five cards in all. Eight lanes at a time where the processor
    // has AVX2, else four.
    int bestWith(const HolePairLanes& pairs) const;
    int bestWithFourLanes(const HolePairLanes& pairs) const;
    int bestWithEightLanes(const HolePairLanes& pairs) const;  // needs AVX2
    static bool hasEightLanes();

private:
    // The triples repeat in forty lanes, so that any group of four or eight lanes of a seat's
    // pairs, taken in order, meets as many consecutive lanes here: lane j holds triple j % 10.
    static constexpr int kCycleLanes = 4 * kTriples;
    static constexpr int kMixedTriple = -2;  // never equal to a pair's suit

    template <typename LaneSet>
    int best(const HolePairLanes& pairs) const;

    alignas(32) std::int32_t _ranks[kCycleLanes] = {};
    alignas(32) std::int32_t _oddRanks[kCycleLanes] = {};
    alignas(32) std::int32_t _suit[kCycleLanes] = {};
    alignas(32) std::int32_t _dups[kCycleLanes] = {};
    SuitMasks _masks[kTriples];
};
