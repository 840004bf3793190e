// A group of cards summed up for the quick evaluation of two hole cards with three board cards.
// When the two groups share no card, their union's ranks are the OR of theirs, its ranks held
// an odd number of times the XOR of theirs, its cards beyond the first of each rank those of
// each group plus the ranks both hold, and it is five of one suit only when both groups are of
// that one suit.
#pragma once

#include <cstdint>

#include "services/SuitMasks.h"

struct CardGroup {
    std::uint32_t ranks = 0;     // ranks present
    std::uint32_t oddRanks = 0;  // ranks held in an odd number of suits
    int suit = -1;               // the one suit of all the cards, else the group's `mixed`
    int dups = 0;                // cards beyond the first of each rank

    static CardGroup of(const SuitMasks& masks, int mixed) {
        CardGroup group;
        int suits = 0;
        for (int s = 0; s < 4; ++s) {
            group.ranks |= masks.suit[s];
            group.oddRanks ^= masks.suit[s];
            if (masks.suit[s] != 0) {
                ++suits;
                group.suit = s;
            }
        }
        if (suits != 1)
            group.suit = mixed;
        group.dups = masks.cardCount() - bitCountTable[group.ranks];
        return group;
    }
};
