#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The program's view of the host system: the device record with the short names that pick device-
// and system-specific files, starting other processes, small host-file operations, machine facts and
// handing URLs and directories to the desktop. One global, g_platform; the device record is written
// on the main thread before the loops start, everything else is stateless and may run on any thread.
class Platform
{
public:
    enum class DeviceType : int32_t
    {
        None = 0,
        Desktop = 1,
        Mobile = 2,
        Browser = 3,
        Console = 4,
    };

    enum class OperatingSystem : int32_t
    {
        None = 0,
        Windows = 1,
        Linux = 2,
        MacOs = 3,
        Android = 4,
        Ios = 5,
    };

    struct Device
    {
        DeviceType type = DeviceType::Desktop;
        OperatingSystem os = OperatingSystem::Windows;
    };

    Device getDevice() const { return m_device; }
    void setDevice(Device device) { m_device = device; }
    bool isDesktop() const { return m_device.type == DeviceType::Desktop; }
    bool isMobile() const { return m_device.type == DeviceType::Mobile; }
    bool isBrowser() const { return m_device.type == DeviceType::Browser; }
    bool isConsole() const { return m_device.type == DeviceType::Console; }

    // None stands for the current device's type or system; a value without a short name gives "".
    std::string getDeviceShortName(DeviceType type = DeviceType::None) const;
    std::string getOsShortName(OperatingSystem os = OperatingSystem::None) const;

    // Starts `process` (no PATH search) with `args` after its own path and does not wait for it.
    // The child inherits the environment but none of this process's descriptors above 2.
    bool spawnProcess(std::string process, const std::vector<std::string>& args);
    int getProcessId();
    bool isProcessRunning(std::string_view name) { return false; }
    bool killProcess(std::string_view name) { return false; }
    std::string getTempPath() { return "/tmp/"; }

    // Plain host paths, not virtual-file-system paths.
    bool fileExists(std::string file);
    bool removeFile(std::string file);
    long getFileModificationTime(std::string file);
    bool copyFile(std::string from, std::string to);

    // Hands an http:// or https:// URL to the desktop's default application ("xdg-open"); a text
    // without either scheme gets "http://" in front, any other text is refused. With `now` the call
    // waits for the hand-over, otherwise it happens 50 ms later on g_dispatcher.
    bool openUrl(std::string url, bool now = false);
    bool openDir(std::string path, bool now = false);

    std::string getCPUName();
    double getTotalSystemMemory();
    std::string getOSName();

    // The readers behind the three machine facts, over any file of the same format.
    static std::string readCPUName(const std::string& cpuInfoFile);
    static double readTotalSystemMemory(const std::string& memInfoFile);
    static std::string readOSName(const std::string& issueFile);

    // The text openUrl hands over, or "" when it refuses the URL.
    static std::string urlToOpen(std::string url);

private:
    Device m_device;
};

extern Platform g_platform;
