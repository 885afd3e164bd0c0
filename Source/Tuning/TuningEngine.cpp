#include "TuningEngine.h"

#include "Common/DisplayName.h"

#include <algorithm>
#include <cmath>

/*  How a tuning change reaches the audio thread

    Every note's frequency is referenceFrequency x r x 2^(octaveStretch x c / 1200), where c, the
    note's cents above the reference, and r, a ratio the stretch leaves alone (a keyboard mapping's
    own reference frequency over the default master tune; 1 elsewhere), depend only on the interval
    list, tonic and keyboard mapping. So a rebuild has two stages, each publishing into
    pre-allocated tables:

    1. Pitches (list, tonic, mapping -> 128 cents and ratios): computed under scaleMutex by whoever
       changes the scale (the message thread). Alongside, a bank holds the pitches of all ten
       temperaments (and of the one-degree fallback scale) for the current tonic and mapping.
    2. Frequencies (pitches, reference, stretch -> 128 Hz): built by any thread, lock-free, from the
       published pitches (or a bank row) and the two scalars, each read once.

    A table is published by writing a spare slot (never the one readers were given) and then
    storing its index with release order. Each slot carries a sequence number that is odd while it
    is rewritten; a reader that was overtaken by two rebuilds sees the number change and simply
    reads the newly published slot instead, so a value always comes from one whole table and a
    reader never waits for a writer. Only one thread at a time builds frequencies: a thread that
    finds another one building leaves, after counting its change, and the builder rebuilds again
    until no change arrived meanwhile, so the last state always ends up in the table.

    Automation on the audio thread therefore only stores a scalar and builds 128 frequencies. A
    temperament chosen there points the frequency stage at its bank row, so it sounds at once; the
    list and name follow under a try-lock, or else at the next locked operation. Nothing on these
    paths allocates: the lists keep a reserved capacity, temperament names are shared strings, and
    a replaced name is parked in retiredName to be released on the message thread.
*/

namespace
{
    constexpr int tableSize = 12;

    // clang-format off
    constexpr double PRESET_EQUAL[tableSize]            = { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 };
    constexpr double PRESET_PYTHAGOREAN[tableSize]      = { 0, 113.685, 203.91, 294.135, 407.82, 498.045, 611.73, 701.955, 815.64, 905.865, 996.09, 1109.775 };
    constexpr double PRESET_ZARLINO[tableSize]          = { 0, 111.73, 203.91, 315.64, 386.31, 498.04, 582.51, 701.96, 813.69, 884.36, 1017.6, 1088.27 };
    constexpr double PRESET_MEANTONE_QUARTER[tableSize] = { 0, 76.05, 193.16, 310.26, 386.31, 503.42, 579.47, 696.58, 772.63, 889.74, 1006.84, 1082.89 };
    constexpr double PRESET_WERCKMEISTER_III[tableSize] = { 0, 90.225, 192.18, 294.135, 390.225, 498.045, 588.27, 696.09, 792.18, 888.27, 996.09, 1092.18 };
    constexpr double PRESET_KIRNBERGER_III[tableSize]   = { 0, 90.18, 193.16, 294.13, 386.31, 498.04, 590.22, 696.58, 792.18, 889.74, 996.09, 1088.27 };
    constexpr double PRESET_VALLOTTI[tableSize]         = { 0, 94.13, 196.09, 298.04, 392.18, 501.96, 592.18, 698.04, 796.09, 894.13, 1000, 1090.22 };
    constexpr double PRESET_WELL_TEMPERED[tableSize]    = { 0, 94.135, 196.09, 298.045, 392.18, 500, 594.135, 698.045, 796.09, 894.135, 1000, 1092.18 };
    constexpr double PRESET_JUST_INTONATION[tableSize]  = { 0, 111.73, 203.91, 315.64, 386.31, 498.04, 582.51, 701.96, 813.69, 884.36, 996.09, 1088.27 };
    constexpr double PRESET_BOHLEN_PIERCE[tableSize]    = { 0, 146.3, 292.6, 438.9, 585.2, 731.5, 877.8, 1024.1, 1170.4, 1316.7, 1463, 1609.3 };
    // clang-format on

    struct PresetDefinition
    {
        const double* table;
        double period;
        const char* name;
    };

