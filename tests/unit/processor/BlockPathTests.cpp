/*
 * Drives TollvaneAudioProcessor's block path directly and checks several behaviours. One group
 * covers how raw parameter values become the voices' parameter block. Another covers how note
 * events set bits in two 64-bit held-note words, and how output levels decay block by block.
 * Others check that input audio never reaches the output, that MIDI leaves unchanged, and which
 * MIDI messages split the voices' rendering into stretches. PreparedProcessor prepares one
 * processor in its constructor, and every process call goes straight to processBlock, so mask,
 * levels and voices carry over from call to call within a test.
 */
#include <gtest/gtest.h>

#include "Processor/PluginProcessor.h"
#include "TestHelpers.h"

#include <functional>
#include <vector>

namespace
{
    // Wraps a processor that is prepared before anything else runs, so processBlock can be called
    // at once; defaults are 44.1 kHz and 512-sample blocks.
    struct PreparedProcessor
    {
        PreparedProcessor (double rate = 44100.0, int block = 512)
        {
            processor.prepareToPlay (rate, block);
        }

        void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { processor.processBlock (buffer, midi); }

        // Builds a new buffer for each call; numSamples may be 0, which the tests use to send MIDI
        // in a block without samples.
        void process (juce::MidiBuffer& midi, int numSamples = 64, int channels = 2)
        {
            juce::AudioBuffer<float> buffer (channels, numSamples);
            process (buffer, midi);
        }

        // Notes 0–63 live in heldNotesLow and 64–127 in heldNotesHigh, and note & 63 picks the
        // bit: note 64 is bit 0 of the high word, note 127 is bit 63 of it.
        bool isHeld (int note) const
        {
            const auto word = note < 64 ? processor.heldNotesLow.load() : processor.heldNotesHigh.load();
            return (word >> (note & 63)) & 1;
        }

        TollvaneAudioProcessor processor;
    };

    // Stores into the atomic behind the parameter in the parameter's own units, not the 0..1 host
    // range, so no range or listener is involved and only code that reads the raw value sees it.
    void setRaw (TollvaneAudioProcessor& p, const char* id, float value) { p.apvts.getRawParameterValue (id)->store (value); }
}

// The expected values pin the conversions makeVoiceParameters must make: unisonCount is truncated
// (1.7 gives 1, 3.9 gives 3) and 0 still gives 1.
TEST (BlockPath, HandOverConvertsRawValues)
{
    PreparedProcessor pp;
    auto& p = pp.processor;

    struct Case
    {
        float raw;
        int expected;
    };
    for (auto c : { Case { 0.0f, 1 }, Case { 1.7f, 1 }, Case { 3.9f, 3 }, Case { 5.0f, 4 } })
    {
        setRaw (p, "unisonCount", c.raw);
        EXPECT_EQ (p.makeVoiceParameters().unisonCount, c.expected) << c.raw;
    }

    // Whole-number fields truncate (1.99 gives 1, 2.5 gives 2), the switch is on only above 0.5,
    // and float fields, negative ones too, are copied as they are.
    setRaw (p, "velocityCurve", 1.99f);
    setRaw (p, "strikeNoiseChar", 2.5f);
    setRaw (p, "bloomFineEnabled", 0.5f);
    setRaw (p, "material", 4.0f);
    setRaw (p, "outputGain", -6.5f);
    auto v = p.makeVoiceParameters();
    EXPECT_EQ (v.velocityCurve, 1);
    EXPECT_EQ (v.strikeNoiseChar, 2);
    EXPECT_FALSE (v.bloomFineEnabled);
    EXPECT_FLOAT_EQ (v.material, 4.0f);
    EXPECT_FLOAT_EQ (v.outputGain, -6.5f);

    setRaw (p, "bloomFineEnabled", 0.51f);
    EXPECT_TRUE (p.makeVoiceParameters().bloomFineEnabled);
}

