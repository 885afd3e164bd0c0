#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

/**
    The instrument's tuning: answers, for every MIDI note, the frequency it sounds at.

    The scale is an interval list in cents (entry 0 is 0, the last entry is the period after which
    the scale repeats), placed on the keyboard by a tonic and, optionally, a Scala keyboard mapping,
    and scaled by a reference frequency (master tune) and an octave stretch. Every change rebuilds
    a 128-entry frequency table, so a note-on costs one table read, one bend check and at most one
    power of two.

    Threads: the scale, tonic and mapping are changed on the message thread (page, Scala files,
    presets, restored state); the reference, stretch, bend range and built-in temperament may also
    be changed on the audio thread by host automation. getNoteFrequency, setNoteBend, clearNoteBend,
    setReferenceFrequency, setOctaveStretch, setPitchBendRange and setBuiltInPreset never block and
    never allocate, so they are safe on the audio thread. Everything else may wait for scaleMutex
    and allocate: call it from the message thread only.
*/
class TuningEngine
{
public:
    /** The built-in temperaments; the value equals the index of the tuning_temperamentPreset choice. */
    enum BuiltInPreset : int
    {
        Equal = 0,
        Pythagorean,
        Zarlino,
        MeantoneQuarter,
        WerckmeisterIII,
        KirnbergerIII,
        Vallotti,
        WellTempered,
        JustIntonation,
        BohlenPierce,
        Custom
    };

    static constexpr int numNotes = 128;
    static constexpr int numBuiltInTables = 10; // Equal .. BohlenPierce; Custom has no table

    /** A4 at start, and the master tune at which a keyboard mapping's own reference frequency
        sounds unchanged. */
    static constexpr double defaultMasterTune = 440.0;

    TuningEngine();
    ~TuningEngine();

    //==============================================================================
    /** The frequency of one note computed from the current state (takes scaleMutex). */
    double calculateCustomFrequency (int midiNote) const;

    /** Rebuilds the whole frequency table from the current state and hands it to the readers. */
    void updateFrequencyTable();

    /** Installs an interval list (a leading 0 is put in front when missing) and its name (cut to
        DisplayName::maxLength), then rebuilds. False, with nothing changed, when the list is not
        usable (isUsableIntervalList). */
    bool setCustomIntervals (const std::vector<double>& newIntervals, const juce::String& name);

    /** Edits one entry of the interval list in place (a list of fewer than two entries is first
        replaced by 12-tone equal temperament named "Custom"), then rebuilds. False, with nothing
        changed, when cents is not a usable interval. */
    bool setSingleInterval (int index, double cents);

    /** The bound on every entry of an interval list, either way: 100,000 cents is 83 octaves, far
        beyond hearing, yet well inside what a double can raise to a frequency. */
    static constexpr double maxIntervalCents = 100000.0;

    /** True for a finite number of cents within maxIntervalCents either way. */
    static bool isUsableInterval (double cents) noexcept;

    /** The bound on a scale's degrees (the entries after degree 0), for every way a scale comes
        in: Scala files, the page, saved states and presets. Published scales run to a few
        hundred; at this bound a scale, written with every digit, still fits ten times over in a
        preset file, and a saved state holding it restores in a few milliseconds. */
    static constexpr int maxScaleDegrees = 4096;

    /** True for a degree count from 0 up to maxScaleDegrees. */
    static constexpr bool isUsableDegreeCount (size_t degrees) noexcept { return degrees <= (size_t) maxScaleDegrees; }

    /** True when every entry is a usable interval and the list, once installed (a leading 0 put
        in front when missing), has a usable number of degrees. */
    static bool isUsableIntervalList (const std::vector<double>& cents) noexcept;

    /** Why isUsableIntervalList refuses a list, as words that follow the list's own name ("it",
        "its scale"): "has more than 4096 degrees"; empty when the list is usable. */
    static juce::String whyIntervalListIsRefused (const std::vector<double>& cents);

    /** Rebuilds rotatedIntervals: the list re-based on degree (-tonic mod degree count), so that a
        mapping path plays degree 0 on the key tonic above the mapping's middle note, where the plain
        path plays it. Does not store the tonic. */
    void rotateIntervalsForTonic (int newTonic);

