// render_host: loads a built VST3 or LV2 plug-in the way a DAW does, plays notes or a MIDI file
// through it without a display or an audio device, and writes what it played to a WAV file.

#include "PluginSession.h"
#include "PluginStateBlock.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{
    enum ExitCode
    {
        ok = 0,
        usageError = 1,
        runError = 2,
        uncleanOutput = 3
    };

    // Printed as is for --help, -h or no arguments at all. With no arguments main prints it and
    // exits with usageError; with a help flag it exits with ok.
    const char* const usage = R"(usage: render_host PLUGIN [options]

PLUGIN is a .vst3 or .lv2 bundle. The plug-in is loaded through JUCE's hosting classes, prepared,
given the notes, rendered and released again; nothing needs a display or an audio device.

  --rate HZ            sample rate (48000)
  --block N            block size the plug-in is prepared for (512)
  --vary-blocks        random block sizes from 1 to N instead of N each time
  --seed N             seed of the random block sizes (1)
  --oversize-block     hand over one block of twice the prepared size, where the first note starts
  --set ID=VALUE       set a parameter by id, in its own units ("reverbMix=0.4", "delayTime=0.5")
                       or by one of its texts ("material=Cast Iron", "lpFilterEnabled=On")
  --note NOTE          play a note: NOTE[:START[:LENGTH[:VELOCITY]]] in seconds, C4 = 60,
                       for example --note E5:0.5:2:90 (may be given many times)
  --midi FILE          play a standard MIDI file
  --seconds S          length of the render (default: the last note's end plus the tail)
  --tail S             time after the last note (3)
  --out FILE           write the output to a WAV file
  --bits 16|24|32      WAV sample format: 16 or 24-bit integer, or 32-bit float (24)
  --load-state FILE    restore a state saved with --save-state before setting parameters
  --save-state FILE    save the plug-in's state after the render
  --show-state         print the plug-in's own XML state after the render
  --list               list the plug-in's buses and parameters (LV2 shows the parameter ids,
                       VST3 the numbers JUCE derives from them; --set takes the ids for both)
  --check              exit with status 3 if the output holds NaN, infinite or subnormal numbers
  --quiet              no progress display

A VST3 block also ends before each controller, pitch-wheel or channel-pressure event past its start:
JUCE's VST3 hosting hands those over only at a block's first sample, so they would act early.
Tollvane draws every note's small variations from a generator it seeds again at every prepare, and
the silence played before the notes, which lets the settings arrive, lasts 2048 samples at every
block size; so a render of the same MIDI repeats exactly, and sample for sample at any --block.

