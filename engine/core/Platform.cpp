/*
 * Reduces host facts to plain strings and numbers: short names from the device record, machine
 * facts from Linux text files, and a URL with a leading scheme. The machine-fact getters pass
 * fixed paths to static readers; the CPU and memory readers share one "key: value" scan, while the
 * system name comes from a file's first line. A missing file or key gives an empty string or 0.
 */
#include "engine/core/Platform.h"

#include "engine/core/StringUtils.h"

#include <fstream>
#include <iostream>

Platform g_platform;

namespace {

// Browser and None have no case of their own and give "".
const char* deviceShortName(Platform::DeviceType type)
{
    switch (type) {
    case Platform::DeviceType::Desktop:
        return "desktop";
    case Platform::DeviceType::Mobile:
        return "mobile";
    case Platform::DeviceType::Console:
        return "console";
    default:
        return "";
    }
}

const char* osShortName(Platform::OperatingSystem os)
{
    switch (os) {
    case Platform::OperatingSystem::Windows:
        return "windows";
    case Platform::OperatingSystem::Linux:
        return "linux";
    case Platform::OperatingSystem::MacOs:
        return "macos";
    case Platform::OperatingSystem::Android:
        return "android";
    case Platform::OperatingSystem::Ios:
        return "ios";
    default:
        return "";
    }
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr cuts the count to the text's length, so a text shorter than the prefix simply
    // compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// The trimmed value of the first "key: value" line whose trimmed key is `key`; lines with more than
// one colon never match.
bool findKeyValue(const std::string& file, std::string_view key, std::string& value)
{
    // A file that cannot be opened yields no lines, so it ends in false like a missing key, with
    // `value` left as the caller had it.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> parts = stdext::split(line, ":");
        if (parts.size() != 2)
            continue;
        stdext::trim(parts[0]);
        if (parts[0] != key)
            continue;
        value = parts[1];
        stdext::trim(value);
        return true;
    }
    return false;
}

} // namespace

std::string Platform::getDeviceShortName(DeviceType type) const
{
    return deviceShortName(type == DeviceType::None ? m_device.type : type);
}

std::string Platform::getOsShortName(OperatingSystem os) const
{
    return osShortName(os == OperatingSystem::None ? m_device.os : os);
}

std::string Platform::urlToOpen(std::string url)
{
    if (url.find("http://") == std::string::npos && url.find("https://") == std::string::npos)
        url.insert(0, "http://");
    // Only a leading scheme is handed over, so the tool can never take the text for an option or
    // for a local file.
    if (!startsWith(url, "http://") && !startsWith(url, "https://"))
        return {};
    return url;
}

std::string Platform::getCPUName()
{
    return readCPUName("/proc/cpuinfo");
}

double Platform::getTotalSystemMemory()
{
    return readTotalSystemMemory("/proc/meminfo");
}

std::string Platform::getOSName()
{
    return readOSName("/etc/issue");
}

std::string Platform::readCPUName(const std::string& cpuInfoFile)
{
    std::string name;
    // The result can be ignored because `name` stays empty when nothing matches; with one entry
    // per processor, the first one wins.
    findKeyValue(cpuInfoFile, "model name", name);
    return name;
}

double Platform::readTotalSystemMemory(const std::string& memInfoFile)
{
    std::string value;
    if (!findKeyValue(memInfoFile, "MemTotal", value))
        return 0;
    // The value ends in the unit " kB".
    value.resize(value.size() >= 3 ? value.size() - 3 : 0);
    try {
        // A value of "16384 kB" has been cut to "16384" and gives 16384000; text that does not
        // convert is reported and gives 0.
        return stdext::safe_cast<double>(value) * 1000;
    } catch (const stdext::cast_exception& e) {
        std::cerr << "CAST ERROR: " << e.what() << std::endl;
        return 0;
    }
}

std::string Platform::readOSName(const std::string& issueFile)
{
    std::ifstream in(issueFile);
    std::string line;
    if (!std::getline(in, line))
        return {};
    // Cuts at the first backslash escape, so "Name 1.0 \n \l" becomes "Name 1.0" after the trim.
    // Without a backslash find answers npos, and min keeps the whole line.
    line.resize(std::min(line.size(), line.find('\\')));
    stdext::trim(line);
    return line;
}
