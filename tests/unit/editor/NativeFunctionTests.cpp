#include "PluginWithEditor.h"

#include <vector>

using namespace tollvane::test;

namespace
{
    using Arguments = juce::Array<juce::var>;

    // What a function answered: every call of its completion, in order.
    struct Answers
    {
        std::vector<juce::var> values;
    };

    class Natives : public EditorTest
    {
    protected:
        // Every answer a native gives within 20 ms, in order.
        Answers everyAnswer (const juce::String& name, const Arguments& args = {})
        {
            auto answers = std::make_shared<Answers>();
            auto function = plugin.ui.natives[name];
            EXPECT_TRUE (function != nullptr) << name;
            if (function != nullptr)
                function (args, [answers] (juce::var v) { answers->values.push_back (v); });
            // A late second answer would show up here.
            pumpMessages (20);
            return *answers;
        }

        juce::var answerOf (const juce::String& name, const Arguments& args = {})
        {
            auto answers = everyAnswer (name, args);
            EXPECT_EQ (answers.values.size(), 1u) << name;
            return answers.values.empty() ? juce::var ("<no answer>") : answers.values.front();
        }
    };

    // clang-format off
    const char* const registrationOrder[] = {
        "sendMidiNote", "getPresetList", "getPresetListWithCategories", "getCurrentPreset", "loadPreset",
        "loadPresetFromCategory", "savePreset", "selectNextPreset", "selectPreviousPreset", "savePresetWithDialog",
        "loadPresetFromFile", "getTuningIntervals", "setTuningIntervals", "getTuningName", "setSingleInterval",
        "setSingleIntervalEncoded", "setTonicNote", "getTonicNote", "getOctaveStretch", "setOctaveStretch",
        "getMasterTune", "setMasterTune", "setTemperamentPreset", "getTemperamentPreset", "loadScalaFile",
        "saveScalaFile", "loadKBMFile", "saveKBMFile", "generateEDO", "generateHarmonicSeries", "generateRank2",
        "applyGeneratedScale", "getEmbeddedTuningList", "getEmbeddedTuningCategories", "loadEmbeddedTuning",
        "exportTuningHTML",
    };
    // clang-format on

    uint64_t bit (int n) { return uint64_t { 1 } << n; }

    // Remembers how the synthesiser started it, so a test sees the velocity a note was played with.
    class RecordingVoice : public juce::SynthesiserVoice
    {
    public:
        bool canPlaySound (juce::SynthesiserSound*) override { return true; }
        void startNote (int, float v, juce::SynthesiserSound*, int) override
        {
            velocity = v;
            ++starts;
        }
        void stopNote (float, bool) override
        {
            ++stops;
            clearCurrentNote();
        }
        void pitchWheelMoved (int) override {}
        void controllerMoved (int, int) override {}
        void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}

        float velocity = -1.0f;
        int starts = 0, stops = 0;
    };
}

TEST_F (Natives, AllThirtySixAreRegisteredInOrder)
{
    auto natives = editor->getNativeFunctions();
    ASSERT_EQ (natives.size(), std::size (registrationOrder));

    for (size_t i = 0; i < natives.size(); ++i)
        EXPECT_EQ (natives[i].first.toString(), registrationOrder[i]) << "position " << i + 1;
}

TEST_F (Natives, EveryOneCalledWithoutArgumentsAnswersExactlyOnce)
{
    for (auto* name : registrationOrder)
        EXPECT_EQ (everyAnswer (name).values.size(), 1u) << name;
}

TEST_F (Natives, TooFewOrWronglyTypedArgumentsAnswerTheFailureValue)
{
    // clang-format off
    const struct { const char* name; Arguments args; juce::var expected; } cases[] = {
        { "sendMidiNote",           { 60, 1.0 },             false },
        { "loadPreset",             {},                      false },
        { "loadPreset",             { 5 },                   false },
        { "loadPresetFromCategory", { "Bells" },             false },
        { "loadPresetFromCategory", { "Bells", 3 },          false },
        { "savePreset",             { juce::var() },         false },
        { "setTuningIntervals",     {},                      false },
        { "setSingleInterval",      { 1 },                   false },
        { "setSingleIntervalEncoded", { 1 },                 false },
        { "setTonicNote",           {},                      false },
        { "setOctaveStretch",       {},                      false },
        { "setMasterTune",          {},                      false },
        { "setTemperamentPreset",   {},                      false },
        { "generateEDO",            { 12 },                  {} },
        { "generateHarmonicSeries", { 8 },                   {} },
        { "generateRank2",          { 700.0, 1200.0 },       {} },
        { "applyGeneratedScale",    { "[0,1200]" },          false },
        { "loadEmbeddedTuning",     {},                      false },
    };
    // clang-format on

    // Everything a failed call could have touched: parameters, scale, tonic and mapping (through
    // the frequencies of all 128 notes) and the held-note mask.
    const auto snapshot = [this] {
        juce::String text = processor.apvts.copyState().toXmlString() + processor.tuningEngine.getActiveTuningName();
        for (auto cents : processor.tuningEngine.getIntervals())
            text << " " << cents;
        for (int note = 0; note < 128; ++note)
            text << " " << processor.tuningEngine.getNoteFrequency (note);
        return text << " " << (juce::int64) processor.heldNotesLow.load() << " " << (juce::int64) processor.heldNotesHigh.load();
    };
    const auto before = snapshot();

    for (const auto& c : cases)
    {
        const auto answer = answerOf (c.name, c.args);
        EXPECT_TRUE (answer == c.expected && answer.isVoid() == c.expected.isVoid() && answer.isBool() == c.expected.isBool())
            << c.name << " with " << c.args.size() << " arguments answered " << answer.toString();
    }

    EXPECT_EQ (snapshot(), before);
}

