/*
 * Carries scales and keyboard mappings between ScalaFormats' plain records, the tuning engine and
 * the saved state. The install functions write into the engine and rebuild its frequency table.
 * The read functions copy fields out while holding the engine's scale lock, so each snapshot comes
 * from one moment. mappingToState and mappingFromState turn a mapping into an object of named
 * numbers and back, and the way back passes through the same check a .kbm file gets.
 */
#include "ScalaBridge.h"

#include <cmath>
#include <limits>

namespace
{
    // Property names of the saved-state object. mappingToState writes these keys and
    // mappingFromState reads them, so renaming one stops states already saved from restoring their
    // mapping.
    const juce::Identifier mapSizeKey ("mapSize"), firstNoteKey ("firstNote"), lastNoteKey ("lastNote"),
        middleNoteKey ("middleNote"), referenceNoteKey ("referenceNote"), formalOctaveKey ("formalOctave"),
        referenceFrequencyKey ("referenceFrequency"), mappingKey ("mapping");

    bool isNumber (const juce::var& v)
    {
        // Only numeric vars count: a string such as "60" or a bool is refused, not converted.
        return v.isInt() || v.isInt64() || v.isDouble();
    }

    // A whole number held by the var (integers, or doubles without a fraction) that fits an int.
    std::optional<int> wholeNumber (const juce::var& v)
    {
        if (! isNumber (v))
            return {};

        const auto d = static_cast<double> (v);

        // NaN, infinities, fractions such as 60.5 and values outside int such as 3e9 are refused;
        // 60.0 gives 60.
        if (! std::isfinite (d) || d != std::floor (d)
            || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return {};

        return static_cast<int> (d);
    }
}

std::optional<juce::String> ScalaBridge::installScale (TuningEngine& engine, const ScalaScale& scale,
                                                       const juce::String& fallbackName)
{
    // An empty description falls back to fallbackName. On refusal nothing below runs, so the
    // preset stays as it was.
    if (! engine.setCustomIntervals (scale.intervals, scale.description.isNotEmpty() ? scale.description : fallbackName))
        return {};

    // Marked custom only after the engine has taken the list.
    engine.builtInPreset = TuningEngine::Custom;
    return engine.getActiveTuningName();
}

void ScalaBridge::installMapping (TuningEngine& engine, const KeyboardMapping& m)
{
    engine.setKeyboardMapping (m.mapSize, m.firstNote, m.lastNote, m.middleNote, m.referenceNote, m.formalOctave,
                               m.mapping, m.referenceFrequency); // 0: the mapping names none
    // The table is rebuilt after the fields are set, so notes play the new mapping.
    engine.updateFrequencyTable();
}

void ScalaBridge::removeMapping (TuningEngine& engine)
{
    engine.resetKeyboardMapping();
    engine.updateFrequencyTable();
}

ScalaBridge::ScaleSnapshot ScalaBridge::readScale (TuningEngine& engine)
{
    // The lock is held until return, so name and list come from the same state; scaleSize is a
    // separate atomic read.
    const auto scale = engine.lockScale();
    return { scale->scaleName, scale->intervals, engine.scaleSize.load() };
}

ScalaBridge::MappingSnapshot ScalaBridge::readMapping (TuningEngine& engine)
{
    MappingSnapshot s;
    const auto scale = engine.lockScale();

    s.scaleName = scale->scaleName;
    s.fields.mapSize = scale->kbmMapSize;
    s.fields.firstNote = scale->kbmFirstNote;
    s.fields.lastNote = scale->kbmLastNote;
    s.fields.middleNote = scale->kbmMiddleNote;
    s.fields.referenceNote = scale->kbmReferenceNote;
    s.fields.referenceFrequency = scale->kbmReferenceFrequency;
    s.fields.formalOctave = scale->kbmFormalOctave;
    s.fields.mapping = scale->kbmMapping;
    s.active = scale->kbmActive;
    // The length of the list, degree 0 included.
    s.intervalCount = (int) scale->intervals.size();
    return s;
}

ScalaBridge::MappingSnapshot ScalaBridge::mappingToWrite (TuningEngine& engine)
{
    auto s = readMapping (engine);

    if (s.active)
        return s;

    // The plain path puts degree 0 on the tonic's key and each next key on the next degree, one
    // period per degree count: the linear mapping anchored on that key at its present pitch.
    const int tonicKey = 60 + engine.tonic.load();

    s.fields.mapSize = 0;
    s.fields.firstNote = 0;
    s.fields.lastNote = 127;
    s.fields.middleNote = tonicKey;
    s.fields.referenceNote = tonicKey;
    // The key's present frequency, so a file written now and loaded back keeps that key's pitch.
    s.fields.referenceFrequency = engine.calculateCustomFrequency (tonicKey);
    // One period per degree count: a list of 13 entries, 0 plus 12 degrees, gives a formal octave
    // of 12.
    s.fields.formalOctave = s.intervalCount - 1;
    s.fields.mapping.clear();
    return s;
}

juce::var ScalaBridge::mappingToState (TuningEngine& engine)
{
    const auto s = readMapping (engine);

    // Void while no mapping is active, so the fields of an inactive mapping are never saved.
    if (! s.active)
        return {};

    juce::Array<juce::var> keys;
    // Degrees go in as they are, including -1 for an unmapped key; wholeNumber reads them back.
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
    // The var takes ownership of the object.
    return juce::var (object.release());
}

std::optional<KeyboardMapping> ScalaBridge::mappingFromState (const juce::var& state)
{
    // Void, an array or any other value that is not an object is refused.
    if (state.getDynamicObject() == nullptr)
        return {};

    const auto mapSize = wholeNumber (state[mapSizeKey]);
    const auto firstNote = wholeNumber (state[firstNoteKey]);
    const auto lastNote = wholeNumber (state[lastNoteKey]);
    const auto middleNote = wholeNumber (state[middleNoteKey]);
    const auto referenceNote = wholeNumber (state[referenceNoteKey]);
    const auto formalOctave = wholeNumber (state[formalOctaveKey]);
    const auto* keys = state[mappingKey].getArray();

    // Any missing or non-whole field refuses the whole mapping; only the frequency is optional.
    if (! (mapSize && firstNote && lastNote && middleNote && referenceNote && formalOctave && keys != nullptr))
        return {};

    KeyboardMapping m;
    m.mapSize = *mapSize;
    m.firstNote = *firstNote;
    m.lastNote = *lastNote;
    m.middleNote = *middleNote;
    m.referenceNote = *referenceNote;
    m.formalOctave = *formalOctave;

    // Like a file's unreadable frequency: no usable frequency, not a broken mapping.
    const auto frequency = state[referenceFrequencyKey];
    // A frequency that is not a number becomes 0, and checkedMapping also sets one outside its
    // range to 0.
    m.referenceFrequency = isNumber (frequency) ? static_cast<double> (frequency) : 0.0;

    for (const auto& key : *keys)
    {
        const auto degree = wholeNumber (key);
        // One bad degree refuses the whole mapping rather than dropping a key, which would shift
        // every later key onto the wrong degree.
        if (! degree)
            return {};
        m.mapping.push_back (*degree);
    }

    // checkedMapping bounds the sizes and pads short lists. A map size of 12 with five degrees
    // gets keys 5 to 11, each mapped to its own index.
    return ScalaFormats::checkedMapping (std::move (m));
}
