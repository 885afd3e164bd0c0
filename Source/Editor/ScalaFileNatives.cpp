// The tuning panel's file buttons for Scala scales (.scl) and keyboard mappings (.kbm). The
// formats themselves are ScalaFormats'; these natives ask for the file, move its bytes and
// install or read the engine's state through ScalaBridge.

#include "Common/RegularFile.h"
#include "Common/TextFileWriter.h"
#include "Editor/PluginEditor.h"
#include "Processor/PluginProcessor.h"
#include "Tuning/ScalaBridge.h"

namespace
{
    juce::File documentsFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    }

    // The chosen file's text, or nothing when it is no regular file (a pipe would block the
    // message thread, a device never end) or is larger than any Scala file.
    std::optional<juce::String> readText (const juce::File& file)
    {
        const auto bytes = RegularFile::read (file, ScalaFormats::maxFileBytes);

        if (! bytes)
            return std::nullopt;

        return ScalaFormats::decodeText (bytes->getData(), bytes->getSize());
    }
}

void TollvaneAudioProcessorEditor::loadScalaFile (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    launchDialog (
        tuningFileChooser, { "Load Scala File", documentsFolder(), "*.scl", false },
        [this] (const juce::File& chosen) { return readScalaScale (chosen); }, std::move (completion));
}

void TollvaneAudioProcessorEditor::saveScalaFile (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    launchDialog (
        tuningFileChooser, { "Save Scala File", documentsFolder().getChildFile ("scale.scl"), "*.scl", true },
        [this] (const juce::File& chosen) { return writeScalaScale (chosen); }, std::move (completion));
}

void TollvaneAudioProcessorEditor::loadKBMFile (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    launchDialog (
        tuningFileChooser, { "Load Keyboard Mapping", documentsFolder(), "*.kbm", false },
        [this] (const juce::File& chosen) { return readKeyboardMapping (chosen); }, std::move (completion));
}

void TollvaneAudioProcessorEditor::saveKBMFile (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    launchDialog (
        tuningFileChooser, { "Save Keyboard Mapping", documentsFolder().getChildFile ("mapping.kbm"), "*.kbm", true },
        [this] (const juce::File& chosen) { return writeKeyboardMapping (chosen); }, std::move (completion));
}

juce::var TollvaneAudioProcessorEditor::writeScalaScale (const juce::File& chosen)
{
    if (chosen == juce::File())
        return false;

    // Read under the lock, written after it: file work never holds up the engine.
    const auto scale = ScalaBridge::readScale (processorRef.tuningEngine);
    juce::String failure;
    const bool saved = TextFileWriter::writeWhole (chosen, ScalaFormats::writeScale (scale.name, scale.intervals), &failure);
    return reportSave (saved, Saved::scale, failure);
}

juce::var TollvaneAudioProcessorEditor::readScalaScale (const juce::File& chosen)
{
    if (chosen == juce::File())
        return {};

    // A refused file changes nothing and answers void; the page is told why.
    juce::String failure = "it cannot be read as a Scala file";
    const auto text = readText (chosen);
    const auto scale = text ? ScalaFormats::readScale (*text, &failure) : std::nullopt;

    if (! scale)
    {
        reportLoad (false, Saved::scale, failure);
        return {};
    }

    const auto name = ScalaBridge::installScale (processorRef.tuningEngine, *scale, chosen.getFileNameWithoutExtension());

    if (! reportLoad (name.has_value(), Saved::scale, "the tuning engine cannot play it"))
        return {};

    return *name;
}

juce::var TollvaneAudioProcessorEditor::writeKeyboardMapping (const juce::File& chosen)
{
    if (chosen == juce::File())
        return false;

    const auto m = ScalaBridge::mappingToWrite (processorRef.tuningEngine);
    juce::String failure;
    const bool saved = TextFileWriter::writeWhole (chosen, ScalaFormats::writeKeyboardMapping (m.scaleName, m.fields), &failure);
    return reportSave (saved, Saved::mapping, failure);
}

juce::var TollvaneAudioProcessorEditor::readKeyboardMapping (const juce::File& chosen)
{
    if (chosen == juce::File())
        return false;

    // A refused file (too few header lines, a map size above 128) changes nothing; the page is
    // told why.
    juce::String failure = "it cannot be read as a keyboard mapping";
    const auto text = readText (chosen);
    const auto mapping = text ? ScalaFormats::readKeyboardMapping (*text, &failure) : std::nullopt;

    if (! mapping)
        return reportLoad (false, Saved::mapping, failure);

    ScalaBridge::installMapping (processorRef.tuningEngine, *mapping);
    return true;
}
