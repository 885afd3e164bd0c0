// A plug-in host with a window, driven line by line over stdin for the editor tests:
//   open | close | bounds | play | quit
// answers "opened", "closed <milliseconds the message thread spent deleting the plug-in's editor>",
// "bounds <x> <y> <width> <height>" (the window on the screen) and "playing", each on a line of its
// own. "play" starts an audio thread that renders blocks in real time with a looping four-note
// phrase, as a host playing a MIDI loop does. It loads a .vst3 or .lv2 bundle through JUCE's hosting
// classes and, like a busy host, keeps threads allocating and freeing all the while: a forked copy
// of such a process inherits the allocator's locks held. SIGPIPE keeps its default action.

#include "PluginSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
    class AllocatingThreads
    {
    public:
        explicit AllocatingThreads (int count)
        {
            for (int i = 0; i < count; ++i)
                threads.emplace_back ([this, i] { churn (static_cast<unsigned> (i)); });
        }

        ~AllocatingThreads()
        {
            stop = true;

            for (auto& t : threads)
                t.join();
        }

    private:
        void churn (unsigned seed)
        {
            pthread_setname_np (pthread_self(), "allocator");
            std::minstd_rand random (seed);
            std::vector<std::vector<char>> blocks (64);

            while (! stop)
                blocks[random() % blocks.size()].assign (16 + random() % 65536, 'x');
        }

        std::atomic<bool> stop { false };
        std::vector<std::thread> threads;
    };

    // Four notes, one every half second, each held for 400 ms: two seconds, over and over.
    class LoopingPlayer
    {
    public:
        explicit LoopingPlayer (renderhost::PluginSession& s) : session (s)
        {
            thread = std::thread ([this] { play(); });
        }

        ~LoopingPlayer()
        {
            stop = true;
            thread.join();
        }

    private:
        void play()
        {
            static constexpr int notes[] = { 60, 64, 67, 71 };
            const auto rate = session.getSampleRate();
            const auto blockSize = session.getBlockSize();
            const auto noteSpacing = static_cast<juce::int64> (rate / 2);
            const auto noteLength = static_cast<juce::int64> (rate * 0.4);
            const auto loopLength = noteSpacing * static_cast<juce::int64> (std::size (notes));

            juce::AudioBuffer<float> buffer (session.getNumBufferChannels(), blockSize);
            juce::MidiBuffer midi;
            const auto blockTime = std::chrono::duration<double> (blockSize / rate);
            auto due = std::chrono::steady_clock::now();

            for (juce::int64 start = 0; ! stop; start += blockSize)
            {
                midi.clear();

                for (juce::int64 sample = start; sample < start + blockSize; ++sample)
                {
                    const auto inLoop = sample % loopLength;
                    const auto note = notes[inLoop / noteSpacing];
                    const auto offset = static_cast<int> (sample - start);

                    if (inLoop % noteSpacing == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), offset);
                    else if (inLoop % noteSpacing == noteLength)
                        midi.addEvent (juce::MidiMessage::noteOff (1, note), offset);
                }

                buffer.clear();
                session.getPlugin().processBlock (buffer, midi);

                due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockTime);
                std::this_thread::sleep_until (due);
            }
        }

        renderhost::PluginSession& session;
        std::atomic<bool> stop { false };
        std::thread thread;
    };

    class EditorWindow : public juce::Component
    {
    public:
        explicit EditorWindow (juce::AudioProcessorEditor* e) : editor (e)
        {
            setName ("Tollvane");
            addAndMakeVisible (*editor);
            setSize (editor->getWidth(), editor->getHeight());
            addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            setVisible (true);
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    void answer (const std::string& line)
    {
        std::cout << line << std::endl;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: editor_host <bundle>\n";
        return 2;
    }

    // As real hosts do: Xlib made safe for threads before any connection (the plug-in talks to the
    // X server from its own threads), and X errors reported rather than fatal.
    XInitThreads();
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    juce::ScopedJuceInitialiser_GUI gui;

    juce::String error;
    auto session = renderhost::PluginSession::load (juce::File (argv[1]), 48000.0, 512, error);

    if (session == nullptr)
    {
        std::cerr << "editor_host: " << error << "\n";
        return 1;
    }

    AllocatingThreads allocating (4);
    std::unique_ptr<LoopingPlayer> player;
    std::unique_ptr<EditorWindow> window;

    auto handle = [&] (const std::string& command) {
        if (command == "open" && window == nullptr)
        {
            if (auto* editor = session->getPlugin().createEditorIfNeeded())
                window = std::make_unique<EditorWindow> (editor);

            answer (window != nullptr ? "opened" : "no editor");
        }
        else if (command == "close")
        {
            // The host's call into the plug-in is the editor's deletion. The window around it is
            // the host's own, and is hidden first, as a host closing it would.
            double closing = 0.0;

            if (window != nullptr)
            {
                window->setVisible (false);
                const auto started = juce::Time::getMillisecondCounterHiRes();
                window->editor.reset();
                closing = juce::Time::getMillisecondCounterHiRes() - started;
            }

            window.reset();
            answer ("closed " + juce::String (closing, 1).toStdString());
        }
        else if (command == "bounds")
        {
            const auto area = window != nullptr ? window->getScreenBounds() : juce::Rectangle<int>();
            answer ("bounds " + area.toString().toStdString());
        }
        else if (command == "play")
        {
            if (player == nullptr)
                player = std::make_unique<LoopingPlayer> (*session);

            answer ("playing");
        }
        else if (command == "quit")
        {
            window.reset();
            player.reset();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        }
    };

    std::thread reader ([&handle] {
        std::string line;

        while (std::getline (std::cin, line))
            juce::MessageManager::callAsync ([&handle, line] { handle (line); });

        juce::MessageManager::callAsync ([&handle] { handle ("quit"); });
    });
    reader.detach();

    juce::MessageManager::getInstance()->runDispatchLoop();
    window.reset();
    player.reset();
    session.reset();
    std::_Exit (0);
}
