// The tuning panel's "Export HTML" button: the documentation page of the active tuning, built by
// TuningDocumentation and written where the user chose.

#include "Common/TextFileWriter.h"
#include "Editor/PluginEditor.h"
#include "Processor/PluginProcessor.h"
#include "Tuning/ScalaBridge.h"
#include "Tuning/TuningDocumentation.h"

// Opens a save dialog in the user's Documents folder, suggesting tuning-export.html. The chosen
// file is passed to writeTuningDocumentation.
void TollvaneAudioProcessorEditor::exportTuningHTML (const NativeFunctionArguments&, NativeFunctionCompletion completion)
{
    const auto start = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("tuning-export.html");

    launchDialog (
        tuningFileChooser, { "Export Tuning Documentation", start, "*.html", true },
        [this] (const juce::File& chosen) { return writeTuningDocumentation (chosen); }, std::move (completion));
}

juce::var TollvaneAudioProcessorEditor::writeTuningDocumentation (const juce::File& chosen)
{
    // A cancelled dialog answers false and writes nothing.
    if (chosen == juce::File())
        return false;

    auto& engine = processorRef.tuningEngine;
    // The name, intervals and size are all taken from this one read, so they describe the same
    // scale.
    const auto scale = ScalaBridge::readScale (engine);

    TuningDocumentation::Tuning tuning;
    tuning.name = scale.name;
    tuning.intervals = scale.intervals;
    tuning.notes = scale.scaleSize;
    // The reference frequency and the stretch are loaded from the engine one after the other.
    tuning.referenceFrequency = engine.referenceFrequency.load();
    tuning.octaveStretch = static_cast<double> (engine.octaveStretch.load());

    // A mapping reference is set only when a mapping is active. Its frequency is derived from the
    // mapping's field together with the master tune just read.
    if (const auto mapping = ScalaBridge::readMapping (engine); mapping.active)
        tuning.mappingReference = TuningDocumentation::MappingReference {
            mapping.fields.referenceNote,
            TuningEngine::mappedReferenceFrequency (mapping.fields.referenceFrequency, tuning.referenceFrequency)
        };

    // The date is taken from the current time, so each export carries the time it was made.
    const auto page = TuningDocumentation::buildPage (tuning, TuningDocumentation::dateText (juce::Time::getCurrentTime()));
    juce::String failure;
    return reportSave (TextFileWriter::writeWhole (chosen, page, &failure), Saved::document, failure);
}
