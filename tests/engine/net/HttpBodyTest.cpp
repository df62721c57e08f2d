#include "engine/net/HttpBody.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace {

std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 13 % 251);
    return bytes;
}

// Growing keeps every byte already there, from a small buffer past several megabytes, and the
// data stays what was written into the room.
TEST(HttpBody, GrowingKeepsTheDataWritten)
{
    HttpBody body;
    EXPECT_TRUE(body.empty());
    const std::string bytes = pattern(5u << 20);
    size_t written = 0;
    for (size_t capacity = 100; written < bytes.size(); capacity *= 3) {
        ASSERT_TRUE(body.reserve(capacity));
        ASSERT_GE(body.capacity(), capacity);
        const size_t count = std::min(body.capacity(), bytes.size()) - written;
        std::memcpy(body.data() + written, bytes.data() + written, count);
        written += count;
        body.setSize(written);
        ASSERT_TRUE(body.view() == std::string_view(bytes).substr(0, written));
    }
    body.fit();
    EXPECT_LT(body.capacity(), bytes.size() + 4096);
    EXPECT_TRUE(body == bytes);
}

// Two large bodies growing in turns sit side by side in memory and ask for huge pages; each still
// grows and gives back its spare pages with its data intact.
TEST(HttpBody, LargeBodiesGrowingSideBySideKeepTheirData)
{
    const std::string bytes = pattern(32u << 20);
    HttpBody bodies[2];
    for (size_t size = 1u << 20; size <= bytes.size(); size *= 2) {
        for (HttpBody& body : bodies) {
            const size_t written = body.size();
            // Room past the data, as a read asks for it.
            ASSERT_TRUE(body.reserve(size + 65536)) << size;
            std::memcpy(body.data() + written, bytes.data() + written, size - written);
            body.setSize(size);
        }
    }
    for (HttpBody& body : bodies) {
        body.fit();
        EXPECT_LT(body.capacity(), bytes.size() + 4096);
        EXPECT_TRUE(body == bytes);
    }
}

TEST(HttpBody, RefusedRoomChangesNothing)
{
    HttpBody body;
    ASSERT_TRUE(body.reserve(10));
    std::memcpy(body.data(), "0123456789", 10);
    body.setSize(10);
    const size_t capacity = body.capacity();
    EXPECT_FALSE(body.reserve(SIZE_MAX - 1));
    EXPECT_FALSE(body.reserve(size_t(1) << 62));
    EXPECT_EQ(body.capacity(), capacity);
    EXPECT_EQ(body, "0123456789");
}

TEST(HttpBody, ErasingTheHeadAndMovingKeepTheRest)
{
    HttpBody body;
    ASSERT_TRUE(body.reserve(16));
    std::memcpy(body.data(), "HEAD\r\n\r\nbody", 12);
    body.setSize(12);
    body.erasePrefix(8);
    EXPECT_EQ(body, "body");
    EXPECT_EQ(body.find("dy"), 2u);

    const HttpBody copy = body;
    HttpBody taken = std::move(body);
    EXPECT_EQ(taken, "body");
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(body.data(), nullptr);
    body = std::move(taken);
    EXPECT_EQ(body.str(), "body");
    EXPECT_EQ(copy, "body");
    EXPECT_NE(copy.data(), body.data());
    body.erasePrefix(10);
    EXPECT_TRUE(body.empty());
    // An empty body gives its pages back when fitted.
    body.fit();
    EXPECT_EQ(body.capacity(), 0u);
}

} // namespace
