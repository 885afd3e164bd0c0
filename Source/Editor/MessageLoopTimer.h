#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** A repeating timer on the message thread whose ticks come straight from the message loop's own
    wait: a timerfd that JUCE's Linux event loop (or the host's run loop it forwards to) watches
    with the loop's other file descriptors.

    juce::Timer delivers each tick from its own thread, which wakes, posts a message and sleeps
    until the message thread has run the callbacks; on a busy or virtualised machine those wake-ups
    were most of what an idle editor cost. Here a tick is one wake-up of the message thread.

    The calls are juce::Timer's. Ticks that fall due while the message thread is busy come as one
    late tick, never as a burst. Everything runs on the message thread.

    On other platforms juce::Timer is the timer.
*/
#if JUCE_LINUX
class MessageLoopTimer
{
public:
    MessageLoopTimer() = default;
    virtual ~MessageLoopTimer();

    virtual void timerCallback() = 0;

    /** Starts (or restarts) ticking every intervalMs milliseconds, the first tick one interval
        from now. */
    void startTimer (int intervalMs);

    /** No tick comes after this returns, not even one the loop had already found due. */
    void stopTimer();

    bool isTimerRunning() const noexcept { return fd >= 0; }

private:
    int fd = -1;

    // The event loop may call a callback it collected just before the timer stopped: the callback
    // checks this first.
    std::shared_ptr<char> lifeline;

    JUCE_DECLARE_NON_COPYABLE (MessageLoopTimer)
};
#else
using MessageLoopTimer = juce::Timer;
#endif
