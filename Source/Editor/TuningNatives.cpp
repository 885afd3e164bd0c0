// The tuning panel's natives: the engine's state, the scale generators and the tuning library.
// The pure work (generators, number lists, the library) lives in Source/Tuning; these read the
// page's arguments and move values between the page and the engine.

#include "Common/BoundedParser.h"
#include "Editor/NativeArguments.h"
#include "Editor/PluginEditor.h"
#include "Processor/PluginProcessor.h"
#include "Tuning/EmbeddedTunings.h"
#include "Tuning/ScaleGenerator.h"

#include <optional>

namespace
{
    // The page's list of cents: a JSON array whose elements are read as numbers. Empty when the
    // text is no JSON array or nests too deeply for the bounded parser. The engine itself refuses
    // entries it cannot play.
    std::optional<std::vector<double>> parseCentsList (const juce::var& text)
    {
        const auto parsed = BoundedParser::parseJson (text.toString());
        const auto* array = parsed.getArray();

        if (array == nullptr)
            return {};

        std::vector<double> cents;
        cents.reserve ((size_t) array->size());

        for (const auto& element : *array)
            cents.push_back (static_cast<double> (element));

        return cents;
    }
}

void TollvaneAudioProcessorEditor::setTuningParameter (const juce::String& parameterId, float value)
{
    // The host hears of the change and saves it with the project; the processor's listener hands
    // it to the engine. The direct call covers a parameter that already held the value while the
    // engine did not (a mapping's own reference frequency, say): it is a no-op otherwise.
    if (auto* parameter = processorRef.apvts.getParameter (parameterId))
    {
        const auto& range = processorRef.apvts.getParameterRange (parameterId);
        parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));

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

void TollvaneAudioProcessorEditor::setTuningIntervals (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (false);

    const auto cents = parseCentsList (args[0]);
    completion (cents.has_value() && processorRef.tuningEngine.setCustomIntervals (*cents, "Custom"));
}

void TollvaneAudioProcessorEditor::getTuningName (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (processorRef.tuningEngine.getActiveTuningName());
}

void TollvaneAudioProcessorEditor::setSingleInterval (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 2))
        return completion (false);

    // The cents as they came, NaN included, so that the engine refuses what it cannot play.
    completion (processorRef.tuningEngine.setSingleInterval (NativeArguments::toInt (args[0]), static_cast<double> (args[1])));
}

void TollvaneAudioProcessorEditor::setSingleIntervalEncoded (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    setSingleInterval (args, std::move (completion));
}

void TollvaneAudioProcessorEditor::setTonicNote (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (false);

    processorRef.tuningEngine.setTonic (NativeArguments::toInt (args[0]));
    completion (true);
}

void TollvaneAudioProcessorEditor::getTonicNote (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (processorRef.tuningEngine.tonic.load());
}

void TollvaneAudioProcessorEditor::getOctaveStretch (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (static_cast<double> (processorRef.tuningEngine.octaveStretch.load()));
}

void TollvaneAudioProcessorEditor::setOctaveStretch (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (false);

    setTuningParameter ("tuning_octaveStretch", static_cast<float> (juce::jlimit (0.95, 1.25, NativeArguments::toNumber (args[0]))));
    completion (true);
}

void TollvaneAudioProcessorEditor::getMasterTune (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (processorRef.tuningEngine.referenceFrequency.load());
}

void TollvaneAudioProcessorEditor::setMasterTune (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (false);

    setTuningParameter ("tuning_masterTune", static_cast<float> (juce::jlimit (400.0, 480.0, NativeArguments::toNumber (args[0]))));
    completion (true);
}

void TollvaneAudioProcessorEditor::setTemperamentPreset (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (false);

    processorRef.tuningEngine.setBuiltInPreset (static_cast<TuningEngine::BuiltInPreset> (NativeArguments::toInt (args[0])));
    completion (true);
}

void TollvaneAudioProcessorEditor::getTemperamentPreset (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (processorRef.tuningEngine.builtInPreset.load());
}

void TollvaneAudioProcessorEditor::generateEDO (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 2))
        return completion (juce::var());

    completion (ScaleGenerator::toNumberListText (ScaleGenerator::generateEDO (NativeArguments::toInt (args[0]),
                                                                               NativeArguments::toNumber (args[1]))));
}

void TollvaneAudioProcessorEditor::generateHarmonicSeries (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 2))
        return completion (juce::var());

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
        return completion (false);

    const auto cents = parseCentsList (args[0]);
    completion (cents.has_value() && processorRef.tuningEngine.setCustomIntervals (*cents, args[1].toString()));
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
        return completion (false);

    const auto* tuning = EmbeddedTunings::findById (args[0].toString());

    if (tuning == nullptr || tuning->intervals.empty())
        return completion (false);

    processorRef.tuningEngine.setCustomIntervals (EmbeddedTunings::withPeriod (*tuning), tuning->name);
    completion (true);
}
