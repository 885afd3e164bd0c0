// page_host: serves the plug-in's page from the real processor and editor without opening a window.
//
// The first line on stdout is the page's URL (with its token). After that the host reads commands
// from stdin, one per line, and answers each with one line:
//
//   get <parameterId>           -> "value <parameterId> <value in the parameter's own units>"
//   set <parameterId> <value>   -> "ok"   (through the host-notifying path, as host automation)
//   text <parameterId> <value>  -> "text <parameterId> <text>": the parameter's own text for a value
//                                  in its own units, followed by its label after a blank when it
//                                  has one, as a host shows the parameter
//   decay <material>            -> "decay <material> <factor>": how many times longer than Bronze a
//                                  note of that material choice rings in the bell voice
//   levels <left> <right>       -> "ok"   (the output levels the editor's timer reports)
//   held                        -> "held <low word> <high word>" (the held-note mask, decimal)
//   freq <note> ...             -> "freq <Hz> ..." (what the tuning engine sounds for each MIDI note)
//   dialog <path>               -> "ok"   (the next file dialog answers with that file)
//   dialog cancel               -> "ok"   (the next file dialog is cancelled)
//   host <parameterId>          -> "host <parameterId> <changes> <gesture starts> <gesture ends>", as
//                                  a host would have been told of them since the editor opened
//   stop                        -> "bye", then the host quits
//
// The page's notes are played by blocks without samples, as a VST3 host sends them to deliver
// events: the voices start and stop as in a host and render nothing, so the levels stay as the
// levels command set them, apart from one block's decay.
//
// File dialogs never open a window here: each answers from the queue the dialog commands fill,
// and is cancelled when the queue is empty.
//
// Unknown or malformed commands answer "error <text>". End of input stops the host too, so it
// never outlives the program that started it.

#include "EditorUnderTest.h"
#include "Voice/BellVoice.h"

