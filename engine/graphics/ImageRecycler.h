#pragma once

#include "engine/core/Size.h"
#include "engine/graphics/declarations.h"

#include <cstddef>
#include <memory>

// Keeps the pixel memory of large RGBA images that recur in the same sizes (the thing-type texture
// layouts) when their last holder drops them, and hands it out again zeroed. A burst of builds then
// writes memory already mapped instead of having the kernel fault fresh pages in: a large block that
// is freed goes back to the system at once, on the worker threads' heaps above all. Any thread may
// take and drop images; at most `capacity` bytes wait for reuse. The images it hands out may
// outlive it.
class ImageRecycler
{
public:
    // Images smaller than this come quickly from the heap's own free lists and are not kept.
    static constexpr size_t MinBytes = 64 * 1024;

    explicit ImageRecycler(size_t capacity);
    ~ImageRecycler();
    ImageRecycler(const ImageRecycler&) = delete;
    ImageRecycler& operator=(const ImageRecycler&) = delete;

    // A zeroed RGBA image of `size`, not transparent-marked: kept memory of that size when there is
    // some, else a new image. When the last pointer to one of at least MinBytes is dropped, its
    // memory is kept while the capacity allows and the image still has the size it was made with.
    ImagePtr take(const Size& size);
    // The bytes waiting for reuse now.
    size_t keptBytes() const;

private:
    struct Shelf;
    std::shared_ptr<Shelf> m_shelf;
};
