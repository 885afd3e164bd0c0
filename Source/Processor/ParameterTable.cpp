/*
 * Turns a table row into the host parameter of its kind and supplies the value-to-text functions
 * the rows name. Only a float row gets the label, and the text function when it names one; the
 * other kinds take only the id, name, range or choices, and default.
 */
#include "Processor/ParameterTable.h"

#include "Voice/BellVoice.h"

namespace ParameterTable
{
    namespace
    {
        // The texts show what a value stands for; the arithmetic stays in float and rounds half
        // to even, as juce::roundToInt does.
        juce::String millisecondsText (float ms) { return juce::String (juce::roundToInt (ms)) + " ms"; }

        // A bloom speed of 0-1 stands for the time its band's partials take to swell.
        juce::String bloomTimeText (float value, const BellVoice::BloomBand& band) { return millisecondsText (band.swellMs (value)); }
    }

    juce::String airAbsorptionTimeToText (float v, int)
    {
        // Below one second the value shows in milliseconds, 0.25 as "250 ms"; from one second on
        // it shows in seconds with one decimal, 2 as "2.0 s".
        return v < 1.0f ? millisecondsText (v * 1000.0f) : juce::String (v, 1) + " s";
    }

    // The main bloom speed sets every band's swell; its text shows the middle band's.
    juce::String bloomSpeedToText (float v, int) { return bloomTimeText (v, BellVoice::midBloom); }
    // Each band's own speed shows the swell time of that band.
    juce::String bloomSpeedLowToText (float v, int) { return bloomTimeText (v, BellVoice::lowBloom); }
    juce::String bloomSpeedMidToText (float v, int) { return bloomTimeText (v, BellVoice::midBloom); }
    juce::String bloomSpeedHighToText (float v, int) { return bloomTimeText (v, BellVoice::highBloom); }

    juce::String lpFilterCutoffToText (float v, int)
    {
        // The test uses the raw value, so 999.6 stays in hertz and rounds to "1000 Hz", while 1500
        // shows as "1.5 kHz".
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
                // Without a function the attributes keep the framework's default value text.
                if (entry.valueToText != defaultText)
                    attributes = attributes.withStringFromValueFunction (entry.valueToText);

                return std::make_unique<juce::AudioParameterFloat> (id, entry.name,
                                                                    juce::NormalisableRange<float> (values.start, values.end,
                                                                                                    values.interval, values.skew),
                                                                    entry.defaultValue, attributes);
            }

            case Kind::Bool:
                // A switch's default of 0 or 1 becomes false or true.
                return std::make_unique<juce::AudioParameterBool> (id, entry.name, entry.defaultValue > 0.5f);

            case Kind::Choice:
                // The choice names come from the row's array and its count, and the default index
                // is cut toward zero.
                return std::make_unique<juce::AudioParameterChoice> (id, entry.name,
                                                                     juce::StringArray (values.choices, values.numChoices),
                                                                     (int) entry.defaultValue);

            case Kind::Int:
                return std::make_unique<juce::AudioParameterInt> (id, entry.name, (int) values.start, (int) values.end,
                                                                  (int) entry.defaultValue);
        }

        // Reached only with a kind outside the four: debug builds stop here, and the caller
        // receives null.
        jassertfalse;
        return nullptr;
    }
}
