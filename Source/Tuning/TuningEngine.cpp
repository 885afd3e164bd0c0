#include "TuningEngine.h"

// Interim bodies: equal temperament only, so that callers can build against the interface.

TuningEngine::TuningEngine()
{
    for (int i = 0; i <= 12; ++i)
        intervals.push_back (100.0 * i);
    rotatedIntervals = intervals;
    kbmMapping = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    for (auto& b : noteBend)
        b.store (2.0f);
}

TuningEngine::~TuningEngine() = default;

double TuningEngine::calculateCustomFrequency (int midiNote) const
{
    return referenceFrequency.load() * std::exp2 ((midiNote - 69) * (double) octaveStretch.load() / 12.0);
}

void TuningEngine::updateFrequencyTable() {}
void TuningEngine::setCustomIntervals (const std::vector<double>& newIntervals, const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (scaleMutex);
    intervals = newIntervals;
    scaleName = name;
}
void TuningEngine::setSingleInterval (int, double) {}
void TuningEngine::rotateIntervalsForTonic (int) {}
void TuningEngine::setTonic (int newTonic) { tonic = juce::jlimit (0, 11, newTonic); }
void TuningEngine::setBuiltInPreset (BuiltInPreset preset) noexcept { builtInPreset = preset; }

std::vector<double> TuningEngine::getIntervals() const
{
    const std::lock_guard<std::mutex> lock (scaleMutex);
    return intervals;
}

juce::String TuningEngine::getActiveTuningName() const
{
    const std::lock_guard<std::mutex> lock (scaleMutex);
    return scaleName;
}

void TuningEngine::setReferenceFrequency (double hz) noexcept { referenceFrequency = juce::jlimit (400.0, 480.0, hz); }
void TuningEngine::setOctaveStretch (float factor) noexcept { octaveStretch = juce::jlimit (0.95f, 1.25f, factor); }
void TuningEngine::setPitchBendRange (float semitones) noexcept { pitchBendRange = juce::jlimit (1.0f, 48.0f, semitones); }
void TuningEngine::setKeyboardMapping (int, int, int, int, int, int, std::vector<int>) {}
void TuningEngine::resetKeyboardMapping() {}

double TuningEngine::getNoteFrequency (int midiNote) const noexcept
{
    return calculateCustomFrequency (juce::jlimit (0, 127, midiNote));
}

void TuningEngine::setNoteBend (int midiNote, int wheelPosition) noexcept
{
    noteBend[(size_t) juce::jlimit (0, 127, midiNote)] = juce::jlimit (-1.0f, 1.0f, (wheelPosition - 8192) / 8192.0f);
}

void TuningEngine::clearNoteBend (int midiNote) noexcept { noteBend[(size_t) juce::jlimit (0, 127, midiNote)] = 2.0f; }

std::unique_lock<std::mutex> TuningEngine::lockScale() { return std::unique_lock<std::mutex> (scaleMutex); }
