#pragma once

// Forward declarations of the graphics classes and their pointer aliases.
#include <memory>

class Image;

using ImagePtr = std::shared_ptr<Image>;
