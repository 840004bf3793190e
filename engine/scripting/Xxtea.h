#pragma once

#include <cstddef>
#include <string>

namespace cocos2d {

// XXTEA over little-endian 32-bit words, in the common framing: the plaintext is padded with zero
// bytes to whole words and followed by one word holding its byte length, so that decryption
// gives back exactly the original bytes. The key is zero-padded (or cut) to 16 bytes.
namespace xxtea {

std::string encrypt(const void* data, size_t length, const unsigned char* key, size_t keyLength);

// False when the bytes are not whole words or their length word does not fit (wrong key or
// damaged data); *plain is left empty then.
bool decrypt(const void* data, size_t length, const unsigned char* key, size_t keyLength,
             std::string* plain);

}  // namespace xxtea
}  // namespace cocos2d
