/*
 * On Linux, a timerfd armed with a repeating period is registered with JUCE's event loop, and each
 * time it becomes readable timerCallback runs once; startTimer stops any running timer before
 * arming a new descriptor.
 */
#include "Editor/MessageLoopTimer.h"

#if JUCE_LINUX

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

MessageLoopTimer::~MessageLoopTimer()
{
    stopTimer();
}

void MessageLoopTimer::startTimer (int intervalMs)
{
    stopTimer();

    fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

    if (fd < 0)
        return;

    // Zero or negative intervals become 1 ms; 33 ms splits into 0 s and 33,000,000 ns.
    const auto ms = juce::jmax (1, intervalMs);
    itimerspec period {};
    period.it_interval.tv_sec = ms / 1000;
    period.it_interval.tv_nsec = (ms % 1000) * 1000000L;
    // A zero it_value would leave the descriptor disarmed, so the first expiry is placed one full
    // interval ahead.
    period.it_value = period.it_interval;
    ::timerfd_settime (fd, 0, &period, nullptr);

    lifeline = std::make_shared<char>();

    juce::LinuxEventLoop::registerFdCallback (fd, [this, guard = std::weak_ptr<char> (lifeline)] (int readyFd) {
        if (guard.expired())
            return;

        // Reading the count of expirations re-arms the descriptor; however many passed, one tick.
        std::uint64_t expirations = 0;
        [[maybe_unused]] const auto bytes = ::read (readyFd, &expirations, sizeof (expirations));

        timerCallback();
    });
}

void MessageLoopTimer::stopTimer()
{
    if (fd < 0)
        return;

    // Resetting first expires the weak guard of any callback the loop already collected.
    lifeline.reset();
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
    fd = -1;
}

#endif