// Each entry pairs a parameter id with a pointer to the float member it should fill, so one loop
// can set and check all of them.
TEST (BlockPath, HandOverCopiesEveryVoiceValueFromItsOwnParameter)
{
    PreparedProcessor pp;
    auto& p = pp.processor;

    // The block's float fields, each filled from the parameter of its name; the whole-number and
    // switch fields are the conversions above.
    using Block = BellVoice::Parameters;
    // clang-format off
    struct Field { const char* id; float Block::* member; };
    const Field fields[] = {
        { "inharmonicity", &Block::inharmonicity }, { "damping", &Block::damping },
        { "overtoneBrightness", &Block::overtoneBrightness }, { "acousticBrightness", &Block::acousticBrightness },
        { "airAbsorption", &Block::airAbsorption }, { "airAbsorptionTime", &Block::airAbsorptionTime },
        { "strikePosition", &Block::strikePosition }, { "malletHardness", &Block::malletHardness },
        { "material", &Block::material }, { "bloomSpeed", &Block::bloomSpeed }, { "bloomAmount", &Block::bloomAmount },
        { "bloomSpeedLow", &Block::bloomSpeedLow }, { "bloomSpeedMid", &Block::bloomSpeedMid },
        { "bloomSpeedHigh", &Block::bloomSpeedHigh }, { "bloomAmountLow", &Block::bloomAmountLow },
        { "bloomAmountMid", &Block::bloomAmountMid }, { "bloomAmountHigh", &Block::bloomAmountHigh },
        { "shimmer", &Block::shimmer }, { "unisonDetune", &Block::unisonDetune },
        { "octaveBlendSub", &Block::octaveBlendSub }, { "octaveBlendOct", &Block::octaveBlendOct },
        { "stereoSpread", &Block::stereoSpread }, { "partialTuning", &Block::partialTuning },
        { "pitchEnvelope", &Block::pitchEnvelope }, { "pitchEnvTime", &Block::pitchEnvTime },
        { "nonlinearEffects", &Block::nonlinearEffects }, { "attackLevel", &Block::attackLevel },
        { "outputGain", &Block::outputGain }, { "strikeTime", &Block::strikeTime }, { "brilliance", &Block::brilliance },
        { "bodyTime", &Block::bodyTime }, { "humSustain", &Block::humSustain }, { "humanize", &Block::humanize },
    };
    // clang-format on

    // A value of its own for every field, so a field filled from another parameter shows.
    for (size_t i = 0; i < std::size (fields); ++i)
        setRaw (p, fields[i].id, 100.0f + (float) i);

    // Built once, after every value is written, so each field reflects only its own parameter's
    // value.
    const auto block = p.makeVoiceParameters();

    for (size_t i = 0; i < std::size (fields); ++i)
        EXPECT_EQ (block.*fields[i].member, 100.0f + (float) i) << fields[i].id;
}

