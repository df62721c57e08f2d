#include "engine/graphics/WindowImages.h"

#include "engine/core/Size.h"
#include "engine/graphics/Image.h"

#include <utility>

namespace windowimages {

std::optional<WindowImage> load(const std::string& file)
{
    const ImagePtr image = Image::load(file);
    if (!image)
        return std::nullopt;
    // The image is ours alone, so its pixels move over instead of being copied.
    return WindowImage{image->getWidth(), image->getHeight(), image->getBpp(), std::move(image->getPixels())};
}

void installLoader()
{
    PlatformWindow::setImageLoader(&load);
}

} // namespace windowimages
