#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kelvotest
{

/** Sets an environment variable while it lives, then restores the value it had, or
    unsets it when it had none, however the scope is left.
*/
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* variableName, const std::string& value)
        : name (variableName)
    {
        if (const char* old = std::getenv (variableName))
            previous = std::string (old);
        ::setenv (variableName, value.c_str(), 1);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous)
            ::setenv (name.c_str(), previous->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};

} // namespace kelvotest
