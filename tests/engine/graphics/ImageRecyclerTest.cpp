#include "engine/graphics/ImageRecycler.h"

#include "engine/graphics/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

constexpr size_t LayoutBytes = 128 * 128 * 4;

bool allZero(const Image& image)
{
    const auto& pixels = image.getPixels();
    return std::all_of(pixels.begin(), pixels.end(), [](uint8_t byte) { return byte == 0; });
}

// A dropped image's memory comes back zeroed and unmarked for the next image of its size, also when
// another thread dropped it; other sizes get new images.
TEST(ImageRecycler, ADroppedImageComesBackZeroedForItsSize)
{
    ImageRecycler recycler(4 * LayoutBytes);
    ImagePtr image = recycler.take(Size(128, 128));
    ASSERT_EQ(image->getPixels().size(), LayoutBytes);
    EXPECT_TRUE(allZero(*image));
    std::fill(image->getPixels().begin(), image->getPixels().end(), uint8_t(0xAB));
    image->setTransparentPixel(true);
    const uint8_t* storage = image->getPixels().data();
    std::thread([dropped = std::move(image)]() mutable { dropped.reset(); }).join();
    EXPECT_EQ(recycler.keptBytes(), LayoutBytes);

    const ImagePtr wider = recycler.take(Size(256, 128));
    EXPECT_NE(wider->getPixels().data(), storage);
    EXPECT_EQ(recycler.keptBytes(), LayoutBytes);

    const ImagePtr again = recycler.take(Size(128, 128));
    EXPECT_EQ(again->getPixels().data(), storage);
    EXPECT_EQ(again->getSize(), Size(128, 128));
    EXPECT_TRUE(allZero(*again));
    EXPECT_FALSE(again->hasTransparentPixel());
    EXPECT_EQ(recycler.keptBytes(), 0u);
}

// What is kept stays within the capacity; small images, and images whose holder changed their size,
// are freed rather than kept.
TEST(ImageRecycler, KeepsOnlyWhatFitsAndIsStillItsSize)
{
    ImageRecycler recycler(2 * LayoutBytes);
    std::vector<ImagePtr> images;
    for (int i = 0; i < 3; ++i)
        images.push_back(recycler.take(Size(128, 128)));
    images.clear();
    EXPECT_EQ(recycler.keptBytes(), 2 * LayoutBytes);

    ImageRecycler empty(4 * LayoutBytes);
    const size_t smallSide = 64; // 64 x 64 x 4 bytes: below MinBytes
    static_assert(smallSide * smallSide * 4 < ImageRecycler::MinBytes);
    empty.take(Size(int(smallSide), int(smallSide))).reset();
    ImagePtr shrunk = empty.take(Size(128, 128));
    ASSERT_TRUE(shrunk->nextMipmap());
    shrunk.reset();
    EXPECT_EQ(empty.keptBytes(), 0u);
}

// An image may outlive the recycler that made it.
TEST(ImageRecycler, ImagesOutliveTheRecycler)
{
    ImagePtr image;
    {
        ImageRecycler recycler(LayoutBytes);
        image = recycler.take(Size(128, 128));
        recycler.take(Size(128, 128)).reset();
    }
    image->getPixels()[0] = 1;
    image.reset();
}

} // namespace