    /** Pitch class of the scale root, clamped to 0..11; rebuilds when it changes. */
    void setTonic (int newTonic);

    /** Installs a built-in temperament; Custom keeps the current scale. Safe on the audio thread. */
    void setBuiltInPreset (BuiltInPreset preset) noexcept;

    /** Copy of the interval list. */
    std::vector<double> getIntervals() const;

    /** Copy of the active scale's display name. */
    juce::String getActiveTuningName() const;

    /** Master tune, clamped to 400..480 Hz; rebuilds when it moves by more than 0.01 Hz. Audio-thread safe. */
    void setReferenceFrequency (double hz) noexcept;

    /** Stretch factor, clamped to 0.95..1.25; rebuilds when it moves by more than 0.001. Audio-thread safe. */
    void setOctaveStretch (float factor) noexcept;

    /** Bend range in semitones, clamped to 1..48; applied at read time. Audio-thread safe. */
    void setPitchBendRange (float semitones) noexcept;

    /** Installs a Scala keyboard mapping (does not rebuild: call updateFrequencyTable afterwards).
        A mapSize of 0 or less is the linear mapping: consecutive keys play consecutive degrees.
        mappingReferenceFrequency is where the mapping puts its reference note while master tune is
        at defaultMasterTune (master tune then fine-tunes it by masterTune / defaultMasterTune); a
        value that is no frequency (not finite, 0 or less) leaves the reference note at master tune. */
    void setKeyboardMapping (int mapSize, int firstNote, int lastNote, int middleNote,
                             int referenceNote, int formalOctave, std::vector<int> mapping,
                             double mappingReferenceFrequency = 0.0);

    /** Where a mapping puts its reference note: its own reference frequency, fine-tuned by
        master tune (the ratio masterTune / defaultMasterTune). */
    static double mappedReferenceFrequency (double mappingReferenceFrequency, double masterTune) noexcept
    {
        return masterTune * (mappingReferenceFrequency / defaultMasterTune);
    }

    /** Restores the identity mapping for the current scale size and marks no mapping as active
        (does not rebuild: call updateFrequencyTable afterwards). */
    void resetKeyboardMapping();

    /** The frequency MIDI note n sounds at, including its pitch-wheel bend. Never blocks. */
    double getNoteFrequency (int midiNote) const noexcept;

    /** Stores the pitch-wheel position (0..16383, 8192 = centre) for one note. */
    void setNoteBend (int midiNote, int wheelPosition) noexcept;

    /** Forgets the bend of one note. */
    void clearNoteBend (int midiNote) noexcept;

    /** The note's bend slot: -1..1, or a value outside that range when the note has no bend. */
    float getNoteBend (int midiNote) const noexcept;

    //==============================================================================
    /** The fields scaleMutex guards: the interval list, its name and the keyboard mapping. */
    struct Scale
    {
        juce::String scaleName { "12-TET Standard" };
        std::vector<double> intervals;
        std::vector<double> rotatedIntervals;

        int kbmMapSize = 12;
        int kbmFirstNote = 0;
        int kbmLastNote = 127;
        int kbmMiddleNote = 60;
        int kbmReferenceNote = 69;
        int kbmFormalOctave = 12;
        std::vector<int> kbmMapping;
        bool kbmActive = false;

        // Where the reference note sounds while master tune is at its default (the default itself
        // when the mapping names no frequency); kept apart from master tune, which only fine-tunes
        // it, so moving the knob never loses the mapping's own anchor.
        double kbmReferenceFrequency = defaultMasterTune;
    };

    /** The engine's Scale, readable for as long as this object holds scaleMutex, which it does
        from lockScale until it is destroyed. Read-only: the setters keep the frequency table in
        step with every change. */
    class LockedScale
    {
    public:
        const Scale& operator*() const noexcept { return *scale; }
        const Scale* operator->() const noexcept { return scale; }

    private:
        friend class TuningEngine;

