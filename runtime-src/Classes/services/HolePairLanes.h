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
    static constexpr int kLaneGroup = 8;   // lanes are read eight (or four) at a time
    static constexpr int kMaxLanes = 104;  // ten pairs, rounded up to a whole group

    // The seat's `count` pairs (at most ten), in order.
    void set(const SuitMasks* pairs, int count);

    // Lanes in use, rounded up to a multiple of eight; `used` is -1 in the lanes that hold a
    // pair and 0 in the rest.
    int laneCount() const { return _laneCount; }
    const SuitMasks& pairOfLane(int lane) const { return _pairs[lane / kTriplesPerPair]; }

    alignas(32) std::int32_t ranks[kMaxLanes] = {};
    alignas(32) std::int32_t oddRanks[kMaxLanes] = {};
    alignas(32) std::int32_t suit[kMaxLanes] = {};
    alignas(32) std::int32_t dups[kMaxLanes] = {};
    alignas(32) std::int32_t used[kMaxLanes] = {};

private:
    static constexpr int kMixedPair = -1;  // never equal to a triple's suit

    int _laneCount = 0;
    SuitMasks _pairs[kMaxPairs];
};
