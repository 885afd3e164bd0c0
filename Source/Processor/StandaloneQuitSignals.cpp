#include "Processor/StandaloneQuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
#if JUCE_LINUX || JUCE_BSD
    constexpr int quitSignals[] = { SIGTERM, SIGINT };

    // Set before the handler that writes to it.
    int quitPipeWriteEnd = -1;

    void onQuitSignal (int)
    {
        const auto savedErrno = errno;
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (quitPipeWriteEnd, &byte, 1);
        errno = savedErrno;
    }

    void quitOnMessageThread (int readEnd)
    {
        char bytes[16];

        while (::read (readEnd, bytes, sizeof (bytes)) > 0)
        {
        }

        for (auto number : quitSignals)
            std::signal (number, SIG_DFL);

        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
#endif
}

void StandaloneQuitSignals::install()
{
#if JUCE_LINUX || JUCE_BSD
    static bool installed = false;

    if (installed || ! juce::JUCEApplicationBase::isStandaloneApp())
        return;

    installed = true;

    // Close-on-exec: the web view's helper process, started from this executable, must not
    // inherit the pipe (exec already puts the signals back to their defaults there).
    int ends[2];

    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    quitPipeWriteEnd = ends[1];
    juce::LinuxEventLoop::registerFdCallback (ends[0], quitOnMessageThread);

    struct sigaction action
    {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (auto number : quitSignals)
        ::sigaction (number, &action, nullptr);
#endif
}
