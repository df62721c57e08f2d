#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Finishing an executable update at start-up, on the main thread before anything else runs.
// When the program cannot be replaced in place, the update writes a time-stamped copy beside it
// (stem "-" Unix time, same extension); the entry point keeps the newest of those copies and
// itself, removes the rest, and hands over to the newest copy when that is not itself.
namespace executable_update {

// The stem without every trailing group of "-" and decimal digits: "client-17-18" -> "client".
std::string executableBase(std::string_view stem);

// Whether `fileName` names an update copy of an executable with this base and extension: the
// base (letter case ignored), one or more groups of "-" and decimal digits, then exactly the
// extension (which may be empty).
bool isUpdateCopy(std::string_view fileName, std::string_view base, std::string_view extension);

// Removes `executable` + ".old" and + ".new", then every update copy beside the executable but
// the newest by last-write time (the executable itself wins a tie) and the executable's own file.
// Returns the newest copy when it is not the executable itself. Nothing is touched when
// `executable` names no regular file. Errors while listing or examining entries only leave
// entries alone; nothing is thrown.
std::optional<std::filesystem::path> finishPendingUpdate(const std::filesystem::path& executable);

} // namespace executable_update
