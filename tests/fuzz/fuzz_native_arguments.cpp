// Calls the editor's natives with arbitrary arguments, as a hostile page could. The first byte
// picks a native that reads arguments; the rest is the argument list as JSON text (parsed with the
// bound every message from the page goes through), or, when it is no JSON array, that text as
// every argument. Afterwards every native must have answered once, the tuning must play and read
// back, and a rendered block must hold only numbers.
#include "EditorUnderTest.h"
#include "FuzzSupport.h"

#include "Common/BoundedParser.h"

#include <array>

namespace
{
    // The natives that read arguments, file dialogs aside. The first byte modulo 16 picks one, so
    // a seed names native i by the character '0' + i.
    // clang-format off
    const std::array<const char*, 16> argumentNatives {
        "sendMidiNote", "loadPreset", "loadPresetFromCategory", "savePreset",
        "setTuningIntervals", "setSingleInterval", "setSingleIntervalEncoded", "setTonicNote",
        "setOctaveStretch", "setMasterTune", "setTemperamentPreset", "generateEDO",
        "generateHarmonicSeries", "generateRank2", "applyGeneratedScale", "loadEmbeddedTuning",
    };
    // clang-format on

    struct NativesUnderTest
    {
        NativesUnderTest() { processor.prepareToPlay (48000.0, blockSize); }

        // The one answer of a native; anything but exactly one is a fault.
        juce::var call (const juce::String& name, const juce::Array<juce::var>& args)
        {
            int answers = 0;
            juce::var answer;
            ui.natives[name](args, [&] (juce::var v) { ++answers; answer = v; });

            if (answers != 1)
                __builtin_trap();

            return answer;
        }

        static constexpr int blockSize = 64;
        TollvaneAudioProcessor& processor = *tollvane::fuzz::host().processor;
        tollvane::test::EditorUnderTest ui { processor };
    };

    NativesUnderTest& nativesUnderTest()
    {
        static NativesUnderTest instance;
        return instance;
    }

    // A number list as the page receives one: a JSON array of finite numbers.
    void checkNumberList (const juce::var& answer)
    {
        juce::var parsed;
        if (! juce::JSON::parse (answer.toString(), parsed).wasOk() || ! parsed.isArray())
            __builtin_trap();

        for (const auto& value : *parsed.getArray())
            if (! value.isDouble() && ! value.isInt() && ! value.isInt64())
                __builtin_trap();
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tollvane::fuzz::host();
    nativesUnderTest();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    auto& host = tollvane::fuzz::host();
    auto& processor = *host.processor;
    auto& under = nativesUnderTest();
    host.resetToBaseline();

    const juce::String name (argumentNatives[data[0] % argumentNatives.size()]);
    const auto text = BoundedParser::decodeUtf8 (data + 1, size - 1).value_or (juce::String());

    juce::Array<juce::var> args;
    if (const auto parsed = BoundedParser::parseJson (text); parsed.isArray())
        args = *parsed.getArray();
    else
        args = { text, text, text };

    const auto answer = under.call (name, args);

    if (name.startsWith ("generate") && ! answer.isVoid())
        checkNumberList (answer);

    checkNumberList (under.call ("getTuningIntervals", {}));
    host.checkParameters();

    for (int note = 0; note < TuningEngine::numNotes; ++note)
    {
        const auto hz = processor.tuningEngine.getNoteFrequency (note);
        if (! std::isfinite (hz) || hz <= 0.0)
            __builtin_trap();
    }

    juce::AudioBuffer<float> block (2, NativesUnderTest::blockSize);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    for (int channel = 0; channel < block.getNumChannels(); ++channel)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (! std::isfinite (block.getSample (channel, i)))
                __builtin_trap();

    // The next input starts from silence and an empty user folder.
    processor.synth.allNotesOff (0, false);
    processor.heldNotesLow = 0;
    processor.heldNotesHigh = 0;

    if (name == "savePreset")
        processor.presetManager.getUserDirectory().deleteRecursively();

    return 0;
}
