#pragma once

#include "Editor/PluginEditor.h"
#include "Processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// Runs the message loop for a while, so that anything posted (late answers, timer ticks) happens.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// A processor with its editor, built as the plug-in client builds them (no window). File dialogs
// answer from `dialogs` (cancelled unless a test queues a file).
class EditorTest : public ::testing::Test
{
protected:
    EditorTest()
        : editor (dynamic_cast<TollvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()))
    {
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        dialogs = scripted.get();
        editor->setFileDialogs (std::move (scripted));
    }

    TollvaneAudioProcessor processor;
    std::unique_ptr<TollvaneAudioProcessorEditor> editor;
    ScriptedFileDialogs* dialogs = nullptr;
};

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
