/*
 * Changes one environment variable in the constructor and puts the earlier state back in the
 * destructor, so nested scopes on one name unwind correctly.
 */
#include "tests/support/ScopedVariable.h"

#include <cstdlib>

namespace testing_support {

ScopedVariable::ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name)
{
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name))
        m_saved = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedVariable::~ScopedVariable()
{
    // The name is kept as a pointer, so its text must outlive this object.
    if (m_saved)
        ::setenv(m_name, m_saved->c_str(), 1);
    else
        ::unsetenv(m_name);
}

} // namespace testing_support
