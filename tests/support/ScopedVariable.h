#pragma once

#include <optional>
#include <string>

namespace testing_support {

// One environment variable of the test process set, or removed for nullopt, for the programs and
// libraries used in its scope; the earlier value (or its absence) comes back at the end of it.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

} // namespace testing_support