#include <juce_events/juce_events.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace
{
    // Counts what a host would be told about each parameter, as a host's listener would see it.
    class HostView : public juce::AudioProcessorListener
    {
    public:
        struct Counts
        {
            std::atomic<int> changes { 0 }, gestureStarts { 0 }, gestureEnds { 0 };
        };

        explicit HostView (int numParameters) : counts (static_cast<size_t> (numParameters)) {}

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++at (index).changes; }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++at (index).gestureStarts; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++at (index).gestureEnds; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        Counts& at (int index) { return counts[static_cast<size_t> (index)]; }

    private:
        std::vector<Counts> counts;
    };

    // The body stage's time constant of a note of this material, in samples, read from the decay
    // a fresh voice works out at note-on. The shortest body time at a low rate keeps the per-sample
    // decay far enough from 1 for a float to resolve it.
    double bodyTimeConstant (int material)
    {
        BellVoice voice;
        voice.prepare (8000.0, 512);

        BellVoice::Parameters block;
        block.material = static_cast<float> (material);
        block.bodyTime = 100.0f;
        block.humanize = 0.0f;
        voice.setParameters (block, false);
        voice.startNote (60, 1.0f, nullptr, 8192);

        return -1.0 / std::log (static_cast<double> (voice.getBodyDecay()[1]));
    }

    void answer (const juce::String& line)
    {
        std::cout << line.toStdString() << std::endl;
    }

    juce::String runCommand (TollvaneAudioProcessor& processor, HostView& hostView, ScriptedFileDialogs& dialogs,
                             const juce::String& line)
    {
        if (line.startsWith ("dialog "))
        {
            const auto path = line.fromFirstOccurrenceOf ("dialog ", false, false).trim();

            if (path == "cancel")
                dialogs.cancelNext();
            else if (juce::File::isAbsolutePath (path))
                dialogs.answerNextWith (juce::File (path));
            else
                return "error not an absolute path: " + path;

            return "ok";
        }

        auto words = juce::StringArray::fromTokens (line.trim(), " ", "");
        words.removeEmptyStrings();

        if (words.isEmpty())
            return "error empty command";

        const auto& command = words[0];

        if (command == "get" && words.size() == 2)
        {
            auto* parameter = processor.apvts.getParameter (words[1]);
            if (parameter == nullptr)
                return "error no parameter " + words[1];

            const auto value = parameter->convertFrom0to1 (parameter->getValue());
            return "value " + words[1] + " " + juce::String (value, 6);
        }

        if (command == "set" && words.size() == 3)
        {
            auto* parameter = processor.apvts.getParameter (words[1]);
            if (parameter == nullptr)
                return "error no parameter " + words[1];

            parameter->setValueNotifyingHost (parameter->convertTo0to1 (words[2].getFloatValue()));
            return "ok";
        }

        if (command == "text" && words.size() == 3)
        {
            auto* parameter = processor.apvts.getParameter (words[1]);
            if (parameter == nullptr)
                return "error no parameter " + words[1];

            auto text = parameter->getText (parameter->convertTo0to1 (words[2].getFloatValue()), 1024);
            if (parameter->getLabel().isNotEmpty())
                text << " " << parameter->getLabel();

            return "text " + words[1] + " " + text;
        }

        if (command == "decay" && words.size() == 2)
        {
            const auto material = words[1].getIntValue();
            return "decay " + juce::String (material) + " " + juce::String (bodyTimeConstant (material) / bodyTimeConstant (0), 6);
        }

        if (command == "levels" && words.size() == 3)
        {
            processor.outputLevelLeft.store (words[1].getFloatValue());
            processor.outputLevelRight.store (words[2].getFloatValue());
            return "ok";
        }

        if (command == "held" && words.size() == 1)
            return "held " + juce::String (static_cast<juce::uint64> (processor.heldNotesLow.load()))
                 + " " + juce::String (static_cast<juce::uint64> (processor.heldNotesHigh.load()));

        if (command == "freq" && words.size() > 1)
        {
            juce::String reply ("freq");
            for (int i = 1; i < words.size(); ++i)
                reply << " " << juce::String (processor.tuningEngine.getNoteFrequency (juce::jlimit (0, 127, words[i].getIntValue())), 6);
            return reply;
        }

        if (command == "host" && words.size() == 2)
        {
            auto* parameter = processor.apvts.getParameter (words[1]);
            if (parameter == nullptr)
                return "error no parameter " + words[1];

            auto& counts = hostView.at (parameter->getParameterIndex());
            return "host " + words[1] + " " + juce::String (counts.changes.load()) + " "
                 + juce::String (counts.gestureStarts.load()) + " " + juce::String (counts.gestureEnds.load());
        }

        return "error unknown command: " + line;
    }

    // The audio thread of this host: a block whenever the page has played a note.
    class EventBlocks : public juce::Thread
    {
    public:
        explicit EventBlocks (TollvaneAudioProcessor& p) : juce::Thread ("page_host audio"), processor (p)
        {
            processor.prepareToPlay (48000.0, 512);
            startThread();
        }

        ~EventBlocks() override { stopThread (2000); }

        void run() override
        {
            juce::AudioBuffer<float> noSamples (2, 0);
            juce::MidiBuffer noMidi;

            while (! threadShouldExit())
            {
                wait (5);

                if (processor.hasPageNotes())
                    processor.processBlock (noSamples, noMidi);
            }
        }

    private:
        TollvaneAudioProcessor& processor;
    };

    // Reads stdin without blocking the message thread; each line is run on the message thread.
    class CommandReader : public juce::Thread
    {
    public:
        CommandReader (TollvaneAudioProcessor& p, HostView& h, ScriptedFileDialogs& d)
            : juce::Thread ("page_host stdin"), processor (p), hostView (h), dialogs (d) {}

        ~CommandReader() override { stopThread (2000); }

        void run() override
        {
            std::string pending;

            while (! threadShouldExit())
            {
                // The wait only bounds how late a stop request is seen; the idle editor's cost is
                // measured on this process, so it wakes no more often than that needs.
                pollfd input { STDIN_FILENO, POLLIN, 0 };
                if (poll (&input, 1, 1000) <= 0)
                    continue;

                char buffer[4096];
                const auto count = read (STDIN_FILENO, buffer, sizeof (buffer));
                if (count <= 0)
                {
                    post ("stop");
                    return;
                }

                pending.append (buffer, static_cast<size_t> (count));

                for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
                {
                    const auto line = juce::String::fromUTF8 (pending.data(), static_cast<int> (end));
                    pending.erase (0, end + 1);

                    if (line.trim() == "stop")
                    {
                        post ("stop");
                        return;
                    }

                    post (line);
                }
            }
        }

    private:
        void post (const juce::String& line)
        {
            auto* target = &processor;
            auto* view = &hostView;
            auto* scripted = &dialogs;
            juce::MessageManager::callAsync ([target, view, scripted, line] {
                if (line == "stop")
                {
                    answer ("bye");
                    juce::MessageManager::getInstance()->stopDispatchLoop();
                    return;
                }

                answer (runCommand (*target, *view, *scripted, line));
            });
        }

        TollvaneAudioProcessor& processor;
        HostView& hostView;
        ScriptedFileDialogs& dialogs;
    };
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    {
        TollvaneAudioProcessor processor;
        HostView hostView (processor.getParameters().size());
        processor.addListener (&hostView);
        EventBlocks audio (processor);
        auto ui = std::make_unique<tollvane::test::EditorUnderTest> (processor);

        answer (ui->editor->getWebView()->getResourceProviderRoot());

        {
            CommandReader reader (processor, hostView, *ui->dialogs);
            reader.startThread();
            juce::MessageManager::getInstance()->runDispatchLoop();
        }

        // The editor goes first, exactly as when a host closes the plug-in's window.
        ui.reset();
        processor.removeListener (&hostView);
    }

    return 0;
}