    // clang-format off
    constexpr PresetDefinition presetDefinitions[TuningEngine::numBuiltInTables] = {
        { PRESET_EQUAL,            1200.0, "Equal 12-TET" },
        { PRESET_PYTHAGOREAN,      1200.0, "Pythagorean" },
        { PRESET_ZARLINO,          1200.0, "Zarlino (Just Major)" },
        { PRESET_MEANTONE_QUARTER, 1200.0, "Meantone (1/4 comma)" },
        { PRESET_WERCKMEISTER_III, 1200.0, "Werckmeister III" },
        { PRESET_KIRNBERGER_III,   1200.0, "Kirnberger III" },
        { PRESET_VALLOTTI,         1200.0, "Vallotti" },
        { PRESET_WELL_TEMPERED,    1200.0, "Well Tempered" },
        { PRESET_JUST_INTONATION,  1200.0, "Just Intonation" },
        { PRESET_BOHLEN_PIERCE,    1902.0, "Bohlen-Pierce" },
    };
    // clang-format on

    // Bank row of a value that names no table: the one-degree octave scale with an empty name.
    constexpr int unknownPresetRow = TuningEngine::numBuiltInTables;

    int floorDiv (int a, int b) noexcept
    {
        const int q = a / b;
        return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
    }

    struct IntervalView
    {
        const double* data;
        int size;

        double last() const noexcept { return data[size - 1]; }
        double at (int i) const noexcept { return data[juce::jlimit (0, size - 1, i)]; }
    };

    struct MappingView
    {
        bool active;
        int mapSize, firstNote, lastNote, middleNote, referenceNote;
        const int* entries;
        int length;
        double referenceRatio; // the mapping's reference frequency over the default master tune
    };

    IntervalView viewOf (const std::vector<double>& cents) noexcept
    {
        return { cents.data(), (int) cents.size() };
    }

    MappingView mappingOf (const TuningEngine::Scale& s) noexcept
    {
        return { s.kbmActive, s.kbmMapSize, s.kbmFirstNote, s.kbmLastNote, s.kbmMiddleNote, s.kbmReferenceNote,
                 s.kbmMapping.data(), (int) s.kbmMapping.size(), s.kbmReferenceFrequency / TuningEngine::defaultMasterTune };
    }

    // The list re-based for tonic t: the mode starting on degree (-t mod degree count), in cents
    // above that degree, period last. Starting t degrees below the root puts the root t keys above
    // a mapping's middle note, as the plain path puts it t keys above middle C, so a key plays the
    // same degree on both paths.
    void rotateInto (const double* in, int size, int t, double* out) noexcept
    {
        if (t == 0 || size < 2)
        {
            std::copy (in, in + size, out);
            return;
        }

        const double period = in[size - 1];
        const int n = size - 1;
        const int r = -t - floorDiv (-t, n) * n;

        out[0] = 0.0;

        for (int i = 1; i < n; ++i)
        {
            const int k = (r + i) % n;
            out[i] = in[k] - in[r] + (k < r ? period : 0.0);
        }

        out[n] = period;
    }

    // Where MIDI note m sounds: cents above the reference frequency before the octave stretch,
    // and a ratio over it that the stretch leaves alone.
    struct NotePitch
    {
        double cents;
        double ratio;
    };

