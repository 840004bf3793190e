// Constant lookup data of the hand evaluator: what each card code stands for, and six tables
// indexed by a 13-bit rank mask (bit r set = rank r present, rank 0 the deuce .. 12 the ace).
#pragma once

#include <array>
#include <cstdint>

// Card codes are 0..51: suit = code / 13, rank = code % 13.
constexpr int kCardCount = 52;
constexpr int kRankCount = 13;
constexpr int kRankMaskCount = 1 << kRankCount;
constexpr std::uint32_t kAllRanks = kRankMaskCount - 1;

struct CardInfo {
    int suit;
    int rank;
    int rankBit;  // 1 << rank
};

using RankMaskTable = std::array<int, kRankMaskCount>;

extern const std::array<CardInfo, kCardCount> cardInfoTable;

extern const RankMaskTable bitCountTable;     // number of set bits
extern const RankMaskTable straightTopTable;  // top rank of the highest straight (wheel: 3), else 0
extern const RankMaskTable highBitTable;      // index of the highest set bit, -1 for 0
extern const RankMaskTable topFiveTable;      // the mask reduced to its five highest bits
extern const RankMaskTable topThreeTable;     // the mask reduced to its three highest bits
extern const RankMaskTable lowBitTable;       // index of the lowest set bit, -1 for 0

// True for a card code; the unsigned comparison makes every negative value (the empty slot -1)
// no card.
constexpr bool isCard(int code) {
    return static_cast<unsigned>(code) <= 51u;
}
