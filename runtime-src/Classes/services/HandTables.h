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

// Three of the tables packed into one, 16 KB, small enough to stay in the first-level cache in
// the hot loop of the four- and five-card games: bits 0..3 bitCount, bits 4..7 straightTop,
// bits 8..11 highBit + 1.
extern const std::array<std::uint16_t, kRankMaskCount> rankSummaryTable;
constexpr int summaryBitCount(unsigned summary) { return summary & 0xF; }
constexpr int summaryStraightTop(unsigned summary) { return (summary >> 4) & 0xF; }
constexpr int summaryHighBit(unsigned summary) { return static_cast<int>(summary >> 8) - 1; }

// True for a card code; the unsigned comparison makes every negative value (the empty slot -1)
// no card.
constexpr bool isCard(int code) { return static_cast<unsigned>(code) <= 51u; }