        LockedScale (std::unique_lock<std::mutex> heldLock, const Scale& guarded) noexcept
            : lock (std::move (heldLock)), scale (&guarded)
        {
        }

        std::unique_lock<std::mutex> lock;
        const Scale* scale;

        // Not even movable, so no copy of the pointer outlives the lock.
        JUCE_DECLARE_NON_COPYABLE (LockedScale)
    };

    /** Takes scaleMutex and hands out the interval list, name and keyboard-mapping fields, to be
        read together (e.g. to write them to a file): `auto scale = engine.lockScale();
        scale->intervals ...`. It first brings the list up to date with a temperament that
        automation chose while the lock was busy. The mutex is not recursive: while the returned
        object lives, call only the operations of the engine that never block (see above). */
    LockedScale lockScale();

    //==============================================================================
    // Scalars: read them directly from any thread; change them only through the setters above
    // (builtInPreset may also be set directly, e.g. to Custom after a Scala file was installed).
    std::atomic<double> referenceFrequency { defaultMasterTune };
    std::atomic<float> pitchBendRange { 2.0f };
    std::atomic<float> octaveStretch { 1.0f };
    std::atomic<int> builtInPreset { Equal };
    std::atomic<int> tonic { 0 };
    std::atomic<int> scaleSize { 12 };

private:
    // Reached from outside only through lockScale.
    mutable std::mutex scaleMutex;
    Scale scale;

    //==============================================================================
    // A published table: 128 values and a sequence number that is odd while the table is rewritten.
    struct Table
    {
        std::atomic<unsigned> sequence { 0 };
        std::array<std::atomic<double>, numNotes> values {};
    };

    // Where every note sounds before master tune and stretch: note n at referenceFrequency x
    // ratios[n] x 2^(octaveStretch x cents[n] / 1200). The ratio carries what the stretch must not
    // scale: a keyboard mapping's own reference frequency against the default master tune.
    struct Pitches
    {
        double cents[numNotes];
        double ratios[numNotes];
    };

    // The same as it is published: every value in an atomic of its own.
    struct PublishedPitches
    {
        std::array<std::atomic<double>, numNotes> cents {}, ratios {};
    };

    struct PitchTable
    {
        std::atomic<unsigned> sequence { 0 };
        PublishedPitches pitches;
    };

    // Per-note pitches of every built-in temperament under the current tonic and mapping, so that
    // automation can change the temperament without the lock.
    struct PresetBank
    {
        std::atomic<unsigned> sequence { 0 };
        std::array<PublishedPitches, numBuiltInTables + 1> rows {};
    };

    static constexpr int numSlots = 3;
    static constexpr int sourceCustom = -1;

    void publishCents (const Pitches& pitches) noexcept;
    void refreshFrequencies() noexcept;
    void buildFrequencies (const Pitches& pitches) noexcept;
    void readCents (Pitches& out) const noexcept;
    void computeCustomCentsLocked (Pitches& out) const noexcept;
    void publishCustomCentsLocked() noexcept;
    void rebuildPresetBankLocked();
    void installPendingPresetLocked() noexcept;
    void installPresetLocked (int presetIndex) noexcept;
    void rotateLocked (int newTonic);
    void finishLockedChangeLocked();

    std::array<Table, numSlots> frequencySlots; // read by getNoteFrequency
    std::atomic<int> publishedFrequencies { 0 };

    std::array<PitchTable, numSlots> centsSlots; // the custom scale's per-note pitches
    std::atomic<int> publishedCents { 0 };

    std::array<PresetBank, 2> presetBanks;
    std::atomic<int> publishedBank { 0 };

    // sourceCustom: the table follows the interval list; 0..numBuiltInTables: it follows that bank
    // row (a temperament chosen without the lock, not yet written into the list).
    std::atomic<int> scaleSource { sourceCustom };

    std::atomic<unsigned> changeCount { 0 };
    std::atomic<bool> rebuilding { false };

    std::array<std::atomic<float>, numNotes> noteBend;

    std::array<juce::String, numBuiltInTables + 1> presetNames;
    juce::String retiredName; // keeps a replaced name alive so the audio thread never frees it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningEngine)
};
