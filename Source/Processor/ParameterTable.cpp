#include "Processor/ParameterTable.h"

namespace ParameterTable
{
    namespace
    {
        // The texts show what a value stands for; the arithmetic stays in float and rounds half
        // to even, as juce::roundToInt does.
        juce::String millisecondsText (float ms) { return juce::String (juce::roundToInt (ms)) + " ms"; }

        // A bloom speed of 0-1 stands for a swell time between offset and offset + scale ms.
        juce::String bloomTimeText (float value, float scale, float offset) { return millisecondsText (value * scale + offset); }
    }

    juce::String airAbsorptionTimeToText (float v, int)
    {
        return v < 1.0f ? millisecondsText (v * 1000.0f) : juce::String (v, 1) + " s";
    }

    juce::String bloomSpeedToText (float v, int) { return bloomTimeText (v, 375.0f, 25.0f); }
    juce::String bloomSpeedLowToText (float v, int) { return bloomTimeText (v, 235.0f, 15.0f); }
    // The middle band swells over the same times as the main bloom.
    juce::String bloomSpeedMidToText (float v, int n) { return bloomSpeedToText (v, n); }
    juce::String bloomSpeedHighToText (float v, int) { return bloomTimeText (v, 750.0f, 50.0f); }

    juce::String lpFilterCutoffToText (float v, int)
    {
        return v >= 1000.0f ? juce::String (v / 1000.0f, 1) + " kHz"
                            : juce::String (juce::roundToInt (v)) + " Hz";
    }

    std::unique_ptr<juce::RangedAudioParameter> createParameter (const Entry& entry)
    {
        const juce::ParameterID id { entry.id, versionHint };
        const auto& values = entry.values;

        switch (values.kind)
        {
            case Kind::Float:
            {
                auto attributes = juce::AudioParameterFloatAttributes().withLabel (entry.label);
                if (entry.valueToText != defaultText)
                    attributes = attributes.withStringFromValueFunction (entry.valueToText);

                return std::make_unique<juce::AudioParameterFloat> (id, entry.name,
                                                                    juce::NormalisableRange<float> (values.start, values.end,
                                                                                                    values.interval, values.skew),
                                                                    entry.defaultValue, attributes);
            }

            case Kind::Bool:
                return std::make_unique<juce::AudioParameterBool> (id, entry.name, entry.defaultValue > 0.5f);

            case Kind::Choice:
                return std::make_unique<juce::AudioParameterChoice> (id, entry.name,
                                                                     juce::StringArray (values.choices, values.numChoices),
                                                                     (int) entry.defaultValue);

            case Kind::Int:
                return std::make_unique<juce::AudioParameterInt> (id, entry.name, (int) values.start, (int) values.end,
                                                                  (int) entry.defaultValue);
        }

        jassertfalse;
        return nullptr;
    }
}