    NotePitch notePitch (int m, IntervalView list, IntervalView rotated, int tonic, const MappingView& map) noexcept
    {
        // Every note outside the mapping stays on 12-tone equal temperament with A4 at master tune.
        const NotePitch equalTempered { (m - 69) * 100.0, 1.0 };

        if (list.size < 2 || (map.active && (m < map.firstNote || m > map.lastNote)))
            return equalTempered;

        const auto working = (tonic != 0 && rotated.size >= 2) ? rotated : list;
        const int degrees = working.size - 1;

        if (map.active && (map.length > 0 || map.mapSize <= 0))
        {
            const int fromMiddle = m - map.middleNote;
            const int referenceFromMiddle = map.referenceNote - map.middleNote;
            int octave = 0, degree = 0, referenceOctave = 0, referenceDegree = 0;

            if (map.mapSize > 0)
            {
                octave = floorDiv (fromMiddle, map.mapSize);
                const int key = fromMiddle - octave * map.mapSize;

                if (key >= map.length)
                {
                    degree = key % degrees;
                }
                else
                {
                    degree = map.entries[key];

                    if (degree < 0)
                        return equalTempered;
                }

                referenceOctave = floorDiv (referenceFromMiddle, map.mapSize);
                const int referenceKey = referenceFromMiddle - referenceOctave * map.mapSize;

                if (referenceKey < map.length && map.entries[referenceKey] > 0)
                    referenceDegree = juce::jmin (map.entries[referenceKey], degrees);
            }
            else
            {
                // The linear mapping: consecutive keys play consecutive degrees, one period per degree count.
                octave = floorDiv (fromMiddle, degrees);
                degree = fromMiddle - octave * degrees;
                referenceOctave = floorDiv (referenceFromMiddle, degrees);
                referenceDegree = referenceFromMiddle - referenceOctave * degrees;
            }

            const double period = working.last();
            const double cents = octave * period + working.at (juce::jlimit (0, degrees, degree));
            const double referenceCents = referenceOctave * period + working.at (referenceDegree);
            return { cents - referenceCents, map.referenceRatio };
        }

        // Plain path: degree 0 on MIDI 60 + tonic, at that note's equal-tempered pitch; the tonic transposes.
        const int fromTonic = m - tonic - 60;
        const int octave = floorDiv (fromTonic, degrees);
        const int degree = fromTonic - octave * degrees;
        return { (tonic - 9) * 100.0 + octave * list.last() + list.at (degree), 1.0 };
    }

    // Every note's pitch, into the engine's Pitches (or anything with cents and ratios arrays).
    template <typename Pitches>
    void computePitches (IntervalView list, IntervalView rotated, int tonic, const MappingView& map, Pitches& out) noexcept
    {
        for (int m = 0; m < TuningEngine::numNotes; ++m)
        {
            const auto pitch = notePitch (m, list, rotated, tonic, map);
            out.cents[m] = pitch.cents;
            out.ratios[m] = pitch.ratio;
        }
    }

    // Far above hearing, and far enough below the largest double that a bend of four octaves
    // keeps a note finite.
    constexpr double maxFrequency = 1.0e300;

    // The last guard before a frequency is published: cents no table can hold (many periods of a
    // huge scale overflow, a huge negative one underflows to 0) give the note its equal-tempered
    // pitch, as a key outside a mapping gets, so no reader ever sees infinity, NaN or 0.
    double frequencyFor (double referenceHz, float stretch, double cents, double ratio, int note) noexcept
    {
        const double hz = referenceHz * ratio * std::exp2 ((double) stretch * cents / 1200.0);

        if (hz > 0.0 && hz <= maxFrequency)
            return hz;

        return referenceHz * std::exp2 ((double) stretch * (note - 69) * 100.0 / 1200.0);
    }

    // A temperament as an interval list (period last) and its rotation for a tonic.
    struct PresetList
    {
        double values[tableSize + 1];
        double rotated[tableSize + 1];
        int size;

        PresetList (int row, int tonic) noexcept
        {
            if (row < unknownPresetRow)
            {
                const auto& definition = presetDefinitions[row];
                std::copy (definition.table, definition.table + tableSize, values);
                values[tableSize] = definition.period;
                size = tableSize + 1;
            }
            else
            {
                values[0] = 0.0;
                values[1] = 1200.0;
                size = 2;
            }

            rotateInto (values, size, tonic, rotated);
        }

        IntervalView list() const noexcept { return { values, size }; }
        IntervalView rotation() const noexcept { return { rotated, size }; }
    };

