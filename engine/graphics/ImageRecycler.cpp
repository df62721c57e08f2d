/*
 * Lends out large images whose deleter returns them to a shared, mutex-guarded shelf instead of
 * freeing them at once. take looks on the shelf first and allocates when no image of the exact
 * size waits; dropping the last pointer runs put, which keeps or frees the image. Each such
 * deleter holds a share of the shelf, which is why images may be dropped after the recycler is
 * gone.
 */
#include "engine/graphics/ImageRecycler.h"

#include "engine/graphics/Image.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

size_t rgbaBytes(const Size& size)
{
    return size_t(std::max(size.width(), 0)) * size_t(std::max(size.height(), 0)) * 4;
}

} // namespace

struct ImageRecycler::Shelf
{
    explicit Shelf(size_t capacity) : capacity(capacity) {}

    // Keeps `image` when it still is what it was made as and there is room; frees it otherwise.
    void put(Image* image, const Size& made)
    {
        // Owned before any check, so each early return frees the image; declared ahead of the
        // guard, it is destroyed after the lock is released.
        std::unique_ptr<Image> owned(image);
        const size_t bytes = rgbaBytes(made);
        // A holder may have shrunk the image with nextMipmap or resized its vector through
        // getPixels; keeping it would falsify the byte count and later takes.
        if (image->getSize() != made || image->getBpp() != 4 || image->getPixels().size() != bytes)
            return;
        const std::lock_guard guard(lock);
        if (keptBytes + bytes > capacity)
            return;
        kept.push_back(std::move(owned));
        keptBytes += bytes;
    }

    // The most recently kept image of `size` (its memory the likeliest still in a cache), or null.
    std::unique_ptr<Image> get(const Size& size)
    {
        const std::lock_guard guard(lock);
        for (size_t i = kept.size(); i-- > 0;)
            if (kept[i]->getSize() == size) {
                std::unique_ptr<Image> image = std::move(kept[i]);
                kept.erase(kept.begin() + std::ptrdiff_t(i));
                keptBytes -= rgbaBytes(size);
                return image;
            }
        return nullptr;
    }

    const size_t capacity;
    mutable std::mutex lock;
    std::vector<std::unique_ptr<Image>> kept;
    size_t keptBytes = 0;
};

ImageRecycler::ImageRecycler(size_t capacity) : m_shelf(std::make_shared<Shelf>(capacity)) {}

ImageRecycler::~ImageRecycler() = default;

ImagePtr ImageRecycler::take(const Size& size)
{
    // A 128 x 128 image takes exactly 65536 bytes and is recycled; 127 x 128 takes 65024 and gets
    // an ordinary pointer.
    if (rgbaBytes(size) < MinBytes)
        return std::make_shared<Image>(size);
    std::unique_ptr<Image> image = m_shelf->get(size);
    if (image) {
        std::memset(image->getPixels().data(), 0, image->getPixels().size());
        image->setTransparentPixel(false);
    } else {
        image = std::make_unique<Image>(size);
    }
    return ImagePtr(image.release(), [shelf = m_shelf, size](Image* dropped) { shelf->put(dropped, size); });
}

size_t ImageRecycler::keptBytes() const
{
    const std::lock_guard guard(m_shelf->lock);
    return m_shelf->keptBytes;
}