// The steps run in order on one processor, so the mask accumulates across them; channels 1, 5 and
// 16 all count, so the mask does not depend on channel.
TEST (BlockPath, HeldNoteMaskFollowsNoteEvents)
{
    PreparedProcessor pp;

    // clang-format off
    struct Step { juce::MidiMessage message; int note; bool heldAfter; };
    // Each step sends one message and names the note whose bit is checked afterwards.
    const Step steps[] = {
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 60, true },
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 60, false },     // velocity 0 is a note-off
        { juce::MidiMessage::noteOn (5, 64, (juce::uint8) 90), 64, true },     // bit 0 of the high word
        { juce::MidiMessage::noteOff (1, 70), 70, false },                     // not held: nothing changes
        { juce::MidiMessage::noteOn (16, 127, (juce::uint8) 1), 127, true },
        { juce::MidiMessage::noteOn (1, 0, (juce::uint8) 1), 0, true },
    };
    // clang-format on

    for (const auto& s : steps)
    {
        juce::MidiBuffer midi;
        midi.addEvent (s.message, 3);
        pp.process (midi);
        EXPECT_EQ (pp.isHeld (s.note), s.heldAfter) << s.message.getDescription();
    }
    // After the steps: 64 and 127 are held, and in the low word only note 0, since 60 was released
    // by its velocity-0 note-on and 70 was never held.
    EXPECT_EQ (pp.processor.heldNotesHigh.load(), (uint64_t { 1 } << 0) | (uint64_t { 1 } << 63));
    EXPECT_EQ (pp.processor.heldNotesLow.load(), uint64_t { 1 });

    // All-notes-off leaves the mask alone.
    juce::MidiBuffer allOff;
    // Note 64 from the steps above is still held afterwards.
    allOff.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    pp.process (allOff);
    EXPECT_TRUE (pp.isHeld (64));

    // On and off of one note in one block: the later event wins, in either order.
    juce::MidiBuffer onThenOff;
    // The two events sit at samples 1 and 10, so the one at the later sample position decides the
    // bit.
    onThenOff.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 80), 1);
    onThenOff.addEvent (juce::MidiMessage::noteOff (1, 50), 10);
    pp.process (onThenOff);
    EXPECT_FALSE (pp.isHeld (50));

    juce::MidiBuffer offThenOn;
    offThenOn.addEvent (juce::MidiMessage::noteOff (1, 50), 1);
    offThenOn.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 80), 10);
    pp.process (offThenOn);
    EXPECT_TRUE (pp.isHeld (50));

    // A block without samples still updates the mask.
    juce::MidiBuffer late;
    late.addEvent (juce::MidiMessage::noteOn (1, 30, (juce::uint8) 80), 0);
    // Zero samples: the note-on still sets bit 30.
    pp.process (late, 0);
    EXPECT_TRUE (pp.isHeld (30));
}

// Without sound each processBlock multiplies both levels by 0.85. From 1.0, 0.85^42 is about
// 0.00109 and 0.85^43 about 0.00092, so the level first drops below 0.001 on block 43.
TEST (BlockPath, LevelsDecayByBlocks)
{
    PreparedProcessor pp;
    auto& p = pp.processor;
    p.outputLevelLeft = 1.0f;
    p.outputLevelRight = 1.0f;

    juce::MidiBuffer none;
    float expected = 1.0f;
    int blocksToSilence = 0;
    for (int i = 1; i <= 60; ++i)
    {
        // Odd blocks have 32 samples and even ones none, so the decay is per block and not per
        // sample.
        pp.process (none, i % 2 == 0 ? 0 : 32); // empty blocks decay too
        expected *= 0.85f;
        EXPECT_FLOAT_EQ (p.outputLevelLeft.load(), expected);
        if (blocksToSilence == 0 && p.outputLevelLeft.load() < 0.001f)
            blocksToSilence = i;
    }
    EXPECT_EQ (blocksToSilence, 43);

    // A one-channel buffer: the right level only decays.
    p.outputLevelRight = 0.5f;
    // With only a left channel the right level is not measured, only decayed: 0.5 becomes 0.425.
    pp.process (none, 64, 1);
    EXPECT_FLOAT_EQ (p.outputLevelRight.load(), 0.5f * 0.85f);
}

// The input is filled with 0.5 and every effect is bypassed, so a non-zero sample could only come
// from input passing through. The MIDI is compared event by event: count, sample position and raw
// bytes.
TEST (BlockPath, InputNeverReachesOutputAndMidiIsUntouched)
{
    PreparedProcessor pp;
    auto& p = pp.processor;
    // Every effect off so only the voices could write; no note is played.
    for (auto* id : { "chorusBypass", "delayBypass", "reverbBypass", "eqBypass" })
        tollvane::test::setParameter (p.apvts, id, 1.0f);

    for (int channels : { 1, 2 })
    {
        juce::AudioBuffer<float> buffer (channels, 256);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, 0.5f);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 5);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 9);
        // A copy taken before processing, to compare the buffer with afterwards.
        const juce::MidiBuffer before (midi);

        pp.process (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f) << channels;
        ASSERT_EQ (midi.getNumEvents(), before.getNumEvents());
        auto a = midi.begin();
        for (const auto b : before)
        {
            const auto m = (*a).getMessage();
            EXPECT_EQ ((*a).samplePosition, b.samplePosition);
            EXPECT_EQ (m.getRawDataSize(), b.getMessage().getRawDataSize());
            EXPECT_EQ (std::memcmp (m.getRawData(), b.getMessage().getRawData(), (size_t) m.getRawDataSize()), 0);
            ++a;
        }
    }
}

