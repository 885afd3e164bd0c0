#pragma once

#include <cstdlib>
#include <filesystem>
#include <list>
#include <optional>
#include <string>

namespace tollvane::test
{
    // Sets an environment variable, or removes it for a null value, for the lifetime of this
    // object, and puts back what was there.
    class ScopedEnvironmentVariable
    {
    public:
        ScopedEnvironmentVariable (const char* variableName, const char* value) : name (variableName)
        {
            if (const char* old = std::getenv (name.c_str()))
                previous = std::string (old);

            if (value != nullptr)
                setenv (name.c_str(), value, 1);
            else
                unsetenv (name.c_str());
        }

        ~ScopedEnvironmentVariable()
        {
            if (previous)
                setenv (name.c_str(), previous->c_str(), 1);
            else
                unsetenv (name.c_str());
        }

        ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
        ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

    private:
        std::string name;
        std::optional<std::string> previous;
    };

    // A fresh folder /tmp/<prefix>XXXXXX that is the home folder (HOME, and the data, config and
    // Documents folders below it) for the lifetime of this object, and is removed with everything
    // in it afterwards, so nothing a test run does can reach the real home folder.
    class TemporaryHomeFolder
    {
    public:
        explicit TemporaryHomeFolder (const std::string& prefix)
        {
            auto pattern = "/tmp/" + prefix + "XXXXXX";

            if (mkdtemp (pattern.data()) == nullptr)
                return;

            path = pattern;
            variables.emplace_back ("HOME", path.c_str());
            variables.emplace_back ("XDG_DATA_HOME", (path + "/.local/share").c_str());
            variables.emplace_back ("XDG_CONFIG_HOME", (path + "/.config").c_str());
            variables.emplace_back ("XDG_DOCUMENTS_DIR", (path + "/Documents").c_str());
        }

        ~TemporaryHomeFolder()
        {
            variables.clear();

            if (! path.empty())
            {
                std::error_code ignored;
                std::filesystem::remove_all (path, ignored);
            }
        }

        TemporaryHomeFolder (const TemporaryHomeFolder&) = delete;
        TemporaryHomeFolder& operator= (const TemporaryHomeFolder&) = delete;

        // Empty when no folder could be made (then the environment is left as it was).
        const std::string& getPath() const noexcept { return path; }

    private:
        std::string path;
        std::list<ScopedEnvironmentVariable> variables; // a list: the variables never move
    };
}
