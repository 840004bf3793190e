#include "services/HolePairLanes.h"

void HolePairLanes::set(const SuitMasks* pairs, int count) {
    _laneCount = count * kTriplesPerPair;
    for (int p = 0; p < count; ++p) {
        _pairs[p] = pairs[p];
        const CardGroup group = CardGroup::of(pairs[p], kMixedPair);
        for (int lane = p * kTriplesPerPair; lane < (p + 1) * kTriplesPerPair; ++lane) {
            ranks[lane] = group.ranks;
            oddRanks[lane] = group.oddRanks;
            suit[lane] = group.suit;
            dups[lane] = group.dups;
        }
    }
}
