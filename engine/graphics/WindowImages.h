#pragma once

#include "engine/core/PlatformWindow.h"

#include <optional>
#include <string>

// Window icons and cursor images read through the image loader. The window sits below the
// graphics layer, so the application installs this loader into it at start-up, on the main
// thread, before any script can ask for a cursor or an icon.
namespace windowimages {

// The file's pixels as Image::load reads them (RGBA); nothing when it cannot be loaded.
std::optional<WindowImage> load(const std::string& file);
void installLoader();

} // namespace windowimages
