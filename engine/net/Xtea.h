#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The XTEA block cipher as the game frame uses it: 32 rounds, delta 0x9E3779B9, each 8-byte block
// two little-endian words, blocks enciphered one by one in place with no chaining. Pure
// functions; any thread.
namespace xtea {

using Key = std::array<uint32_t, 4>;

// `size` must be a multiple of 8.
void encrypt(uint8_t* bytes, size_t size, const Key& key);
void decrypt(uint8_t* bytes, size_t size, const Key& key);

} // namespace xtea
