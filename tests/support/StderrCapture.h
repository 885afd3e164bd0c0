#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <unistd.h>

namespace tollvane::test
{
    // Collects what is written to the standard error stream (the file descriptor itself, so nothing
    // escapes through another stream object) while it exists.
    class StderrCapture
    {
    public:
        StderrCapture()
        {
            std::fflush (stderr);
            saved = dup (STDERR_FILENO);
            file = std::tmpfile();
            dup2 (fileno (file), STDERR_FILENO);
        }

        ~StderrCapture()
        {
            restore();
            std::fclose (file);
        }

        juce::String text()
        {
            restore();
            std::rewind (file);
            juce::MemoryOutputStream out;
            char buffer[1024];
            for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), file)) > 0;)
                out.write (buffer, n);
            return out.toString();
        }

    private:
        void restore()
        {
            if (saved >= 0)
            {
                std::fflush (stderr);
                dup2 (saved, STDERR_FILENO);
                close (saved);
                saved = -1;
            }
        }

        int saved = -1;
        std::FILE* file = nullptr;
    };
}