// releaseResources followed by prepareToPlay at a new rate must keep the held mask and meter
// levels while updating currentSampleRate.
TEST (BlockPath, ReleaseAndPrepareKeepLevelsAndMask)
{
    PreparedProcessor pp;
    auto& p = pp.processor;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);
    pp.process (midi);
    p.outputLevelLeft = 0.25f;

    p.releaseResources();
    p.prepareToPlay (96000.0, 128);
    EXPECT_TRUE (pp.isHeld (72));
    EXPECT_FLOAT_EQ (p.outputLevelLeft.load(), 0.25f);
    EXPECT_EQ (p.currentSampleRate, 96000.0);
}

// The processor has no input bus and one stereo output bus named "Output". Only a mono or stereo
// output with no input is accepted, so 5.1 and any layout with an input bus fail.
TEST (BlockPath, BusLayouts)
{
    TollvaneAudioProcessor p;
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");

    // A disabled set, such as the default-constructed {}, adds no input bus at all.
    auto layoutWith = [] (juce::AudioChannelSet out, juce::AudioChannelSet in) {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.add (out);
        if (! in.isDisabled())
            l.inputBuses.add (in);
        return l;
    };
    EXPECT_TRUE (p.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo(), {})));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::mono(), {})));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::create5point1(), {})));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layoutWith (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
}

