#include "engine/net/Xtea.h"

// The vector helpers below stay inside this file, so the calling convention that GCC warns about
// for vector values without wide registers never meets other code.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace xtea {

namespace {

constexpr uint32_t Delta = 0x9E3779B9;
constexpr int Rounds = 32;
// Blocks have no chaining, so this many are enciphered side by side in vector lanes that share
// each round key; the rest of fewer blocks goes one block at a time.
constexpr size_t Lanes = 16;

// The key words as each half-round adds them: sum + k[sum & 3] and, after sum grows by the
// delta, sum + k[(sum >> 11) & 3].
struct RoundKeys
{
    uint32_t first[Rounds];
    uint32_t second[Rounds];

    explicit RoundKeys(const Key& key)
    {
        uint32_t sum = 0;
        for (int round = 0; round < Rounds; ++round) {
            first[round] = sum + key[sum & 3];
            sum += Delta;
            second[round] = sum + key[(sum >> 11) & 3];
        }
    }
};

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

inline uint32_t mix(uint32_t v)
{
    return ((v << 4) ^ (v >> 5)) + v;
}

// One block alone, for the rest that does not fill the lanes: small frames stay cheap.
void encryptBlock(uint8_t* bytes, const RoundKeys& keys)
{
    uint32_t v0 = load(bytes);
    uint32_t v1 = load(bytes + 4);
    for (int round = 0; round < Rounds; ++round) {
        v0 += mix(v1) ^ keys.first[round];
        v1 += mix(v0) ^ keys.second[round];
    }
    store(bytes, v0);
    store(bytes + 4, v1);
}

void decryptBlock(uint8_t* bytes, const RoundKeys& keys)
{
    uint32_t v0 = load(bytes);
    uint32_t v1 = load(bytes + 4);
    for (int round = Rounds - 1; round >= 0; --round) {
        v1 -= mix(v0) ^ keys.second[round];
        v0 -= mix(v1) ^ keys.first[round];
    }
    store(bytes, v0);
    store(bytes + 4, v1);
}

// Sixteen 32-bit lanes: the compiler splits each operation over the vector registers it has,
// whose independent chains hide the latency of the rounds.
using Lane = uint32_t __attribute__((vector_size(4 * Lanes)));

void loadLanes(const uint8_t* bytes, Lane& v0, Lane& v1)
{
    for (size_t lane = 0; lane < Lanes; ++lane) {
        v0[lane] = load(bytes + 8 * lane);
        v1[lane] = load(bytes + 8 * lane + 4);
    }
}

void storeLanes(uint8_t* bytes, const Lane& v0, const Lane& v1)
{
    for (size_t lane = 0; lane < Lanes; ++lane) {
        store(bytes + 8 * lane, v0[lane]);
        store(bytes + 8 * lane + 4, v1[lane]);
    }
}

void encryptLanes(uint8_t* bytes, const RoundKeys& keys)
{
    Lane v0, v1;
    loadLanes(bytes, v0, v1);
    for (int round = 0; round < Rounds; ++round) {
        v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ keys.first[round];
        v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ keys.second[round];
    }
    storeLanes(bytes, v0, v1);
}

void decryptLanes(uint8_t* bytes, const RoundKeys& keys)
{
    Lane v0, v1;
    loadLanes(bytes, v0, v1);
    for (int round = Rounds - 1; round >= 0; --round) {
        v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ keys.second[round];
        v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ keys.first[round];
    }
    storeLanes(bytes, v0, v1);
}

} // namespace

void encrypt(uint8_t* bytes, size_t size, const Key& key)
{
    const RoundKeys keys(key);
    size_t at = 0;
    for (; at + 8 * Lanes <= size; at += 8 * Lanes)
        encryptLanes(bytes + at, keys);
    for (; at + 8 <= size; at += 8)
        encryptBlock(bytes + at, keys);
}

void decrypt(uint8_t* bytes, size_t size, const Key& key)
{
    const RoundKeys keys(key);
    size_t at = 0;
    for (; at + 8 * Lanes <= size; at += 8 * Lanes)
        decryptLanes(bytes + at, keys);
    for (; at + 8 <= size; at += 8)
        decryptBlock(bytes + at, keys);
}

} // namespace xtea
