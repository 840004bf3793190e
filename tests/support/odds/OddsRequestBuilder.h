// Builds the 80-number request of the equity calculator for tests and benchmarks, and names
// cards as text ("As", "Td"; suits c d h s stand for suits 0..3).
#pragma once

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace odds_test {

constexpr int kHoldem = 0;
constexpr int kFourCard = 1;
constexpr int kFiveCard = 2;

// The code is suit * 13 + rank, with the deuce as rank 0: "As" is 3 * 13 + 12 = 51 and "Td" is 1 *
// 13 + 8 = 21. Case matters.
inline int card(const std::string& text) {
    static const char kRanks[] = "23456789TJQKA";
    static const char kSuits[] = "cdhs";
    const char* rank = text.size() == 2 ? std::strchr(kRanks, text[0]) : nullptr;
    const char* suit = text.size() == 2 ? std::strchr(kSuits, text[1]) : nullptr;
    // strchr also finds the terminating zero of its table, so a zero character in the text needs
    // the two extra checks.
    if (rank == nullptr || suit == nullptr || *rank == 0 || *suit == 0) {
        throw std::invalid_argument("bad card " + text);
    }
    return static_cast<int>(suit - kSuits) * 13 + static_cast<int>(rank - kRanks);
}

inline std::vector<int> cards(std::initializer_list<const char*> texts) {
    std::vector<int> codes;
    for (const char* text : texts) codes.push_back(card(text));
    return codes;
}

// Slots 0..44 hold nine blocks of five hole cards, 45..49 the board and 50..64 the removed cards;
// card slots left alone stay -1. The counts, flags and seats follow from 65 on.
class OddsRequestBuilder {
public:
    explicit OddsRequestBuilder(int type) : _numbers(80, -1) {
        _numbers[65] = 0;
        _numbers[66] = 0;
        _numbers[67] = type;
        _numbers[68] = 0;
        _numbers[69] = 0;
        for (int k = 0; k < 9; ++k) _numbers[70 + k] = 0;
        _numbers[79] = 0;
    }

    // Adds the next all-in player, on `seat`, holding `holes` (codes; -1 for an empty slot).
    OddsRequestBuilder& player(int seat, const std::vector<int>& holes) {
        // Blocks are given out in call order, whatever the seat: the second player gets block 1,
        // with holes from slot 5 and the seat in slot 71.
        const int block = _numbers[69]++;
        for (std::size_t i = 0; i < holes.size(); ++i) _numbers[5 * block + i] = holes[i];
        _numbers[70 + block] = seat;
        return *this;
    }
    OddsRequestBuilder& board(const std::vector<int>& codes) {
        for (std::size_t i = 0; i < codes.size(); ++i) _numbers[45 + i] = codes[i];
        return *this;
    }
    OddsRequestBuilder& removed(const std::vector<int>& codes, bool leaveDeck) {
        for (std::size_t i = 0; i < codes.size(); ++i) _numbers[50 + i] = codes[i];
        _numbers[65] = static_cast<int>(codes.size());
        _numbers[66] = leaveDeck ? 1 : 0;
        return *this;
    }
    OddsRequestBuilder& deals(int count) { return set(79, count); }
    // Overwrites a single slot, so a call made last wins over the values the other methods put
    // there.
    OddsRequestBuilder& set(int index, int value) {
        _numbers[index] = value;
        return *this;
    }
    const std::vector<int>& numbers() const { return _numbers; }

private:
    std::vector<int> _numbers;
};

}  // namespace odds_test
