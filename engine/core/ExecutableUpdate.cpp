/*
 * Finds the stamped copies of an executable by name and thins them out to the newest. Names are
 * compared by their base, the stem without its stamp groups, so a running copy finds the same
 * siblings as the unstamped program would. finishPendingUpdate gathers the matching files, then
 * chooses the newest by write time, and only then deletes the others. File-system failures go into
 * error codes, and a failed removal is ignored.
 */
#include "engine/core/ExecutableUpdate.h"

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace executable_update {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length of `text` once every trailing "-digits" group is cut off.
size_t lengthWithoutStampGroups(std::string_view text)
{
    // For "client-17-18" the end moves from 12 to 9 to 6, where no digits precede it. Digits
    // without a "-" before them stay, so "2024" keeps its full length, while "-17" shrinks to 0.
    size_t end = text.size();
    while (true) {
        size_t digitsStart = end;
        while (digitsStart > 0 && isDigit(text[digitsStart - 1]))
            --digitsStart;
        if (digitsStart == end || digitsStart == 0 || text[digitsStart - 1] != '-')
            return end;
        end = digitsStart - 1;
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::string executableBase(std::string_view stem)
{
    return std::string(stem.substr(0, lengthWithoutStampGroups(stem)));
}

bool isUpdateCopy(std::string_view fileName, std::string_view base, std::string_view extension)
{
    const fs::path name{std::string(fileName)};
    if (name.extension().string() != extension)
        return false;
    // The base passed in must already be free of stamp groups: one that still ends in "-17" can
    // never equal the stripped stem.
    const std::string stem = name.stem().string();
    const size_t baseLength = lengthWithoutStampGroups(stem);
    // At least one group must follow the base, and the base must be all that precedes them.
    return baseLength < stem.size() && baseLength == base.size() &&
           equalsIgnoringCase(std::string_view(stem).substr(0, baseLength), base);
}

std::optional<fs::path> finishPendingUpdate(const fs::path& executable)
{
    std::error_code error;
    // A program started through PATH has a program path that names no file; the directory it
    // points to is then just the current one, whose files are none of the update's business.
    if (!fs::is_regular_file(executable, error))
        return std::nullopt;
    fs::remove(executable.string() + ".old", error);
    fs::remove(executable.string() + ".new", error);

    const fs::path directory = executable.parent_path();
    const std::string ownName = executable.filename().string();
    const std::string extension = executable.extension().string();
    const std::string base = executableBase(executable.stem().string());

    // Collected before anything is deleted, so the directory does not change under the iterator.
    std::vector<fs::path> copies;
    fs::directory_iterator it(directory, error);
    if (error)
        return std::nullopt;
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::error_code statusError;
        if (entry.is_directory(statusError) || statusError)
            continue;
        if (isUpdateCopy(entry.path().filename().string(), base, extension))
            copies.push_back(entry.path());
    }

    fs::path newest = executable;
    // If the executable's own time cannot be read, it counts as the oldest possible, and a copy
    // with a later readable time wins.
    fs::file_time_type newestTime = fs::last_write_time(executable, error);
    if (error)
        newestTime = fs::file_time_type::min();
    for (const fs::path& copy : copies) {
        if (copy.filename() == ownName)
            continue;
        std::error_code timeError;
        const fs::file_time_type time = fs::last_write_time(copy, timeError);
        if (!timeError && time > newestTime) {
            newest = copy;
            newestTime = time;
        }
    }

    for (const fs::path& copy : copies) {
        // The unstamped program is never in this list, since a copy's name needs at least one
        // group; it survives even when a stamped copy is the one running.
        if (copy == newest || copy.filename() == ownName)
            continue;
        std::error_code removeError;
        fs::remove(copy, removeError);
    }

    if (newest == executable)
        return std::nullopt;
    return newest;
}

} // namespace executable_update
