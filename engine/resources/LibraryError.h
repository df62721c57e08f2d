#pragma once

#include <string>

// Texts of the file-system library's errors, as the resource manager and the file streams put
// them into their messages. The library keeps its last error per thread; any thread may ask.
namespace libraryerror {

// The text of the calling thread's last library error; "unknown error" when the library has none.
std::string lastText();
// The text of one of the library's error codes; "unknown error" for a code it does not know.
std::string text(int code);

} // namespace libraryerror