// Every message cut the voices' rendering into another stretch, so a wheel or pressure stream at
// every sample rendered every voice anew at every sample and cost many times the notes. Only the
// messages that change what a voice does may cut it, each at its own sample.
TEST (BlockPath, OnlyMessagesThatChangeAVoiceCutTheRendering)
{
    // Where the synthesiser's stretches begin.
    struct StretchVoice : juce::SynthesiserVoice
    {
        // Points at the test's vector; each non-empty render call appends its startSample, so the
        // vector lists where every rendering stretch begins.
        std::vector<int>* starts;
        explicit StretchVoice (std::vector<int>& s) : starts (&s) {}
        bool canPlaySound (juce::SynthesiserSound*) override { return true; }
        void startNote (int, float, juce::SynthesiserSound*, int) override {}
        // Clearing the current note frees the voice for the synthesiser.
        void stopNote (float, bool) override { clearCurrentNote(); }
        void pitchWheelMoved (int) override {}
        void controllerMoved (int, int) override {}
        // The synthesiser calls this once per stretch between the messages it splits at; empty
        // stretches are ignored so only stretches that render samples are listed.
        void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override
        {
            if (numSamples > 0)
                starts->push_back (startSample);
        }
        using juce::SynthesiserVoice::renderNextBlock;
    };

    using Message = juce::MidiMessage;
    // Puts one message made from the sample index at each of the 512 samples of the block.
    const auto everySample = [] (std::function<Message (int)> make) {
        return [make] (juce::MidiBuffer& midi) {
            for (int i = 0; i < 512; ++i)
                midi.addEvent (make (i), i);
        };
    };
    // Copies the list into a vector held by the lambda, because the initializer list's backing
    // array does not outlive the call.
    const auto at = [] (std::initializer_list<std::pair<Message, int>> events) {
        return [events = std::vector<std::pair<Message, int>> (events)] (juce::MidiBuffer& midi) {
            for (const auto& [m, sample] : events)
                midi.addEvent (m, sample);
        };
    };

    // Expected starts are the stretch beginnings for one 512-sample block; {0} means the block was
    // rendered in one piece.
    struct Case
    {
        const char* what;
        std::function<void (juce::MidiBuffer&)> add;
        std::vector<int> starts;
    };
    // clang-format off
    const Case cases[] {
        { "100 modulation-wheel messages", [] (juce::MidiBuffer& midi) { for (int i = 0; i < 100; ++i) midi.addEvent (Message::controllerEvent (1, 1, i), 5 * i + 3); }, { 0 } },
        { "the wheel at every sample", everySample ([] (int i) { return Message::pitchWheel (1, 16 * i); }), { 0 } },
        { "channel pressure at every sample", everySample ([] (int i) { return Message::channelPressureChange (1, i % 128); }), { 0 } },
        { "aftertouch at every sample", everySample ([] (int i) { return Message::aftertouchChange (1, 60, i % 128); }), { 0 } },
        { "soft pedal, program change, volume, a clock", at ({ { Message::controllerEvent (1, 67, 127), 10 }, { Message::programChange (1, 3), 20 },
                                                              { Message::controllerEvent (1, 7, 90), 30 }, { Message::midiClock(), 40 } }), { 0 } },
        { "a note-on and its note-off", at ({ { Message::noteOn (1, 60, 0.8f), 100 }, { Message::noteOff (1, 60), 300 } }), { 0, 100, 300 } },
        { "a note-on of velocity 0", at ({ { Message::noteOn (1, 60, (juce::uint8) 0), 200 } }), { 0, 200 } },
        { "sustain and sostenuto", at ({ { Message::controllerEvent (1, 64, 127), 50 }, { Message::controllerEvent (1, 66, 127), 60 } }), { 0, 50, 60 } },
        { "All Notes Off and All Sound Off", at ({ { Message::allNotesOff (1), 200 }, { Message::allSoundOff (1), 400 } }), { 0, 200, 400 } },
        { "a note-on at the first sample", at ({ { Message::noteOn (1, 60, 0.8f), 0 } }), { 0 } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Each case gets a fresh processor whose voices are replaced by a single StretchVoice. A
        // cut at sample 0 adds no extra stretch, which is why a note-on at the first sample still
        // expects {0}.
        PreparedProcessor pp (48000.0, 512);
        std::vector<int> starts;
        pp.processor.synth.clearVoices();
        pp.processor.synth.addVoice (new StretchVoice (starts));

        juce::MidiBuffer midi;
        c.add (midi);
        juce::AudioBuffer<float> buffer (2, 512);
        pp.process (buffer, midi);
        EXPECT_EQ (starts, c.starts) << c.what;
    }
}

// Runs with 2 and with 0 channels. A note-on in a block without samples must start a voice with
// its key down, yet render and meter nothing. The following 512-sample block then sounds, and a
// note-off in another empty block releases the key.
TEST (BlockPath, NotesOfABlockWithoutSamplesSoundFromTheNextBlock)
{
    for (int channels : { 2, 0 })
    {
        PreparedProcessor pp;
        auto& synth = pp.processor.synth;

        // Finds the active voice playing the note, or nullptr if no voice is.
        const auto voiceFor = [&synth] (int note) -> juce::SynthesiserVoice* {
            for (int i = 0; i < synth.getNumVoices(); ++i)
                if (auto* v = synth.getVoice (i); v->isVoiceActive() && v->getCurrentlyPlayingNote() == note)
                    return v;
            return nullptr;
        };

        juce::MidiBuffer noteOn;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        pp.process (noteOn, 0, channels);

        auto* voice = voiceFor (60);
        ASSERT_NE (voice, nullptr) << channels << " channels";
        EXPECT_TRUE (voice->isKeyDown());

        // Nothing was rendered or metered in the empty block; the next one sounds.
        EXPECT_EQ (pp.processor.outputLevelLeft.load(), 0.0f);
        juce::MidiBuffer none;
        juce::AudioBuffer<float> next (2, 512);
        pp.process (next, none);
        // The magnitude of channel 0 alone across the block.
        EXPECT_GT (next.getMagnitude (0, 0, 512), 0.0f);
        EXPECT_TRUE (tollvane::test::allSamplesClean (next));

        juce::MidiBuffer noteOff;
        noteOff.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        pp.process (noteOff, 0, channels);
        EXPECT_FALSE (voice->isKeyDown()) << channels << " channels";
    }
}
