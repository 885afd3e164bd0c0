// The tuning panel's natives: the engine's state, the scale generators and the tuning library.
// The pure work (generators, number lists, the library) lives in Source/Tuning; these read the
// page's arguments and move values between the page and the engine.

#include "Common/BoundedParser.h"
#include "Editor/NativeArguments.h"
#include "Editor/PluginEditor.h"
#include "Processor/PluginProcessor.h"
#include "Tuning/EmbeddedTunings.h"
#include "Tuning/ScaleGenerator.h"

#include <cmath>
#include <optional>

namespace
{
    // The page's list of cents: a JSON array whose elements are read as numbers. Empty when the
    // text is no JSON array or nests too deeply for the bounded parser. The engine itself refuses
    // entries it cannot play.
    std::optional<std::vector<double>> parseCentsList (const juce::var& text)
    {
        // Parses the text with the bounded parser. Anything but an array makes getArray return
        // null.
        const auto parsed = BoundedParser::parseJson (text.toString());
        const auto* array = parsed.getArray();

        if (array == nullptr)
            return {};

        std::vector<double> cents;
        cents.reserve ((size_t) array->size());

        // Each element is converted by the var's own cast and is not checked here. An empty array
        // still gives a value, and whyIntervalListIsRefused decides on it.
        for (const auto& element : *array)
            cents.push_back (static_cast<double> (element));

        return cents;
    }
}

// Used for the two tuning parameters. An id the tree does not hold changes nothing, and any id
// other than tuning_masterTune is handed to setOctaveStretch.
void TollvaneAudioProcessorEditor::setTuningParameter (const juce::String& parameterId, float value)
{
    // The host hears of the change and saves it with the project; the processor's listener hands
    // it to the engine. The direct call covers a parameter that already held the value while the
    // engine did not (a mapping's own reference frequency, say): it is a no-op otherwise.
    if (auto* parameter = processorRef.apvts.getParameter (parameterId))
    {
        const auto& range = processorRef.apvts.getParameterRange (parameterId);
        // The value is snapped to a legal value of the parameter's range before being normalised
        // for the host.
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));

        // The value is read back from the parameter, so the engine gets what the parameter now
        // holds rather than the raw input.
        const auto applied = range.convertFrom0to1 (parameter->getValue());
        auto& engine = processorRef.tuningEngine;

        if (parameterId == "tuning_masterTune")
            engine.setReferenceFrequency (applied);
        else
            engine.setOctaveStretch (applied);
    }
}

void TollvaneAudioProcessorEditor::getTuningIntervals (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (ScaleGenerator::toNumberListText (processorRef.tuningEngine.getIntervals()));
}

// Shared by setTuningIntervals and applyGeneratedScale. Both answer the page with reportApply's
// result.
bool TollvaneAudioProcessorEditor::applyCentsList (const juce::var& listText, const juce::String& scaleName)
{
    const auto cents = parseCentsList (listText);

    if (! cents)
        return reportApply (false, Saved::scale, "it is not a list of cents");

    // Asked first, so that the page hears why; the engine would refuse the same list.
    if (const auto why = TuningEngine::whyIntervalListIsRefused (*cents); why.isNotEmpty())
        return reportApply (false, Saved::scale, "it " + why);

    // No reason is passed here because the list already passed whyIntervalListIsRefused.
    return reportApply (processorRef.tuningEngine.setCustomIntervals (*cents, scaleName), Saved::scale, {});
}

void TollvaneAudioProcessorEditor::setTuningIntervals (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (reportApply (false, Saved::scale, "no list of cents was given"));

    // Every list set from the page this way takes the name "Custom".
    completion (applyCentsList (args[0], "Custom"));
}

void TollvaneAudioProcessorEditor::getTuningName (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (processorRef.tuningEngine.getActiveTuningName());
}

void TollvaneAudioProcessorEditor::setSingleInterval (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 2))
        return completion (reportApply (false, Saved::scale, "no degree and cents were given"));

    // The cents as they came, NaN included, so that the engine refuses what it cannot play.
    const auto cents = static_cast<double> (args[1]);
    // The reason is chosen from the cents alone, before the engine answers: NaN gets its own text,
    // and anything else becomes the out-of-range text. The degree goes to the engine as converted,
    // without a range check here.
    completion (reportApply (processorRef.tuningEngine.setSingleInterval (NativeArguments::toInt (args[0]), cents), Saved::scale,
                             std::isnan (cents) ? "the interval is not a number" : "the interval is beyond what the tuning engine plays"));
}

void TollvaneAudioProcessorEditor::setSingleIntervalEncoded (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    // Takes the same arguments as setSingleInterval and passes them on unchanged.
    setSingleInterval (args, std::move (completion));
}

