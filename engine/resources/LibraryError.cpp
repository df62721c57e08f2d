/*
 * Wraps PhysFS error lookups in std::string, substituting a fixed text where the library returns a
 * null pointer.
 */
#include "engine/resources/LibraryError.h"

#include <physfs.h>

namespace libraryerror {

std::string text(int code)
{
    const char* message = PHYSFS_getErrorByCode(static_cast<PHYSFS_ErrorCode>(code));
    return message ? message : "unknown error";
}

std::string lastText()
{
    return text(PHYSFS_getLastErrorCode());
}

} // namespace libraryerror