TEST_F (Natives, SendMidiNoteWithTooFewArgumentsPlaysNothing)
{
    EXPECT_EQ (answerOf ("sendMidiNote", { 60, 1.0 }), juce::var (false));
    EXPECT_EQ (processor.heldNotesLow.load(), 0u);
    EXPECT_EQ (processor.heldNotesHigh.load(), 0u);

    for (int i = 0; i < processor.synth.getNumVoices(); ++i)
        EXPECT_FALSE (processor.synth.getVoice (i)->isVoiceActive());
}

class SendMidiNote : public Natives
{
protected:
    SendMidiNote()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.synth.clearVoices();
        voice = dynamic_cast<RecordingVoice*> (processor.synth.addVoice (new RecordingVoice()));
    }

    // The native, then the block that plays what it queued.
    juce::var play (const Arguments& args)
    {
        const auto answer = answerOf ("sendMidiNote", args);
        renderEventBlock (processor);
        return answer;
    }

    RecordingVoice* voice = nullptr;
};

TEST_F (SendMidiNote, NoteAndVelocityAreLimitedToTheirRanges)
{
    // clang-format off
    const struct { juce::var note, velocity; int playedNote; float playedVelocity; uint64_t low, high; } cases[] = {
        { 60,   0.5,  60,  0.5f, bit (60), 0 },
        { 60.7, 0.5,  60,  0.5f, bit (60), 0 },    // integers are cut towards zero
        { "61", 0.25, 61,  0.25f, bit (61), 0 },   // and parsed from text
        { 200,  1.5,  127, 1.0f, 0, bit (63) },
        { -5,   -0.3, 0,   0.0f, bit (0), 0 },
        { 64,   1.0,  64,  1.0f, 0, bit (0) },
        { 1e308, 0.5, 127, 0.5f, 0, bit (63) },    // huge numbers saturate before the limit
        { -1e308, "nan", 0, 0.0f, bit (0), 0 },    // and NaN reads as 0
    };
    // clang-format on

    for (const auto& c : cases)
    {
        processor.heldNotesLow = 0;
        processor.heldNotesHigh = 0;
        processor.synth.allNotesOff (0, false);

        EXPECT_EQ (play ({ c.note, c.velocity, true }), juce::var (true));
        EXPECT_EQ (processor.heldNotesLow.load(), c.low) << c.note.toString();
        EXPECT_EQ (processor.heldNotesHigh.load(), c.high) << c.note.toString();
        EXPECT_TRUE (voice->isVoiceActive());
        EXPECT_EQ (voice->getCurrentlyPlayingNote(), c.playedNote);
        EXPECT_FLOAT_EQ (voice->velocity, c.playedVelocity);
        EXPECT_TRUE (voice->isPlayingChannel (1));
    }
}

TEST_F (SendMidiNote, NoteOffClearsOnlyItsBitAndReleasesTheVoice)
{
    processor.heldNotesLow = bit (60) | bit (62);

    EXPECT_EQ (play ({ 62, 0.8, true }), juce::var (true));
    ASSERT_EQ (voice->getCurrentlyPlayingNote(), 62);

    EXPECT_EQ (play ({ 62, 0.0, false }), juce::var (true));
    EXPECT_EQ (processor.heldNotesLow.load(), bit (60));
    EXPECT_EQ (voice->stops, 1);
    EXPECT_FALSE (voice->isVoiceActive());

    // A note that is not held: nothing new to clear, and still an answer.
    EXPECT_EQ (play ({ 70, 0.0, false }), juce::var (true));
    EXPECT_EQ (processor.heldNotesLow.load(), bit (60));
    EXPECT_EQ (processor.heldNotesHigh.load(), 0u);
}

