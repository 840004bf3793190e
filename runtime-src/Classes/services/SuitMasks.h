// A set of cards as four 13-bit rank masks, one per suit (suit 0 first).
#pragma once

#include <cstdint>

#include "services/HandTables.h"

struct SuitMasks {
    std::uint32_t suit[4] = {0, 0, 0, 0};

    // ORs the card's rank bit into the mask of its suit; no card (any value outside 0..51)
    // adds nothing, and a card added twice counts once.
    void add(int code) {
        if (!isCard(code))
            return;
        const CardInfo& info = cardInfoTable[code];
        suit[info.suit] |= static_cast<std::uint32_t>(info.rankBit);
    }
    SuitMasks operator|(const SuitMasks& other) const {
        SuitMasks both;
        for (int s = 0; s < 4; ++s) both.suit[s] = suit[s] | other.suit[s];
        return both;
    }
    bool overlaps(const SuitMasks& other) const {
        return ((suit[0] & other.suit[0]) | (suit[1] & other.suit[1]) | (suit[2] & other.suit[2]) |
                (suit[3] & other.suit[3])) != 0;
    }
    int cardCount() const {
        return bitCountTable[suit[0]] + bitCountTable[suit[1]] + bitCountTable[suit[2]] +
               bitCountTable[suit[3]];
    }
};
