#pragma once

#include <string>
#include <string_view>

// The demo's bitmap font: printable ASCII as 5 x 7 glyphs in white with a black outline, so that
// names and texts read on any ground; the widths are proportional. Other codes are blank.
namespace demo {

// The glyph sheet as a PNG file.
std::string fontPng();
// The font's description file, naming the sheet `texture`.
std::string fontDescription(std::string_view name, std::string_view texture);

} // namespace demo