    // Seqlock-style slot access: a writer makes the sequence odd, stores every value with release
    // order (so a reader that sees a new value also sees the odd sequence), then makes it even again.
    // A reader loads the sequence, the values with acquire order, and the sequence again.
    void beginWrite (std::atomic<unsigned>& sequence) noexcept
    {
        sequence.store (sequence.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    void endWrite (std::atomic<unsigned>& sequence) noexcept
    {
        sequence.store (sequence.load (std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Reads a whole published table; retries only when writers have overtaken the slot it was given.
    template <typename Slots, typename GetPitches, typename Out>
    void readPublished (const Slots& slots, const std::atomic<int>& published, GetPitches getPitches, Out& out) noexcept
    {
        for (;;)
        {
            const auto& slot = slots[(size_t) published.load (std::memory_order_acquire)];
            const auto before = slot.sequence.load (std::memory_order_acquire);

            if ((before & 1u) == 0)
            {
                const auto& pitches = getPitches (slot);

                for (size_t n = 0; n < pitches.cents.size(); ++n)
                {
                    out.cents[n] = pitches.cents[n].load (std::memory_order_acquire);
                    out.ratios[n] = pitches.ratios[n].load (std::memory_order_acquire);
                }

                if (slot.sequence.load (std::memory_order_relaxed) == before)
                    return;
            }
        }
    }

    template <typename Published, typename Pitches>
    void storePitches (Published& published, const Pitches& pitches) noexcept
    {
        for (size_t n = 0; n < published.cents.size(); ++n)
        {
            published.cents[n].store (pitches.cents[n], std::memory_order_release);
            published.ratios[n].store (pitches.ratios[n], std::memory_order_release);
        }
    }
}

//==============================================================================
TuningEngine::TuningEngine()
{
    static_assert (std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free
                       && std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
                   "the audio thread must never wait on an atomic");

    for (int row = 0; row < numBuiltInTables; ++row)
        presetNames[(size_t) row] = presetDefinitions[row].name;

    // The temperaments are installed by automation on the audio thread, so both lists keep room for them.
    scale.intervals.reserve (tableSize + 1);
    scale.rotatedIntervals.reserve (tableSize + 1);

    for (int i = 0; i <= tableSize; ++i)
        scale.intervals.push_back (100.0 * i);

    scale.rotatedIntervals = scale.intervals;

    for (auto& bend : noteBend)
        bend.store (2.0f, std::memory_order_relaxed);

    resetKeyboardMapping();
    updateFrequencyTable();
}

TuningEngine::~TuningEngine() = default;

//==============================================================================
double TuningEngine::calculateCustomFrequency (int midiNote) const
{
    NotePitch pitch {};

    {
        const std::lock_guard<std::mutex> lock (scaleMutex);
        const auto map = mappingOf (scale);
        const int root = tonic.load();
        const int row = scaleSource.load();

        if (row != sourceCustom)
        {
            const PresetList preset (row, root);
            pitch = notePitch (midiNote, preset.list(), preset.rotation(), root, map);
        }
        else
        {
            pitch = notePitch (midiNote, viewOf (scale.intervals), viewOf (scale.rotatedIntervals), root, map);
        }
    }

    return frequencyFor (referenceFrequency.load(), octaveStretch.load(), pitch.cents, pitch.ratio, midiNote);
}

void TuningEngine::updateFrequencyTable()
{
    {
        const std::lock_guard<std::mutex> lock (scaleMutex);
        installPendingPresetLocked();
        publishCustomCentsLocked();
        finishLockedChangeLocked();
    }

    refreshFrequencies();
}

bool TuningEngine::isUsableInterval (double cents) noexcept
{
    return std::isfinite (cents) && std::abs (cents) <= maxIntervalCents;
}

bool TuningEngine::isUsableIntervalList (const std::vector<double>& cents) noexcept
{
    const auto degrees = cents.empty() || ! (cents.front() == 0.0) ? cents.size() : cents.size() - 1;

    return isUsableDegreeCount (degrees)
        && std::all_of (cents.begin(), cents.end(), [] (double c) { return isUsableInterval (c); });
}

juce::String TuningEngine::whyIntervalListIsRefused (const std::vector<double>& cents)
{
    if (! std::all_of (cents.begin(), cents.end(), [] (double c) { return isUsableInterval (c); }))
        return "holds an interval beyond what the tuning engine plays";

    if (! isUsableIntervalList (cents))
        return "has more than " + juce::String (maxScaleDegrees) + " degrees";

    return {};
}

bool TuningEngine::setCustomIntervals (const std::vector<double>& newIntervals, const juce::String& name)
{
    if (! isUsableIntervalList (newIntervals))
        return false;

    std::vector<double> list (newIntervals);

    if (list.empty())
        list.push_back (0.0);
    else if (! (list.front() == 0.0))
        list.insert (list.begin(), 0.0);

    const auto shownName = DisplayName::cut (name);

    {
        const std::lock_guard<std::mutex> lock (scaleMutex);

        // This list replaces any temperament still waiting to be written into the list.
        scaleSource.store (sourceCustom);

        scale.intervals = list; // copy-assigned, so the reserved capacity is kept
        scaleSize.store ((int) scale.intervals.size() - 1);
        scale.scaleName = shownName;
        rotateLocked (tonic.load());

        publishCustomCentsLocked();
        finishLockedChangeLocked();
    }

    refreshFrequencies();
    return true;
}

bool TuningEngine::setSingleInterval (int index, double cents)
{
    if (! isUsableInterval (cents))
        return false;

    {
        const std::lock_guard<std::mutex> lock (scaleMutex);
        installPendingPresetLocked();

        if (scale.intervals.size() < 2)
        {
            scale.intervals.clear();

            for (int i = 0; i <= tableSize; ++i)
                scale.intervals.push_back (100.0 * i);

            scaleSize.store (tableSize);
            scale.scaleName = "Custom";
        }

        if (index >= 0 && index < (int) scale.intervals.size())
            scale.intervals[(size_t) index] = cents;

        rotateLocked (tonic.load());

        publishCustomCentsLocked();
        finishLockedChangeLocked();
    }

    refreshFrequencies();
    return true;
}

void TuningEngine::rotateIntervalsForTonic (int newTonic)
{
    const std::lock_guard<std::mutex> lock (scaleMutex);
    installPendingPresetLocked();
    rotateLocked (newTonic);
    publishCustomCentsLocked(); // used by the next rebuild, as is every locked change
}

void TuningEngine::setTonic (int newTonic)
{
    newTonic = juce::jlimit (0, 11, newTonic);

    {
        const std::lock_guard<std::mutex> lock (scaleMutex);

        if (newTonic == tonic.load())
            return;

        installPendingPresetLocked();
        tonic.store (newTonic);
        rotateLocked (newTonic);

        publishCustomCentsLocked();
        rebuildPresetBankLocked();
        finishLockedChangeLocked();
    }

    refreshFrequencies();
}

void TuningEngine::setBuiltInPreset (BuiltInPreset preset) noexcept
{
    builtInPreset.store (preset);

    if (preset == Custom)
        return;

    const int row = (preset >= 0 && preset < numBuiltInTables) ? (int) preset : unknownPresetRow;
    scaleSize.store (row == unknownPresetRow ? 1 : tableSize);

    // From here on the table follows the temperament's bank row; the list catches up under the lock.
    scaleSource.store (row);

    {
        const std::unique_lock<std::mutex> lock (scaleMutex, std::try_to_lock);

        if (lock.owns_lock())
            installPendingPresetLocked();
    }

    refreshFrequencies();
}

std::vector<double> TuningEngine::getIntervals() const
{
    const std::lock_guard<std::mutex> lock (scaleMutex);
    const int row = scaleSource.load();

    if (row != sourceCustom)
    {
        const PresetList preset (row, 0);
        return { preset.values, preset.values + preset.size };
    }

    return scale.intervals;
}

juce::String TuningEngine::getActiveTuningName() const
{
    const std::lock_guard<std::mutex> lock (scaleMutex);
    const int row = scaleSource.load();
    return row != sourceCustom ? presetNames[(size_t) row] : scale.scaleName;
}

void TuningEngine::setReferenceFrequency (double hz) noexcept
{
    const double clamped = juce::jlimit (400.0, 480.0, hz);

    if (std::abs (clamped - referenceFrequency.load()) > 0.01)
    {
        referenceFrequency.store (clamped);
        refreshFrequencies();
    }
}

void TuningEngine::setOctaveStretch (float factor) noexcept
{
    const float clamped = juce::jlimit (0.95f, 1.25f, factor);

    if (std::abs (clamped - octaveStretch.load()) > 0.001f)
    {
        octaveStretch.store (clamped);
        refreshFrequencies();
    }
}

void TuningEngine::setPitchBendRange (float semitones) noexcept
{
    pitchBendRange.store (juce::jlimit (1.0f, 48.0f, semitones));
}

void TuningEngine::setKeyboardMapping (int mapSize, int firstNote, int lastNote, int middleNote,
                                       int referenceNote, int formalOctave, std::vector<int> mapping,
                                       double mappingReferenceFrequency)
{
    const std::lock_guard<std::mutex> lock (scaleMutex);
    installPendingPresetLocked();

    scale.kbmMapSize = mapSize;
    scale.kbmFirstNote = juce::jlimit (0, 127, firstNote);
    scale.kbmLastNote = juce::jlimit (0, 127, lastNote);
    scale.kbmMiddleNote = juce::jlimit (0, 127, middleNote);
    scale.kbmReferenceNote = juce::jlimit (0, 127, referenceNote);
    scale.kbmFormalOctave = formalOctave >= 1 ? formalOctave : (int) scale.intervals.size() - 1;
    scale.kbmMapping = std::move (mapping);
    scale.kbmActive = true;

    // Without a frequency of its own the reference note sounds at master tune.
    const bool namesFrequency = std::isfinite (mappingReferenceFrequency) && mappingReferenceFrequency > 0.0;
    scale.kbmReferenceFrequency = namesFrequency ? mappingReferenceFrequency : defaultMasterTune;

    // The table waits for updateFrequencyTable (or any other rebuild), which will use this mapping.
    publishCustomCentsLocked();
    rebuildPresetBankLocked();
    finishLockedChangeLocked();
}

void TuningEngine::resetKeyboardMapping()
{
    const std::lock_guard<std::mutex> lock (scaleMutex);
    installPendingPresetLocked();

    const int size = scaleSize.load() > 0 ? scaleSize.load() : 12;
    scale.kbmMapSize = size;
    scale.kbmFirstNote = 0;
    scale.kbmLastNote = 127;
    scale.kbmMiddleNote = 60;
    scale.kbmReferenceNote = 69;
    scale.kbmFormalOctave = size;
    scale.kbmMapping.resize ((size_t) size);

    for (int i = 0; i < size; ++i)
        scale.kbmMapping[(size_t) i] = i;

    scale.kbmActive = false;
    scale.kbmReferenceFrequency = defaultMasterTune;

    publishCustomCentsLocked();
    rebuildPresetBankLocked();
    finishLockedChangeLocked();
}

//==============================================================================
double TuningEngine::getNoteFrequency (int midiNote) const noexcept
{
    const auto n = (size_t) juce::jlimit (0, numNotes - 1, midiNote);
    double frequency = 0.0;

    for (;;)
    {
        const auto& slot = frequencySlots[(size_t) publishedFrequencies.load (std::memory_order_acquire)];
        const auto before = slot.sequence.load (std::memory_order_acquire);

        if ((before & 1u) == 0)
        {
            frequency = slot.values[n].load (std::memory_order_acquire);

            if (slot.sequence.load (std::memory_order_relaxed) == before)
                break;
        }
    }

    const float bend = noteBend[n].load (std::memory_order_relaxed);

    if (bend >= -1.0f && bend <= 1.0f)
    {
        const float semitones = bend * pitchBendRange.load (std::memory_order_relaxed);
        return frequency * std::exp2 ((double) semitones / 12.0);
    }

    return frequency;
}

void TuningEngine::setNoteBend (int midiNote, int wheelPosition) noexcept
{
    const float bend = juce::jlimit (-1.0f, 1.0f, (float) (wheelPosition - 8192) / 8192.0f);
    noteBend[(size_t) juce::jlimit (0, numNotes - 1, midiNote)].store (bend, std::memory_order_relaxed);
}

void TuningEngine::clearNoteBend (int midiNote) noexcept
{
    noteBend[(size_t) juce::jlimit (0, numNotes - 1, midiNote)].store (2.0f, std::memory_order_relaxed);
}

float TuningEngine::getNoteBend (int midiNote) const noexcept
{
    return noteBend[(size_t) juce::jlimit (0, numNotes - 1, midiNote)].load (std::memory_order_relaxed);
}

TuningEngine::LockedScale TuningEngine::lockScale()
{
    std::unique_lock<std::mutex> lock (scaleMutex);

    if (scaleSource.load() != sourceCustom)
    {
        installPendingPresetLocked();
        refreshFrequencies();
    }

    finishLockedChangeLocked();
    return { std::move (lock), scale };
}

//==============================================================================
void TuningEngine::publishCustomCentsLocked() noexcept
{
    Pitches pitches;
    computeCustomCentsLocked (pitches);
    publishCents (pitches);
}

void TuningEngine::publishCents (const Pitches& pitches) noexcept
{
    const int next = (publishedCents.load (std::memory_order_relaxed) + 1) % numSlots;
    auto& slot = centsSlots[(size_t) next];

    beginWrite (slot.sequence);
    storePitches (slot.pitches, pitches);
    endWrite (slot.sequence);
    publishedCents.store (next, std::memory_order_release);
}

// All sequentially consistent: a thread that finds the flag taken has counted its change before
// the builder drops the flag, so the builder's check after dropping it sees that change.
void TuningEngine::refreshFrequencies() noexcept
{
    changeCount.fetch_add (1);

    for (;;)
    {
        if (rebuilding.exchange (true))
            return; // the thread that is building will see the change counted above and build again

        const auto seen = changeCount.load();

        Pitches pitches;
        readCents (pitches);
        buildFrequencies (pitches);

        rebuilding.store (false);

        if (changeCount.load() == seen)
            return;
    }
}

void TuningEngine::readCents (Pitches& out) const noexcept
{
    const int row = scaleSource.load();

    if (row == sourceCustom)
        readPublished (
            centsSlots, publishedCents, [](const PitchTable& t) -> const auto& { return t.pitches; }, out);
    else
        readPublished (
            presetBanks, publishedBank,
            [row](const PresetBank& b) -> const auto& { return b.rows[(size_t) row]; }, out);
}

void TuningEngine::buildFrequencies (const Pitches& pitches) noexcept
{
    const double reference = referenceFrequency.load();
    const float stretch = octaveStretch.load();

    const int next = (publishedFrequencies.load (std::memory_order_relaxed) + 1) % numSlots;
    auto& slot = frequencySlots[(size_t) next];

    beginWrite (slot.sequence);

    for (size_t n = 0; n < (size_t) numNotes; ++n)
        slot.values[n].store (frequencyFor (reference, stretch, pitches.cents[n], pitches.ratios[n], (int) n), std::memory_order_release);

    endWrite (slot.sequence);
    publishedFrequencies.store (next, std::memory_order_release);
}

void TuningEngine::computeCustomCentsLocked (Pitches& out) const noexcept
{
    computePitches (viewOf (scale.intervals), viewOf (scale.rotatedIntervals), tonic.load(), mappingOf (scale), out);
}

void TuningEngine::rebuildPresetBankLocked()
{
    const auto map = mappingOf (scale);
    const int root = tonic.load();

    const int next = (publishedBank.load (std::memory_order_relaxed) + 1) % (int) presetBanks.size();
    auto& bank = presetBanks[(size_t) next];

    beginWrite (bank.sequence);

    for (int row = 0; row <= unknownPresetRow; ++row)
    {
        const PresetList preset (row, root);
        Pitches pitches;
        computePitches (preset.list(), preset.rotation(), root, map, pitches);
        storePitches (bank.rows[(size_t) row], pitches);
    }

    endWrite (bank.sequence);
    publishedBank.store (next, std::memory_order_release);
}

void TuningEngine::installPendingPresetLocked() noexcept
{
    // Loops in case automation on another thread picks yet another temperament meanwhile.
    for (int row = scaleSource.load(); row != sourceCustom; row = scaleSource.load())
    {
        installPresetLocked (row);

        publishCustomCentsLocked();

        if (scaleSource.compare_exchange_strong (row, sourceCustom))
            return;
    }
}

void TuningEngine::installPresetLocked (int row) noexcept
{
    const PresetList preset (row, 0);

    // Within the reserved capacity: no allocation.
    scale.intervals.assign (preset.values, preset.values + preset.size);
    scaleSize.store (preset.size - 1);

    // Releasing the old name could free it; park it instead (unless a temperament name is parked
    // already, in which case the current name is a shared temperament name and dropping it frees nothing).
    if (retiredName.isEmpty())
        retiredName.swapWith (scale.scaleName);

    scale.scaleName = presetNames[(size_t) row];
    rotateLocked (tonic.load());
}

void TuningEngine::rotateLocked (int newTonic)
{
    scale.rotatedIntervals.resize (scale.intervals.size());
    rotateInto (scale.intervals.data(), (int) scale.intervals.size(), newTonic, scale.rotatedIntervals.data());
}

void TuningEngine::finishLockedChangeLocked()
{
    // Called only by the operations that run on the message thread.
    installPendingPresetLocked();
    retiredName = {};
}
