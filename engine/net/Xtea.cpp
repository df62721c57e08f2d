#include "engine/net/Xtea.h"

#include <cstring>

namespace xtea {

namespace {

constexpr uint32_t Delta = 0x9E3779B9;
constexpr int Rounds = 32;

inline uint32_t load(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

inline void store(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

} // namespace

void encrypt(uint8_t* bytes, size_t size, const Key& key)
{
    for (size_t at = 0; at + 8 <= size; at += 8) {
        uint32_t v0 = load(bytes + at);
        uint32_t v1 = load(bytes + at + 4);
        uint32_t sum = 0;
        for (int round = 0; round < Rounds; ++round) {
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
            sum += Delta;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        }
        store(bytes + at, v0);
        store(bytes + at + 4, v1);
    }
}

void decrypt(uint8_t* bytes, size_t size, const Key& key)
{
    for (size_t at = 0; at + 8 <= size; at += 8) {
        uint32_t v0 = load(bytes + at);
        uint32_t v1 = load(bytes + at + 4);
        uint32_t sum = Delta * Rounds;
        for (int round = 0; round < Rounds; ++round) {
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
            sum -= Delta;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        }
        store(bytes + at, v0);
        store(bytes + at + 4, v1);
    }
}

} // namespace xtea
