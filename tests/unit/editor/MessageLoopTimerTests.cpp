#include "Editor/MessageLoopTimer.h"

#include "PluginWithEditor.h"

#include <functional>

using namespace tollvane::test;

namespace
{
    class CountingTimer : public MessageLoopTimer
    {
    public:
        void timerCallback() override
        {
            ++ticks;
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            if (onTick != nullptr)
                onTick();
        }

        int ticks = 0;
        bool onMessageThread = true;
        std::function<void()> onTick;
    };
}

TEST (MessageLoopTimer, TicksAtItsIntervalOnTheMessageThreadUntilStopped)
{
    CountingTimer timer;
    timer.startTimer (20);
    EXPECT_TRUE (timer.isTimerRunning());
    pumpMessages (500);

    // 25 periods; the loop may run late but never runs ahead or catches up in a burst.
    EXPECT_GE (timer.ticks, 12);
    EXPECT_LE (timer.ticks, 26);
    EXPECT_TRUE (timer.onMessageThread);

    timer.stopTimer();
    EXPECT_FALSE (timer.isTimerRunning());
    const auto stoppedAt = timer.ticks;
    pumpMessages (100);
    EXPECT_EQ (timer.ticks, stoppedAt);
}

TEST (MessageLoopTimer, ATickThatStopsTheTimerIsTheLast)
{
    CountingTimer timer;
    timer.onTick = [&timer] { timer.stopTimer(); };
    timer.startTimer (5);
    pumpMessages (100);
    EXPECT_EQ (timer.ticks, 1);
}

TEST (MessageLoopTimer, LateTicksComeAsOne)
{
    CountingTimer timer;
    // The message thread is busy for ten periods; the loop then finds one tick due, not ten. The
    // period is long beside the pumping so that a loaded machine cannot fit a second, honest tick.
    timer.startTimer (100);
    juce::Thread::sleep (1000);
    pumpMessages (5);
    EXPECT_EQ (timer.ticks, 1);
}

TEST (MessageLoopTimer, NeitherAGoneTimerNorARestartedOneLeavesAnOldTickBehind)
{
    {
        CountingTimer timer;
        timer.startTimer (1);
        juce::Thread::sleep (5);
    }
    pumpMessages (20);

    CountingTimer restarted;
    restarted.startTimer (50);
    restarted.startTimer (5);
    pumpMessages (30);
    EXPECT_GE (restarted.ticks, 2);
}
