// The tuning panel's natives: the engine's state, the scale generators and the tuning library.
// Until the tuning bridge lands each answers its failure (or neutral) value after its argument
// check, so the page's promises always settle.

#include "Editor/NativeArguments.h"
#include "Editor/PluginEditor.h"

void TollvaneAudioProcessorEditor::getTuningIntervals (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (juce::String ("[]"));
}

void TollvaneAudioProcessorEditor::setTuningIntervals (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (false);

    completion (false);
}

void TollvaneAudioProcessorEditor::getTuningName (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (juce::String());
}

void TollvaneAudioProcessorEditor::setSingleInterval (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 2))
        return completion (false);

    completion (false);
}

void TollvaneAudioProcessorEditor::setSingleIntervalEncoded (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    setSingleInterval (args, std::move (completion));
}

void TollvaneAudioProcessorEditor::setTonicNote (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (false);

    completion (false);
}

void TollvaneAudioProcessorEditor::getTonicNote (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (0);
}

void TollvaneAudioProcessorEditor::getOctaveStretch (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (1.0);
}

void TollvaneAudioProcessorEditor::setOctaveStretch (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (false);

    completion (false);
}

void TollvaneAudioProcessorEditor::getMasterTune (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (440.0);
}

void TollvaneAudioProcessorEditor::setMasterTune (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (false);

    completion (false);
}

void TollvaneAudioProcessorEditor::setTemperamentPreset (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (false);

    completion (false);
}

void TollvaneAudioProcessorEditor::getTemperamentPreset (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (0);
}

void TollvaneAudioProcessorEditor::generateEDO (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 2))
        return completion (juce::var());

    completion (juce::var());
}

void TollvaneAudioProcessorEditor::generateHarmonicSeries (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 2))
        return completion (juce::var());

    completion (juce::var());
}

void TollvaneAudioProcessorEditor::generateRank2 (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 3))
        return completion (juce::var());

    completion (juce::var());
}

void TollvaneAudioProcessorEditor::applyGeneratedScale (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 2))
        return completion (false);

    completion (false);
}

void TollvaneAudioProcessorEditor::getEmbeddedTuningList (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (juce::String ("[]"));
}

void TollvaneAudioProcessorEditor::getEmbeddedTuningCategories (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    completion (juce::String ("[]"));
}

void TollvaneAudioProcessorEditor::loadEmbeddedTuning (const NativeFunctionArguments& args, NativeFunctionCompletion completion)
{
    if (! NativeArguments::has (args, 1))
        return completion (false);

    completion (false);
}
