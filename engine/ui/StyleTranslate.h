#pragma once

#include "engine/core/Const.h"
#include "engine/ui/WidgetTypes.h"

#include <string_view>

// The keywords of style values as the framework's enumerations. Case never matters; alignment and
// anchor-edge words ignore white space anywhere ("top left" reads as "topleft"), focus policies and
// state words only at their ends. An unknown word gives the enumeration's none value (0).
// Pure functions, callable from any thread.
namespace Fw {

AlignmentFlag translateAlignment(std::string_view word);
AnchorEdge translateAnchorEdge(std::string_view word);
AutoFocusPolicy translateAutoFocusPolicy(std::string_view word);
// The state bit of a state-block condition word ("hover", "checked", ...); None for any other word.
WidgetState translateState(std::string_view word);

} // namespace Fw
