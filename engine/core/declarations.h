#pragma once

// Forward declarations of the core classes and their pointer aliases.
#include <memory>
