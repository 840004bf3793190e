// The hole pairs of one seat in the four- and five-card games, laid out in lanes: lane i holds
// pair i / 10, to be met with board triple i % 10 (see BoardTriples).
#pragma once

#include <cstdint>

#include "services/CardGroup.h"
#include "services/SuitMasks.h"

class HolePairLanes {
public:
    static constexpr int kMaxPairs = 10;
    static constexpr int kTriplesPerPair = 10;
    static constexpr int kMaxLanes = kMaxPairs * kTriplesPerPair;

    // The seat's `count` pairs (at most ten), in order.
    void set(const SuitMasks* pairs, int count);

    int laneCount() const { return _laneCount; }  // a multiple of four
    const SuitMasks& pairOfLane(int lane) const { return _pairs[lane / kTriplesPerPair]; }

    alignas(16) std::uint32_t ranks[kMaxLanes] = {};
    alignas(16) std::uint32_t oddRanks[kMaxLanes] = {};
    alignas(16) std::int32_t suit[kMaxLanes] = {};
    alignas(16) std::int32_t dups[kMaxLanes] = {};

private:
    static constexpr int kMixedPair = -1;  // never equal to a triple's suit

    int _laneCount = 0;
    SuitMasks _pairs[kMaxPairs];
};
