#include "PluginSession.h"

#include "ScopedEnvironment.h"

#include <optional>
#include <regex>
#include <string>

namespace renderhost
{
    namespace
    {
        // The silence settle() plays, in samples: the same at every block size, so that whatever
        // in the plug-in moves with time (an LFO, a grain) stands at the same place when the
        // render starts, and renders at different block sizes can be compared sample by sample.
        constexpr int settleSamples = 2048;
        constexpr int messageLoopMilliseconds = 20;

        // JUCE's LV2 format loads every bundle under ~/.lv2 as soon as it is constructed, and lilv
        // keeps the first plug-in it meets for a URI. An installed copy would then silently stand
        // in for the bundle named on the command line, so the user folder is hidden while the
        // format starts; the bundle's own folder is loaded afterwards.
        std::unique_ptr<juce::AudioPluginFormat> makeLv2FormatWithoutUserBundles()
        {
            const tollvane::test::ScopedEnvironmentVariable hideUserFolder ("HOME", "/nonexistent");
            return std::make_unique<juce::LV2PluginFormat>();
        }

        // JUCE's LV2 client writes the plug-in's URI into the bundle's manifest as
        // "<uri> a lv2:Plugin".
        juce::String findLv2PluginUri (const juce::File& bundle)
        {
            const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString().toStdString();
            static const std::regex pluginSubject (R"(<([^<>\s]+)>\s+a\s+lv2:Plugin\b)");

            std::smatch match;
            if (std::regex_search (manifest, match, pluginSubject))
                return juce::String (match[1].str());

            return {};
        }

        // JUCE's VST3 client publishes each parameter under the 31-bit hash of its id string.
        juce::String vst3ParameterNumberFor (const juce::String& id)
        {
            const auto hash = static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu;
            return juce::String (hash);
        }

        // The texts of a discrete parameter's steps ("Off"/"On", the choice names), or nothing for a
        // continuous one. The VST3 host does not fill getAllValueStrings(), so ask for each step.
        juce::StringArray stepTexts (const juce::AudioProcessorParameter& p)
        {
            const int steps = p.getNumSteps();
            if (! p.isDiscrete() || steps < 2 || steps > 128)
                return {};

            juce::StringArray texts;
            for (int i = 0; i < steps; ++i)
                texts.add (p.getText ((float) i / (float) (steps - 1), 1024));

            return texts;
        }

        bool anyIsNumber (const juce::StringArray& texts)
        {
            for (const auto& t : texts)
                if (t.trim().containsOnly ("-+.0123456789") && t.trim().isNotEmpty())
                    return true;

            return false;
        }

        bool isWholeNumber (const juce::String& text)
        {
            const auto t = text.trim();
            return t.isNotEmpty() && t.containsOnly ("0123456789");
        }
    }

    std::unique_ptr<PluginSession> PluginSession::load (const juce::File& bundle, double sampleRate,
                                                        int blockSize, juce::String& error)
    {
        if (! bundle.exists())
        {
            error = "no such plug-in: " + bundle.getFullPathName();
            return nullptr;
        }

        if (sampleRate <= 0.0 || blockSize <= 0)
        {
            error = "sample rate and block size must be positive";
            return nullptr;
        }

        std::unique_ptr<PluginSession> session (new PluginSession());
        session->formats = std::make_unique<juce::AudioPluginFormatManager>();
        session->sampleRate = sampleRate;
        session->blockSize = blockSize;

        const auto extension = bundle.getFileExtension().toLowerCase();
        juce::String identifier;

        if (extension == ".vst3")
        {
            session->formats->addFormat (new juce::VST3PluginFormat());
            identifier = bundle.getFullPathName();
        }
        else if (extension == ".lv2")
        {
            auto lv2 = makeLv2FormatWithoutUserBundles();
            lv2->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                        false, false);
            session->formats->addFormat (lv2.release());

            identifier = findLv2PluginUri (bundle);
            if (identifier.isEmpty())
            {
                error = "no LV2 plug-in URI in " + bundle.getChildFile ("manifest.ttl").getFullPathName();
                return nullptr;
            }
        }
        else
        {
            error = "not a .vst3 or .lv2 bundle: " + bundle.getFullPathName();
            return nullptr;
        }

