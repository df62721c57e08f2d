#pragma once

// Forward declarations of the map classes and their pointer aliases.
#include <memory>

class LightView;

using LightViewPtr = std::shared_ptr<LightView>;