void TollvaneAudioProcessorEditor::setTonicNote (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (reportApply (false, Saved::tuning, "no tonic was given"));

    // The tonic goes to the engine as converted, and the page is answered true without any check
    // here.
    processorRef.tuningEngine.setTonic (NativeArguments::toInt (args[0]));
    completion (true);
}

void TollvaneAudioProcessorEditor::getTonicNote (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    // Reads the engine's atomic directly rather than the parameter tree.
    completion (processorRef.tuningEngine.tonic.load());
}

void TollvaneAudioProcessorEditor::getOctaveStretch (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (static_cast<double> (processorRef.tuningEngine.octaveStretch.load()));
}

void TollvaneAudioProcessorEditor::setOctaveStretch (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (reportApply (false, Saved::tuning, "no octave stretch was given"));

    // The value is clamped to 0.95–1.25 before the parameter snaps it. For example, 1.5 becomes
    // 1.25 and 0.9 becomes 0.95.
    setTuningParameter ("tuning_octaveStretch", static_cast<float> (juce::jlimit (0.95, 1.25, NativeArguments::toNumber (args[0]))));
    completion (true);
}

void TollvaneAudioProcessorEditor::getMasterTune (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    // Reads the engine's own value rather than the parameter's.
    completion (processorRef.tuningEngine.referenceFrequency.load());
}

void TollvaneAudioProcessorEditor::setMasterTune (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (reportApply (false, Saved::tuning, "no reference frequency was given"));

    // The value is clamped to 400–480 Hz before the parameter snaps it. For example, 500 becomes
    // 480.
    setTuningParameter ("tuning_masterTune", static_cast<float> (juce::jlimit (400.0, 480.0, NativeArguments::toNumber (args[0]))));
    completion (true);
}

void TollvaneAudioProcessorEditor::setTemperamentPreset (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (reportApply (false, Saved::tuning, "no temperament was given"));

    // The integer is turned into the enum as it stands, and setBuiltInPreset receives it. The page
    // is answered true whatever the engine does.
    processorRef.tuningEngine.setBuiltInPreset (static_cast<TuningEngine::BuiltInPreset> (NativeArguments::toInt (args[0])));
    completion (true);
}

void TollvaneAudioProcessorEditor::getTemperamentPreset (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (processorRef.tuningEngine.builtInPreset.load());
}

void TollvaneAudioProcessorEditor::generateEDO (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    // With too few arguments the page gets void, not a reason through reportApply. The same holds
    // for the other generators.
    if (! NativeArguments::has (args, 2))
        return completion (juce::var());

    completion (ScaleGenerator::toNumberListText (ScaleGenerator::generateEDO (NativeArguments::toInt (args[0]),
                                                                               NativeArguments::toNumber (args[1]))));
}

void TollvaneAudioProcessorEditor::generateHarmonicSeries (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 2))
        return completion (juce::var());

    // The two integers are passed in the order the page sent them.
    completion (ScaleGenerator::toNumberListText (ScaleGenerator::generateHarmonicSeries (NativeArguments::toInt (args[0]),
                                                                                          NativeArguments::toInt (args[1]))));
}

void TollvaneAudioProcessorEditor::generateRank2 (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 3))
        return completion (juce::var());

    completion (ScaleGenerator::toNumberListText (ScaleGenerator::generateRank2 (NativeArguments::toNumber (args[0]),
                                                                                 NativeArguments::toNumber (args[1]),
                                                                                 NativeArguments::toInt (args[2]))));
}

void TollvaneAudioProcessorEditor::applyGeneratedScale (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 2))
        return completion (reportApply (false, Saved::scale, "no list of cents and name were given"));

    // The second argument becomes the scale's name, converted to a string whatever its type.
    completion (applyCentsList (args[0], args[1].toString()));
}

void TollvaneAudioProcessorEditor::getEmbeddedTuningList (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (EmbeddedTunings::getListText());
}

void TollvaneAudioProcessorEditor::getEmbeddedTuningCategories (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (EmbeddedTunings::getCategoriesText());
}

void TollvaneAudioProcessorEditor::loadEmbeddedTuning (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (reportLoad (false, Saved::scale, "no tuning was named"));

    const auto* tuning = EmbeddedTunings::findById (args[0].toString());

    if (tuning == nullptr)
        return completion (reportLoad (false, Saved::scale, "the tuning library holds no tuning of that id"));

    // An entry without intervals is refused here, before the engine is called.
    if (tuning->intervals.empty())
        return completion (reportLoad (false, Saved::scale, "its library entry holds no intervals"));

    // The period is added by withPeriod. The page is answered true without looking at what
    // setCustomIntervals returns.
    processorRef.tuningEngine.setCustomIntervals (EmbeddedTunings::withPeriod (*tuning), tuning->name);
    completion (true);
}
