/*
 * Spreads a seat's hole pairs over flat lanes, each pair repeated ten times, once for each board
 * triple it meets.
 */
#include "services/HolePairLanes.h"

void HolePairLanes::set(const SuitMasks* pairs, int count) {
    const int lanesUsed = count * kTriplesPerPair;
    // Six pairs fill 60 lanes and round up to 64; ten fill 100 and round up to 104.
    _laneCount = (lanesUsed + kLaneGroup - 1) / kLaneGroup * kLaneGroup;
    for (int lane = 0; lane < _laneCount; ++lane) {
        const int p = lane / kTriplesPerPair;
        const CardGroup group =
            lane < lanesUsed ? CardGroup::of(pairs[p], kMixedPair) : CardGroup{};
        ranks[lane] = static_cast<std::int32_t>(group.ranks);
        oddRanks[lane] = static_cast<std::int32_t>(group.oddRanks);
        suit[lane] = lane < lanesUsed ? group.suit : kMixedPair;
        dups[lane] = group.dups;
        used[lane] = lane < lanesUsed ? -1 : 0;
    }
    for (int p = 0; p < count; ++p) _pairs[p] = pairs[p];
}
