/*
 * Encrypts and decrypts byte strings by turning them into 32-bit words, mixing the words in place
 * and turning them back into bytes. encrypt appends the byte length as a last word before mixing;
 * decrypt mixes backwards and uses that word both to check the result and to cut off the padding.
 * The two directions must agree on round count, key layout and mixing function.
 */
#include "scripting/Xxtea.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace cocos2d {
namespace xxtea {
namespace {

constexpr uint32_t kDelta = 0x9e3779b9;

struct Key {
    uint32_t k[4] = {0, 0, 0, 0};
};

// Bytes are combined low byte first, whatever the machine's byte order: the key 01 02 03 04 05
// gives k[0] = 0x04030201 and k[1] = 5, the rest 0.
Key makeKey(const unsigned char* key, size_t keyLength) {
    unsigned char bytes[16] = {0};
    if (key != nullptr) {
        memcpy(bytes, key, keyLength < 16 ? keyLength : 16);
    }
    Key result;
    for (int i = 0; i < 4; ++i) {
        result.k[i] = uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 |
                      uint32_t(bytes[i * 4 + 2]) << 16 | uint32_t(bytes[i * 4 + 3]) << 24;
    }
    return result;
}

std::vector<uint32_t> toWords(const unsigned char* bytes, size_t length) {
    // Rounds up to whole words: 5 bytes give 2 words, and the three unused bytes of the second
    // stay 0.
    std::vector<uint32_t> words((length + 3) / 4, 0);
    for (size_t i = 0; i < length; ++i) {
        words[i / 4] |= uint32_t(bytes[i]) << ((i % 4) * 8);
    }
    return words;
}

// The length must not exceed four times the word count, as the words are indexed unchecked.
std::string toBytes(const std::vector<uint32_t>& words, size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = char((words[i / 4] >> ((i % 4) * 8)) & 0xff);
    }
    return bytes;
}

// Both p & 3 and e lie in 0..3, so their XOR is a valid index into the four key words.
inline uint32_t mx(uint32_t sum, uint32_t y, uint32_t z, size_t p, uint32_t e, const Key& key) {
    return (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key.k[(p & 3) ^ e] ^ z));
}

void encryptWords(std::vector<uint32_t>& v, const Key& key) {
    const size_t n = v.size();
    // The mixing needs a neighbour, so a single word stays as it is; empty data, framed as just
    // its length word, takes this path.
    if (n < 2) {
        return;
    }
    // Short inputs get more rounds: 2 words give 32, 53 or more give 6.
    uint32_t rounds = 6 + 52 / uint32_t(n);
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    while (rounds-- > 0) {
        sum += kDelta;
        const uint32_t e = (sum >> 2) & 3;
        size_t p = 0;
        for (; p < n - 1; ++p) {
            const uint32_t y = v[p + 1];
            // z takes the new value of this word and feeds the next one, so the order of the walk
            // matters.
            z = v[p] += mx(sum, y, z, p, e, key);
        }
        // The last word wraps around to the first, with p now n - 1.
        const uint32_t y = v[0];
        z = v[n - 1] += mx(sum, y, z, p, e, key);
    }
}

void decryptWords(std::vector<uint32_t>& v, const Key& key) {
    const size_t n = v.size();
    if (n < 2) {
        return;
    }
    const uint32_t rounds = 6 + 52 / uint32_t(n);
    // Starts at the sum that encryption ended with, modulo 2^32, and counts back to 0 in exactly
    // as many rounds.
    uint32_t sum = rounds * kDelta;
    uint32_t y = v[0];
    while (sum != 0) {
        const uint32_t e = (sum >> 2) & 3;
        size_t p = n - 1;
        // Walks from the last word down, undoing the encryption steps in reverse order.
        for (; p > 0; --p) {
            const uint32_t z = v[p - 1];
            y = v[p] -= mx(sum, y, z, p, e, key);
        }
        const uint32_t z = v[n - 1];
        y = v[0] -= mx(sum, y, z, p, e, key);
        sum -= kDelta;
    }
}

}  // namespace

std::string encrypt(const void* data, size_t length, const unsigned char* key, size_t keyLength) {
    std::vector<uint32_t> words = toWords(static_cast<const unsigned char*>(data), length);
    words.push_back(uint32_t(length));
    encryptWords(words, makeKey(key, keyLength));
    return toBytes(words, words.size() * 4);
}

bool decrypt(const void* data, size_t length, const unsigned char* key, size_t keyLength,
             std::string* plain) {
    plain->clear();
    // Refusing 0 also ensures at least one word, which the subtraction and back() below rely on.
    if (length == 0 || length % 4 != 0) {
        return false;
    }
    std::vector<uint32_t> words = toWords(static_cast<const unsigned char*>(data), length);
    decryptWords(words, makeKey(key, keyLength));
    // For 12 bytes there are 3 words and the capacity is 8, so length words from 5 to 8 are
    // accepted.
    const size_t capacity = (words.size() - 1) * 4;
    const size_t plainLength = words.back();
    // The padding is at most three bytes, so a length word outside that window is a wrong key.
    if (plainLength > capacity || plainLength + 3 < capacity) {
        return false;
    }
    words.pop_back();
    *plain = toBytes(words, plainLength);
    return true;
}

}  // namespace xxtea
}  // namespace cocos2d
