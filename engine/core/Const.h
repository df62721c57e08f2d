#pragma once

#include <cstdint>

// Enumerations of the framework, shared by every subsystem and published to scripts by value.
namespace Fw {

// Severity of a log message. One byte; scripts pass it as a plain integer.
enum class LogLevel : uint8_t
{
    Fine = 0,
    Debug = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
    Fatal = 5,
};

} // namespace Fw
