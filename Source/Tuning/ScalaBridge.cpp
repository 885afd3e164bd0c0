#include "ScalaBridge.h"

#include <cmath>

namespace
{
    const juce::Identifier mapSizeKey ("mapSize"), firstNoteKey ("firstNote"), lastNoteKey ("lastNote"),
        middleNoteKey ("middleNote"), referenceNoteKey ("referenceNote"), formalOctaveKey ("formalOctave"),
        referenceFrequencyKey ("referenceFrequency"), mappingKey ("mapping");

    // A whole number held by the var (integers, or doubles without a fraction), within the bounds.
    std::optional<int> wholeNumber (const juce::var& v, int low, int high)
    {
        if (! (v.isInt() || v.isInt64() || v.isDouble()))
            return {};

        const auto d = static_cast<double> (v);

        if (! std::isfinite (d) || d != std::floor (d) || d < low || d > high)
            return {};

        return static_cast<int> (d);
    }
}

juce::String ScalaBridge::installScale (TuningEngine& engine, const ScalaScale& scale, const juce::String& fallbackName)
{
    engine.setCustomIntervals (scale.intervals, scale.description.isNotEmpty() ? scale.description : fallbackName);
    engine.builtInPreset = TuningEngine::Custom;
    return engine.getActiveTuningName();
}

void ScalaBridge::installMapping (TuningEngine& engine, const KeyboardMapping& m)
{
    engine.setKeyboardMapping (m.mapSize, m.firstNote, m.lastNote, m.middleNote, m.referenceNote, m.formalOctave, m.mapping);
    engine.setMappingReferenceFrequency (m.referenceFrequency);   // ignores 0: the file named none
    engine.updateFrequencyTable();
}

ScalaBridge::ScaleSnapshot ScalaBridge::readScale (TuningEngine& engine)
{
    const auto lock = engine.lockScale();
    return { engine.scaleName, engine.intervals, engine.scaleSize.load() };
}

ScalaBridge::MappingSnapshot ScalaBridge::readMapping (const TuningEngine& engine)
{
    MappingSnapshot s;

    // The mapping fields are only ever changed under the mutex itself, so they can be read from a
    // const engine; a temperament still waiting to be written into the list has the same length.
    const std::lock_guard<std::mutex> lock (engine.scaleMutex);

    s.scaleName = engine.scaleName;
    s.fields.mapSize = engine.kbmMapSize;
    s.fields.firstNote = engine.kbmFirstNote;
    s.fields.lastNote = engine.kbmLastNote;
    s.fields.middleNote = engine.kbmMiddleNote;
    s.fields.referenceNote = engine.kbmReferenceNote;
    s.fields.referenceFrequency = engine.referenceFrequency.load();
    s.fields.formalOctave = engine.kbmFormalOctave;
    s.fields.mapping = engine.kbmMapping;
    s.active = engine.kbmActive;
    s.intervalCount = (int) engine.intervals.size();
    return s;
}

juce::var ScalaBridge::mappingToState (const TuningEngine& engine)
{
    const auto s = readMapping (engine);

    if (! s.active)
        return {};

    juce::Array<juce::var> keys;
    for (auto degree : s.fields.mapping)
        keys.add (degree);

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (mapSizeKey, s.fields.mapSize);
    object->setProperty (firstNoteKey, s.fields.firstNote);
    object->setProperty (lastNoteKey, s.fields.lastNote);
    object->setProperty (middleNoteKey, s.fields.middleNote);
    object->setProperty (referenceNoteKey, s.fields.referenceNote);
    object->setProperty (formalOctaveKey, s.fields.formalOctave);
    object->setProperty (referenceFrequencyKey, s.fields.referenceFrequency);
    object->setProperty (mappingKey, keys);
    return juce::var (object.release());
}

std::optional<KeyboardMapping> ScalaBridge::mappingFromState (const juce::var& state)
{
    if (state.getDynamicObject() == nullptr)
        return {};

    const auto mapSize = wholeNumber (state[mapSizeKey], -ScalaFormats::maxMapSize, ScalaFormats::maxMapSize);
    const auto firstNote = wholeNumber (state[firstNoteKey], 0, 127);
    const auto lastNote = wholeNumber (state[lastNoteKey], 0, 127);
    const auto middleNote = wholeNumber (state[middleNoteKey], 0, 127);
    const auto referenceNote = wholeNumber (state[referenceNoteKey], 0, 127);
    const auto formalOctave = wholeNumber (state[formalOctaveKey], -1000000, 1000000);
    const auto* keys = state[mappingKey].getArray();
    const auto frequency = state[referenceFrequencyKey];

    if (! (mapSize && firstNote && lastNote && middleNote && referenceNote && formalOctave && keys != nullptr)
        || keys->size() > ScalaFormats::maxMapSize || ! (frequency.isDouble() || frequency.isInt() || frequency.isInt64()))
        return {};

    KeyboardMapping m;
    m.mapSize = *mapSize;
    m.firstNote = *firstNote;
    m.lastNote = *lastNote;
    m.middleNote = *middleNote;
    m.referenceNote = *referenceNote;
    m.formalOctave = *formalOctave;
    m.referenceFrequency = static_cast<double> (frequency);

    if (! (std::isfinite (m.referenceFrequency) && m.referenceFrequency > 0.0
           && m.referenceFrequency <= TuningEngine::maxMappingReferenceFrequency))
        return {};

    for (const auto& key : *keys)
    {
        const auto degree = wholeNumber (key, -1, 1000000);
        if (! degree)
            return {};
        m.mapping.push_back (*degree);
    }

    return m;
}
