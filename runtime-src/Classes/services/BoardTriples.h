// The ten board triples of one deal of the four- and five-card games, laid out in lanes for
// evaluating a seat's hole pairs against all of them four hands at a time.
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
    // and no card may be in both: five cards in all.
    int bestWith(const HolePairLanes& pairs) const;

private:
    // The triples repeat in twenty lanes, so that any four lanes of a seat's pairs, taken in
    // order, meet four consecutive lanes here: lane j holds triple j % 10.
    static constexpr int kCycleLanes = 2 * kTriples;
    static constexpr int kMixedTriple = -2;  // never equal to a pair's suit

    alignas(16) std::uint32_t _ranks[kCycleLanes] = {};
    alignas(16) std::uint32_t _oddRanks[kCycleLanes] = {};
    alignas(16) std::int32_t _suit[kCycleLanes] = {};
    alignas(16) std::int32_t _dups[kCycleLanes] = {};
    SuitMasks _masks[kTriples];
};