Exit status: 0 done, 1 bad arguments, 2 the plug-in or a file failed, 3 unclean output (--check).
)";

    // Filled once by parseArguments and only read by run. The defaults here are the ones the usage
    // text names.
    struct Options
    {
        juce::File plugin;
        double sampleRate = 48000.0;
        int blockSize = 512;
        renderhost::RenderOptions render;
        juce::StringPairArray parameters;
        // The pair array keeps the last value given for each id, and this list keeps each id once
        // in the order it first appeared, so run applies the settings in command-line order. For
        // example, "--set a=1 --set b=2 --set a=3" sets a to 3, then b to 2.
        juce::StringArray parameterOrder;
        std::vector<renderhost::Note> notes;
        juce::File midiFile;
        // A negative value means no --seconds was given; run then renders to the end of the last
        // note plus the tail.
        double seconds = -1.0;
        double tail = 3.0;
        juce::File outFile;
        int bits = 24;
        juce::File loadStateFile, saveStateFile;
        bool showState = false;
        bool list = false;
        bool check = false;
        bool quiet = false;

        // False only when --list is given with none of the options that need a render, so "PLUGIN
        // --list" lists and stops, "PLUGIN --list --check" lists and then renders, and a bare
        // "PLUGIN" renders.
        bool wantsRender() const
        {
            return ! notes.empty() || midiFile != juce::File() || seconds >= 0.0 || outFile != juce::File()
                || saveStateFile != juce::File() || showState || check || ! list;
        }
    };

    // Errors go to stderr, so stdout holds only the reports.
    void fail (const juce::String& message)
    {
        std::cerr << "render_host: " << message << std::endl;
    }

    // A relative path is taken against the working directory at parse time, before anything else
    // runs; an absolute path stays as given.
    juce::File fileArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Every error is reported by throwing std::invalid_argument, which main catches, so the
    // function returns true whenever it returns at all. The first argument that doesn't start with
    // "--" is the plug-in, and a second one like it is an error. Options can come in any order,
    // because the checks on the whole set run after the loop.
    bool parseArguments (const juce::StringArray& args, Options& options)
    {
        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            // Takes the argument that follows by advancing the loop's own index, so the loop never
            // reads that value as an option; an option given last, with no value after it, throws.
            const auto value = [&]() -> juce::String {
                if (i + 1 >= args.size())
                    throw std::invalid_argument ((arg + " needs a value").toStdString());

                return args[++i];
            };

            // Both bounds are inclusive. "--rate 44100" passes, "--rate 4000" throws "must be
            // between 8000 and 768000", and "--rate fast" fails the character check first.
            const auto number = [&] (double low, double high) -> double {
                const auto text = value().trim();
                if (text.isEmpty() || ! text.containsOnly ("-+.eE0123456789"))
                    throw std::invalid_argument ((arg + " takes a number, not \"" + text + "\"").toStdString());

                const double v = text.getDoubleValue();
                if (v < low || v > high)
                    throw std::invalid_argument ((arg + " must be between " + juce::String (low) + " and "
                                                  + juce::String (high))
                                                     .toStdString());
                return v;
            };

            // clang-format off
            if (arg == "--rate")                  options.sampleRate = number (8000.0, 768000.0);
            else if (arg == "--block")            options.blockSize = (int) number (1.0, 65536.0);
            else if (arg == "--vary-blocks")      options.render.pattern = renderhost::BlockPattern::varying;
            else if (arg == "--seed")             options.render.seed = (juce::int64) number (0.0, 1.0e15);
            else if (arg == "--oversize-block")   options.render.oversizeBlock = true;
            else if (arg == "--seconds")          options.seconds = number (0.0, 86400.0);
            else if (arg == "--tail")             options.tail = number (0.0, 3600.0);
            else if (arg == "--out")              options.outFile = fileArgument (value());
            else if (arg == "--bits")             options.bits = (int) number (16.0, 32.0);
            else if (arg == "--midi")             options.midiFile = fileArgument (value());
            else if (arg == "--load-state")       options.loadStateFile = fileArgument (value());
            else if (arg == "--save-state")       options.saveStateFile = fileArgument (value());
            else if (arg == "--show-state")       options.showState = true;
            else if (arg == "--list")             options.list = true;
            else if (arg == "--check")            options.check = true;
            else if (arg == "--quiet")            options.quiet = true;
            // clang-format on
            else if (arg == "--set")
            {
                // The id is the text before the first '=', trimmed. The value is everything after
                // that '=', untrimmed, so "material=Cast Iron" keeps its space and "a=b=c" gives
                // id "a" with value "b=c".
                const auto assignment = value();
                const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
                if (id.isEmpty() || ! assignment.containsChar ('='))
                    throw std::invalid_argument (("--set takes ID=VALUE, not \"" + assignment + "\"").toStdString());

                if (! options.parameterOrder.contains (id))
                    options.parameterOrder.add (id);
                options.parameters.set (id, assignment.fromFirstOccurrenceOf ("=", false, false));
            }
            else if (arg == "--note")
            {
                juce::String error;
                // Evaluates false on a malformed note and leaves the reason in error, which
                // becomes the thrown message.
                auto note = renderhost::parseNote (value(), error);
                if (! note)
                    throw std::invalid_argument (error.toStdString());
                options.notes.push_back (*note);
            }
            else if (arg.startsWith ("--"))
                throw std::invalid_argument (("unknown option " + arg).toStdString());
            else if (options.plugin == juce::File())
                options.plugin = fileArgument (arg);
            else
                throw std::invalid_argument (("unexpected argument \"" + arg + "\"").toStdString());
        }

        // These checks run once every argument has been read, so "--bits 20" fails here wherever
        // it stood on the line.
        if (options.plugin == juce::File())
            throw std::invalid_argument ("no plug-in given");

        if (options.bits != 16 && options.bits != 24 && options.bits != 32)
            throw std::invalid_argument ("--bits takes 16, 24 or 32");

        return true;
    }

    juce::String decibels (float gain)
    {
        // Zero or negative gain reads "silent" rather than a decibel number; 0.5, for example,
        // reads "-6.0 dBFS".
        return gain > 0.0f ? juce::String (juce::Decibels::gainToDecibels (gain), 1) + " dBFS" : "silent";
    }

    // Writes the description, the buses in each direction, the MIDI abilities and the automatable
    // parameters to stdout, one per line, using the same value texts the --set report prints.
    void listPlugin (renderhost::PluginSession& session)
    {
        auto& plugin = session.getPlugin();
        const auto& d = session.getDescription();

        std::cout << "plug-in: " << d.name << (d.version.isNotEmpty() ? " " + d.version : juce::String())
                  << " by " << d.manufacturerName << " ("
                  << d.pluginFormatName << (d.isInstrument ? ", instrument" : ", effect") << ")\n"
                  << "identifier: " << d.fileOrIdentifier << "\n";

        for (const bool isInput : { true, false })
        {
            std::cout << (isInput ? "input" : "output") << " buses: " << plugin.getBusCount (isInput) << "\n";

            for (int b = 0; b < plugin.getBusCount (isInput); ++b)
            {
                const auto* bus = plugin.getBus (isInput, b);
                // Buses are numbered from 1 for display.
                std::cout << "  " << b + 1 << " \"" << bus->getName() << "\": " << bus->getNumberOfChannels()
                          << " channels (" << bus->getCurrentLayout().getDescription() << ")"
                          << (bus->isEnabled() ? "" : ", disabled") << "\n";
            }
        }

        std::cout << "MIDI: " << (plugin.acceptsMidi() ? "input" : "no input") << ", "
                  << (plugin.producesMidi() ? "output" : "no output") << "\n";

        // VST3 adds a hidden slot for every MIDI controller on every channel; those cannot be
        // automated and would bury the plug-in's own parameters.
        const auto& params = plugin.getParameters();
        int hidden = 0;
        for (auto* p : params)
            hidden += p->isAutomatable() ? 0 : 1;

        std::cout << "parameters: " << params.size() - hidden;
        if (hidden > 0)
            std::cout << " (and " << hidden << " that cannot be automated, not listed)";
        std::cout << "\n";

        for (auto* p : params)
        {
            if (! p->isAutomatable())
                continue;

            // A hosted parameter shows the part of its ID after the last ':' (the whole ID when it
            // has no colon); any other parameter shows its index.
            const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
            const auto id = hosted != nullptr ? hosted->getParameterID().fromLastOccurrenceOf (":", false, false)
                                              : juce::String (p->getParameterIndex());
            std::cout << "  " << id << "\t" << p->getName (1024) << "\t"
                      << renderhost::PluginSession::getValueText (*p) << " " << p->getLabel() << "\n";
        }
    }

    // Long renders say how far they are; a terminal gets one updating line, a log one line per tenth.
    renderhost::ProgressCallback makeProgressDisplay (bool enabled, double audioSeconds)
    {
        // Renders shorter than this, or a --quiet run, get no callback at all.
        constexpr double longRenderSeconds = 20.0;
        if (! enabled || audioSeconds < longRenderSeconds)
            return nullptr;

        const bool terminal = isatty (STDERR_FILENO) != 0;
        // The counter sits behind a shared pointer so that every copy of the callback updates the
        // same count from inside the lambda.
        auto lastTenth = std::make_shared<int> (0);

        return [terminal, lastTenth] (double done) {
            // Truncates, so a progress of 0.999 shows 99%. On a log, 0.37 gives tenth 3 and prints
            // once; 0.39 prints nothing until 0.40 passes tenth 3.
            const int percent = (int) (done * 100.0);

            if (terminal)
            {
                // The carriage return rewrites the same terminal line, and the line is ended only
                // when the render reports completion.
                std::cerr << "\rrendering " << percent << "%" << (done >= 1.0 ? "\n" : "") << std::flush;
            }
            else if (percent / 10 > *lastTenth)
            {
                *lastTenth = percent / 10;
                std::cerr << "rendering " << percent << "%" << std::endl;
            }
        };
    }

    // Runs the steps in a fixed order: load, list, load state, set parameters, render, report,
    // save state, show state, check. Each failure returns at once with its exit code, so the later
    // steps never run after it.
    int run (const Options& options)
    {
        juce::String error;
        auto session = renderhost::PluginSession::load (options.plugin, options.sampleRate, options.blockSize, error);
        if (session == nullptr)
        {
            fail (error);
            return runError;
        }

        if (options.list)
            listPlugin (*session);

        if (! options.wantsRender())
            return ok;

        // The saved state is restored before the --set values, so settings on the command line
        // override it.
        if (options.loadStateFile != juce::File() && ! session->loadState (options.loadStateFile, error))
        {
            fail (error);
            return runError;
        }

        for (const auto& id : options.parameterOrder)
        {
            // A parameter that can't be set is treated as a bad argument and returns usageError,
            // not runError.
            if (! session->setParameter (id, options.parameters[id], error))
            {
                fail (error);
                return usageError;
            }
        }

        // The values are read back only after settle, and each is printed as the plug-in's own
        // text for it.
        session->settle();

        // An id that findParameter doesn't find is skipped here without a message.
        for (const auto& id : options.parameterOrder)
            if (auto* p = session->findParameter (id))
                std::cout << "set " << id << " = " << renderhost::PluginSession::getValueText (*p) << "\n";

        // The --note events and the MIDI file's events are merged at their own times, and the sort
        // puts them back in time order.
        auto sequence = renderhost::makeSequence (options.notes);
        if (options.midiFile != juce::File())
        {
            juce::MidiMessageSequence fromFile;
            if (! renderhost::readMidiFile (options.midiFile, fromFile, error))
            {
                fail (error);
                return runError;
            }
            sequence.addSequence (fromFile, 0.0);
            sequence.sort();
        }

        auto renderOptions = options.render;
        // For example, a last note ending at 2.5 s with the default tail of 3 gives a 5.5 s
        // render.
        renderOptions.seconds = options.seconds >= 0.0 ? options.seconds
                                                       : renderhost::getEndTime (sequence) + options.tail;

        const auto& d = session->getDescription();
        std::cout << "rendering " << d.name << " (" << d.pluginFormatName << "): "
                  << juce::String (renderOptions.seconds, 2) << " s at " << options.sampleRate << " Hz, "
                  << (renderOptions.pattern == renderhost::BlockPattern::varying ? "blocks of 1 to " : "blocks of ")
                  << options.blockSize << (renderOptions.oversizeBlock ? ", one of twice that size" : "") << std::endl;

        // The output goes to the file block by block, so a long render never has to fit in memory.
        renderhost::WavFileWriter wav;
        if (options.outFile != juce::File())
        {
            // The file gets as many channels as the plug-in's total output count, at the render's
            // own rate and the chosen sample format.
            if (! wav.open (options.outFile, options.sampleRate, session->getPlugin().getTotalNumOutputChannels(),
                            options.bits, error))
            {
                fail (error);
                return runError;
            }

            // Captures the writer by reference; this is sound because wav stays alive until run
            // returns, after the render call has finished.
            renderOptions.onBlock = [&wav] (const juce::AudioBuffer<float>& block, int, int numSamples) {
                wav.write (block, numSamples);
            };
        }
        // Cleared so the render is not asked to keep the audio; the samples reach the file only
        // through onBlock.
        renderOptions.keepAudio = false;

        const auto result = renderhost::render (*session, sequence, renderOptions,
                                                makeProgressDisplay (! options.quiet, renderOptions.seconds));
        // The file is closed before any report or state step, so it is complete even when a later
        // step fails.
        wav.close();

        for (size_t ch = 0; ch < result.channels.size(); ++ch)
        {
            const auto& stats = result.channels[ch];
            std::cout << "channel " << ch + 1 << ": peak " << juce::String (stats.peak, 6) << " ("
                      << decibels (stats.peak) << "), RMS " << juce::String (stats.rms, 6) << " ("
                      << decibels (stats.rms) << ")\n";
        }

        std::cout << "samples: " << result.check.nonFinite << " NaN or infinite, " << result.check.subnormal
                  << " subnormal\n";

        std::cout << "real-time factor: " << juce::String (result.getRealTimeFactor(), 1) << " ("
                  << juce::String (result.getAudioSeconds(), 2) << " s of audio in "
                  << juce::String (result.cpuSeconds, 3) << " s of CPU)\n";

        // settle runs again here so the state is saved after the render.
        if (options.saveStateFile != juce::File())
        {
            session->settle();
            if (! session->saveState (options.saveStateFile, error))
            {
                fail (error);
                return runError;
            }
            std::cout << "saved state: " << options.saveStateFile.getFullPathName() << "\n";
        }

        if (options.showState)
        {
            // findXml gives nothing when the state isn't in JUCE's XML form, and the other message
            // is printed instead.
            if (auto xml = renderhost::PluginStateBlock::findXml (session->getState()))
                std::cout << "plug-in state:\n"
                          << xml->toString() << "\n";
            else
                std::cout << "plug-in state: not in JUCE's XML form\n";
        }

        if (options.outFile != juce::File())
            std::cout << "wrote " << options.outFile.getFullPathName() << "\n";

        // The check comes last, so even a run that exits with status 3 has already written its
        // file and printed its figures.
        if (options.check && ! result.check.isClean())
        {
            fail ("the output holds NaN, infinite or subnormal numbers");
            return uncleanOutput;
        }

        return ok;
    }
}

// Parses the arguments before JUCE is initialised, so usage errors and help need no message
// manager.
int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // The help flags count anywhere on the line, even in a value's place, so "--out --help" prints
    // the help.
    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return args.isEmpty() ? usageError : ok;
    }

    Options options;
    try
    {
        parseArguments (args, options);
    }
    catch (const std::invalid_argument& e)
    {
        fail (e.what());
        std::cerr << "(render_host --help lists the options)" << std::endl;
        return usageError;
    }

    // Hosting needs a message manager on this thread; it never opens a window.
    juce::ScopedJuceInitialiser_GUI messageManager;
    // run returns before the initialiser is destroyed, so the hosted plug-in is gone before JUCE
    // shuts down.
    return run (options);
}