        auto* format = session->formats->getFormat (0);
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, identifier);

        if (found.isEmpty())
        {
            error = format->getName() + " found no plug-in in " + bundle.getFullPathName();
            return nullptr;
        }

        session->description = *found.getFirst();
        session->plugin = session->formats->createPluginInstance (session->description, sampleRate,
                                                                  blockSize, error);
        if (session->plugin == nullptr)
        {
            if (error.isEmpty())
                error = "the plug-in could not be instantiated";
            return nullptr;
        }

        session->plugin->enableAllBuses();
        session->plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
        session->plugin->prepareToPlay (sampleRate, blockSize);
        return session;
    }

    PluginSession::~PluginSession()
    {
        if (plugin != nullptr)
            plugin->releaseResources();

        plugin.reset();
    }

    int PluginSession::getNumBufferChannels() const
    {
        return juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    }

    juce::AudioProcessorParameter* PluginSession::findParameter (const juce::String& id) const
    {
        const auto vst3Number = vst3ParameterNumberFor (id);
        const bool isVst3 = getFormatName() == "VST3";

        for (auto* p : plugin->getParameters())
        {
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            {
                const auto published = hosted->getParameterID();

                if (published == id
                    || (isVst3 && published == vst3Number)
                    || published.endsWith (":" + id)
                    || published.endsWith ("#" + id))
                    return p;
            }
        }

        return nullptr;
    }

    juce::String PluginSession::getValueText (const juce::AudioProcessorParameter& p)
    {
        return p.getText (p.getValue(), 1024);
    }

    bool PluginSession::setParameter (const juce::String& id, const juce::String& valueText,
                                      juce::String& error)
    {
        auto* p = findParameter (id);
        if (p == nullptr)
        {
            error = "the plug-in has no parameter \"" + id + "\"";
            return false;
        }

        const auto text = valueText.trim();
        std::optional<float> normalised;

        // Switches and choices are set by their texts or by their index.
        const auto texts = stepTexts (*p);
        if (! texts.isEmpty())
        {
            const int step = texts.indexOf (text, true);
            if (step >= 0)
                normalised = (float) step / (float) (texts.size() - 1);
            else if (! anyIsNumber (texts) && isWholeNumber (text))
            {
                const int index = text.getIntValue();
                if (index >= texts.size())
                {
                    error = id + " has no value " + text + " (0 to " + juce::String (texts.size() - 1) + ")";
                    return false;
                }
                normalised = (float) index / (float) (texts.size() - 1);
            }
            else if (! anyIsNumber (texts))
            {
                error = id + " has no value \"" + text + "\"; it takes one of: " + texts.joinIntoString (", ");
                return false;
            }
        }

        if (! normalised)
        {
            if (text.isEmpty() || ! text.containsOnly ("-+.eE0123456789"))
            {
                error = id + " takes a number, not \"" + text + "\"";
                return false;
            }

            // Both formats read plain numbers in the parameter's own units.
            normalised = p->getValueForText (text);
        }

        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, *normalised));
        return true;
    }

    void PluginSession::settle()
    {
        juce::AudioBuffer<float> silence (getNumBufferChannels(), juce::jmin (blockSize, settleSamples));
        juce::MidiBuffer noMidi;

        for (int done = 0; done < settleSamples;)
        {
            const int n = juce::jmin (silence.getNumSamples(), settleSamples - done);
            juce::AudioBuffer<float> block (silence.getArrayOfWritePointers(), silence.getNumChannels(), n);
            block.clear();
            plugin->processBlock (block, noMidi);
            noMidi.clear();
            done += n;
        }

        // A DAW's message loop keeps running between loading a project and playing it; the
        // plug-in's timers and queued messages get their turn here the same way.
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
            if (mm->isThisTheMessageThread())
                mm->runDispatchLoopUntil (messageLoopMilliseconds);
    }

    juce::MemoryBlock PluginSession::getState()
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        return state;
    }

    void PluginSession::setState (const juce::MemoryBlock& state)
    {
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    bool PluginSession::saveState (const juce::File& file, juce::String& error)
    {
        const auto state = getState();
        if (state.isEmpty())
        {
            error = "the plug-in returned no state";
            return false;
        }

        if (! file.replaceWithData (state.getData(), state.getSize()))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }

        return true;
    }

    bool PluginSession::loadState (const juce::File& file, juce::String& error)
    {
        juce::MemoryBlock state;
        if (! file.loadFileAsData (state) || state.isEmpty())
        {
            error = "cannot read a state from " + file.getFullPathName();
            return false;
        }

        setState (state);
        return true;
    }
}
