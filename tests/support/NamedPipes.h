#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tollvane::test
{
    // Named pipes that nobody writes to: opening one for reading blocks until a writer comes, and
    // reading it until the writer goes. So that a test of code that must never do either fails
    // instead of hanging, a watchdog plays the writer once `patience` has passed, which lets a
    // blocked reader go on (it then reads an empty file); the test checks how long its calls took.
    class NamedPipes
    {
    public:
        static constexpr auto patience = std::chrono::seconds (3);

        explicit NamedPipes (std::vector<juce::File> pipePaths) : paths (std::move (pipePaths))
        {
            for (const auto& path : paths)
            {
                path.getParentDirectory().createDirectory();
                created = ::mkfifo (path.getFullPathName().toRawUTF8(), 0600) == 0 && created;
            }

            watchdog = std::thread ([this] { rescueBlockedReaders(); });
        }

        ~NamedPipes()
        {
            stop = true;
            watchdog.join();

            for (const auto& path : paths)
                path.deleteFile();
        }

        bool allCreated() const noexcept { return created; }

    private:
        void rescueBlockedReaders()
        {
            const auto start = std::chrono::steady_clock::now();

            while (! stop)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (10));

                if (std::chrono::steady_clock::now() - start < patience)
                    continue;

                // Succeeds only while a reader has the pipe open, which this then lets go.
                for (const auto& path : paths)
                    if (const int fd = ::open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                        ::close (fd);
            }
        }

        std::vector<juce::File> paths;
        bool created = true;
        std::atomic<bool> stop { false };
        std::thread watchdog;
    };

    // How long a call took, in seconds.
    template <typename Call>
    double secondsTaken (Call&& call)
    {
        const auto start = std::chrono::steady_clock::now();
        call();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
}
