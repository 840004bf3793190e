// The ten board triples of one deal of the four- and five-card games, laid out in lanes for
// evaluating one hole pair against all of them four at a time.
#pragma once

#include <cstdint>

#include "services/CardGroup.h"
#include "services/SuitMasks.h"

class BoardTriples {
public:
    static constexpr int kTriples = 10;
    static constexpr int kLanes = 12;  // three groups of four; the last two lanes stay unused

    void set(int triple, const SuitMasks& masks);

    // The best hand value of `pair` with each of the ten triples, the same value handValue
    // gives their union. The pair and every triple must be distinct cards, and no card may be
    // in both: a pair of two cards and a triple of three, five cards in all.
    int bestWith(const SuitMasks& pair, const CardGroup& pairGroup) const;

private:
    static constexpr int kMixedTriple = -2;  // never equal to a pair's suit

    alignas(16) std::uint32_t _ranks[kLanes] = {};
    alignas(16) std::uint32_t _oddRanks[kLanes] = {};
    alignas(16) std::int32_t _suit[kLanes] = {kMixedTriple, kMixedTriple, kMixedTriple,
                                              kMixedTriple, kMixedTriple, kMixedTriple,
                                              kMixedTriple, kMixedTriple, kMixedTriple,
                                              kMixedTriple, kMixedTriple, kMixedTriple};
    alignas(16) std::int32_t _dups[kLanes] = {};
    SuitMasks _masks[kLanes];
};