TEST_F (SendMidiNote, NotesWaitForTheNextBlock)
{
    // The mask shows the note at once; the voice starts only in the block.
    EXPECT_EQ (answerOf ("sendMidiNote", { 60, 0.8, true }), juce::var (true));
    EXPECT_EQ (processor.heldNotesLow.load(), bit (60));
    EXPECT_FALSE (voice->isVoiceActive());
    renderEventBlock (processor);
    EXPECT_EQ (voice->getCurrentlyPlayingNote(), 60);
}

// The host's audio stalls (no block runs) while the page goes on playing, then comes back.
class StalledAudio : public Natives
{
protected:
    StalledAudio()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.synth.clearVoices();

        for (int i = 0; i < 4; ++i)
            voices.push_back (dynamic_cast<RecordingVoice*> (processor.synth.addVoice (new RecordingVoice())));
    }

    // What the native answered, straight from its completion.
    juce::var send (int note, bool on)
    {
        juce::var answer ("<no answer>");
        plugin.ui.natives.getReference ("sendMidiNote") ({ note, 0.8, on }, [&answer] (juce::var v) { answer = v; });
        return answer;
    }

    int starts() const
    {
        int total = 0;
        for (auto* v : voices)
            total += v->starts;
        return total;
    }

    std::vector<int> soundingNotes() const
    {
        std::vector<int> notes;
        for (auto* v : voices)
            if (v->isVoiceActive())
                notes.push_back (v->getCurrentlyPlayingNote());
        return notes;
    }

    std::vector<RecordingVoice*> voices;
};

TEST_F (StalledAudio, KeysPlayedAndReleasedMeanwhileNeitherStickNorBurstOnResume)
{
    // One key held, then every other key played and let go, twice over: 509 notes, twice what the
    // queue holds.
    EXPECT_EQ (send (60, true), juce::var (true));
    int onsPlayed = 0, offsPlayed = 0;

    for (int round = 0; round < 2; ++round)
    {
        for (int note = 0; note < 128; ++note)
        {
            if (note == 60)
                continue;

            onsPlayed += send (note, true) == juce::var (true) ? 1 : 0;
            offsPlayed += send (note, false) == juce::var (true) ? 1 : 0;
        }
    }

    // A key let go while its note still waited cost one slot, so the queue never filled.
    EXPECT_EQ (onsPlayed, 2 * 127);
    EXPECT_EQ (offsPlayed, 2 * 127);
    EXPECT_EQ (processor.heldNotesLow.load(), bit (60));
    EXPECT_EQ (processor.heldNotesHigh.load(), 0u);

    renderEventBlock (processor);
    EXPECT_EQ (starts(), 1) << "only the held key starts";
    EXPECT_EQ (soundingNotes(), std::vector<int> { 60 });
    EXPECT_FALSE (processor.hasPageNotes());

    EXPECT_EQ (send (60, false), juce::var (true));
    renderEventBlock (processor);
    EXPECT_TRUE (soundingNotes().empty());
}

TEST_F (StalledAudio, AFullQueueRefusesNoteOnsAndStillTakesEveryNoteOff)
{
    send (30, true);
    renderEventBlock (processor);
    ASSERT_EQ (soundingNotes(), std::vector<int> { 30 });

    // A key struck over and over, then another: the queue is full and refuses it, mask bit and all.
    int queued = 0;
    for (int i = 0; i < PageNoteQueue::capacity; ++i)
        queued += send (64, true) == juce::var (true) ? 1 : 0;
    EXPECT_EQ (queued, PageNoteQueue::capacity);
    EXPECT_EQ (send (50, true), juce::var (false));
    EXPECT_EQ (processor.heldNotesLow.load(), bit (30));
    EXPECT_EQ (processor.heldNotesHigh.load(), bit (0));

    // The queue is still full; both keys are let go, and so is the refused one.
    for (const int note : { 30, 64, 50 })
        EXPECT_EQ (send (note, false), juce::var (true)) << note;
    EXPECT_EQ (processor.heldNotesLow.load(), 0u);
    EXPECT_EQ (processor.heldNotesHigh.load(), 0u);

    renderEventBlock (processor);
    EXPECT_TRUE (soundingNotes().empty()) << "a note-off went missing";
    EXPECT_EQ (starts(), 1 + PageNoteQueue::capacity - 1) << "note 50 never starts, nor the last strike of 64";
    EXPECT_FALSE (processor.hasPageNotes());

    // The block emptied the queue: the next note goes through.
    EXPECT_EQ (send (50, true), juce::var (true));
    renderEventBlock (processor);
    EXPECT_EQ (soundingNotes(), std::vector<int> { 50 });
}
