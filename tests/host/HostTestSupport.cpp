/*
 * Helpers shared by the host tests: they load a plug-in bundle of either format, set its
 * parameters, render notes through it with a hook called after each block, read back its saved
 * state, and measure the rendered audio. A test usually goes loadPlugin, then setParameters, then
 * renderWithHook or a render of its own, then one of the measures: averageSpectrum compared with
 * spectralDistance, clickFrames or loudestClick for high-frequency clicks, and peakDb. Failures
 * are reported through googletest as non-fatal failures, so the callers keep running and must
 * check what they get back.
 */
#include "HostTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace hosttest
{
    juce::AudioBuffer<float> renderWithHook (renderhost::PluginSession& session, const juce::MidiMessageSequence& notes, double seconds,
                                             const BlockHook& hook)
    {
        // Samples rendered so far, so the hook gets the time at the end of each block: after two
        // 512-sample blocks at 48 kHz it is 1024 / 48000, about 0.0213 s.
        juce::int64 done = 0;
        renderhost::RenderOptions options;
        options.seconds = seconds;
        // Only the third argument, the block's sample count, is used.
        options.onBlock = [&] (const juce::AudioBuffer<float>&, int, int n) {
            done += n;
            // An empty hook is allowed; the render then only counts samples.
            if (hook)
                hook (session, (double) done / session.getSampleRate());
        };
        return renderhost::render (session, notes, options).audio;
    }

    const char* nameOf (Format f)
    {
        // Any value other than vst3 is named LV2.
        return f == Format::vst3 ? "VST3" : "LV2";
    }

    juce::File bundleOf (Format f)
    {
        return juce::File (f == Format::vst3 ? TOLLVANE_VST3_BUNDLE : TOLLVANE_LV2_BUNDLE);
    }

    std::vector<Format> allFormats()
    {
        return { Format::vst3, Format::lv2 };
    }

    std::unique_ptr<renderhost::PluginSession> loadPlugin (Format f, double sampleRate, int blockSize)
    {
        juce::String error;
        // A null session is recorded as a non-fatal failure and still returned, so the caller must
        // check for null before using it.
        auto session = renderhost::PluginSession::load (bundleOf (f), sampleRate, blockSize, error);
        if (session == nullptr)
            ADD_FAILURE() << nameOf (f) << " bundle " << bundleOf (f).getFullPathName() << " did not load: " << error;

        return session;
    }

    void setParameters (renderhost::PluginSession& session, std::initializer_list<ParameterValue> values)
    {
        for (const auto& v : values)
        {
            juce::String error;
            // Each value that fails to set is reported with its own error, and the loop still sets
            // the rest.
            EXPECT_TRUE (session.setParameter (v.id, v.value, error)) << error;
        }

        // Called once, after every value has been set.
        session.settle();
    }

    // clang-format off
    const std::initializer_list<ParameterValue> everythingOn = {
        { "unisonCount", "4" },        { "unisonDetune", "25" },       { "octaveBlendSub", "0.6" },
        { "octaveBlendOct", "0.6" },   { "bloomAmount", "0.8" },       { "bloomFineEnabled", "On" },
        { "bloomAmountHigh", "0.9" },  { "shimmer", "0.8" },           { "nonlinearEffects", "0.7" },
        { "pitchEnvelope", "0.5" },    { "airAbsorption", "0.6" },     { "humanize", "1" },
        { "lpFilterEnabled", "On" },   { "lpFilterCutoff", "3000" },   { "chorusMix", "0.6" },
        { "chorusDepth", "1" },        { "delayMix", "0.5" },          { "delayFeedback", "0.95" },
        { "delayTime", "0.05" },       { "delayMode", "PingPong" },    { "reverbMix", "0.7" },
        { "reverbSize", "1" },         { "reverbShimmer", "1" },       { "reverbMod", "1" },
        { "eqLowGain", "12" },         { "eqMidGain", "12" },          { "eqHighGain", "12" },
        { "outputGain", "12" },
    };
    // clang-format on

    juce::MidiMessageSequence bellPhrase()
    {
        return renderhost::makeSequence ({ { 48, 0.00, 0.60, 110 },
                                           { 72, 0.00, 0.30, 127 },
                                           { 76, 0.10, 0.50, 90 },
                                           { 79, 0.20, 0.50, 100 },
                                           { 96, 0.30, 0.05, 127 },
                                           { 21, 0.35, 0.40, 60 } });
    }

    // clang-format off
    const std::vector<PublishedParameter> publishedParameters = {
        { "strikePosition", "Strike" },
        { "malletHardness", "Mallet" },
        { "damping", "Damping" },
        { "overtoneBrightness", "Overtone" },
        { "acousticBrightness", "Acoustic" },
        { "airAbsorption", "Air" },
        { "airAbsorptionTime", "Air Time" },
        { "material", "Material" },
        { "inharmonicity", "Inharm" },
        { "bloomSpeed", "Bloom Speed" },
        { "bloomAmount", "Bloom Amount" },
        { "bloomFineEnabled", "Bloom Fine Controls" },
        { "bloomSpeedLow", "Bloom Speed Low" },
        { "bloomSpeedMid", "Bloom Speed Mid" },
        { "bloomSpeedHigh", "Bloom Speed High" },
        { "bloomAmountLow", "Bloom Amount Low" },
        { "bloomAmountMid", "Bloom Amount Mid" },
        { "bloomAmountHigh", "Bloom Amount High" },
        { "shimmer", "Shimmer" },
        { "unisonCount", "Unison" },
        { "unisonDetune", "Detune" },
        { "octaveBlendSub", "Sub" },
        { "octaveBlendOct", "Oct" },
        { "stereoSpread", "Spread" },
        { "partialTuning", "Partial Tune" },
        { "nonlinearEffects", "Nonlinear" },
        { "strikeNoiseChar", "Noise" },
        { "attackLevel", "Attack Amount" },
        { "velocityCurve", "Velocity" },
        { "pitchEnvelope", "Pitch Env" },
        { "pitchEnvTime", "P.Env Time" },
        { "strikeTime", "Strike Time" },
        { "brilliance", "Brilliance" },
        { "bodyTime", "Body Time" },
        { "humSustain", "Hum Sustain" },
        { "humanize", "Humanize" },
        { "lpFilterEnabled", "LP Filter" },
        { "lpFilterCutoff", "LP Cutoff" },
        { "tuning_masterTune", "Master Tune" },
        { "tuning_octaveStretch", "Octave Stretch" },
        { "tuning_pitchBendRange", "Pitch Bend Range" },
        { "tuning_temperamentPreset", "Temperament" },
        { "highFidelity", "High Fidelity" },
        { "chorusBypass", "Chorus Bypass" },
        { "chorusRate", "Chorus Rate" },
        { "chorusDepth", "Chorus Depth" },
        { "chorusMix", "Chorus Mix" },
        { "delayBypass", "Delay Bypass" },
        { "delayTime", "Delay Time" },
        { "delayFeedback", "Delay Feedback" },
        { "delayMode", "Delay Mode" },
        { "delayMix", "Delay Mix" },
        { "eqBypass", "EQ Bypass" },
        { "eqLowGain", "EQ Low" },
        { "eqMidGain", "EQ Mid" },
        { "eqMidFreq", "EQ Mid Freq" },
        { "eqHighGain", "EQ High" },
        { "reverbBypass", "Reverb Bypass" },
        { "reverbSize", "Reverb Size" },
        { "reverbDamp", "Reverb Damp" },
        { "reverbPredelay", "Reverb Pre-delay" },
        { "reverbMix", "Reverb Mix" },
        { "reverbMod", "Reverb Mod" },
        { "reverbShimmer", "Reverb Shimmer" },
        { "outputGain", "Output" }
    };
    // clang-format on

    std::unique_ptr<juce::XmlElement> pluginState (renderhost::PluginSession& session)
    {
        return renderhost::PluginStateBlock::findXml (session.getState());
    }

    std::map<juce::String, double> savedParameterValues (const juce::XmlElement& state)
    {
        std::map<juce::String, double> values;
        // Each PARAM child maps its id to its value; a repeated id keeps the last one, and a
        // missing value attribute reads as 0.
        for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");

        return values;
    }

    std::vector<float> averageSpectrum (const juce::AudioBuffer<float>& audio)
    {
        // Frames of 4096 samples taken every 2048, so they overlap by half; the result has 2049
        // bins, from 0 up to half the sample rate.
        constexpr int order = 12;
        constexpr int size = 1 << order;

        juce::dsp::FFT fft (order);
        juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann, false);
        std::vector<double> power (size / 2 + 1, 0.0);
        // Twice the frame size, as the frequency-only transform needs working space beyond the
        // input.
        std::vector<float> frame (2 * size);

        // Audio shorter than 4096 samples gives no frames: every bin stays at zero power and reads
        // as -200 dB.
        for (int start = 0; start + size <= audio.getNumSamples(); start += size / 2)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            // Channels are summed to one before the transform, so parts that are equal and
            // opposite in two channels cancel.
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                juce::FloatVectorOperations::add (frame.data(), audio.getReadPointer (ch, start), size);

            window.multiplyWithWindowingTable (frame.data(), size);
            fft.performFrequencyOnlyForwardTransform (frame.data());

            // Power is summed over frames, not averaged, so the absolute level rises with the
            // length of the audio: ten frames read 10 dB above one frame of the same sound.
            for (size_t bin = 0; bin < power.size(); ++bin)
                power[bin] += (double) frame[bin] * (double) frame[bin];
        }

        std::vector<float> decibels (power.size());
        for (size_t bin = 0; bin < power.size(); ++bin)
            decibels[bin] = (float) (10.0 * std::log10 (power[bin] + 1.0e-20));

        return decibels;
    }

    float spectralDistance (const std::vector<float>& a, const std::vector<float>& b)
    {
        // Each spectrum gets its own floor, 60 dB below its loudest bin, so two spectra of
        // different loudness are both judged over their top 60 dB.
        const float floorA = *std::max_element (a.begin(), a.end()) - 60.0f;
        const float floorB = *std::max_element (b.begin(), b.end()) - 60.0f;

        double sum = 0.0;
        int bins = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        {
            // Bins below both floors are left out. The others are clamped to their floor, so noise
            // under it does not count: a at -10 with floor -60 and b at -90 with floor -70 gives
            // |-10 - (-70)| = 60.
            if (a[i] < floorA && b[i] < floorB)
                continue;

            sum += std::abs (juce::jmax (a[i], floorA) - juce::jmax (b[i], floorB));
            ++bins;
        }

        // The mean difference in dB over the bins counted, or 0 when none were.
        return bins > 0 ? (float) (sum / bins) : 0.0f;
    }

    std::vector<float> clickFrames (const juce::AudioBuffer<float>& audio, double sampleRate, int fromSample)
    {
        using Coefficients = juce::dsp::IIR::Coefficients<double>;
        // Two second-order high-passes with these Q values cascade into a fourth-order Butterworth
        // high-pass at 8 kHz, so only content above that can make a click.
        const auto first = Coefficients::makeHighPass (sampleRate, 8000.0, 0.5411961);
        const auto second = Coefficients::makeHighPass (sampleRate, 8000.0, 1.3065630);
        // One frame per millisecond, for example 48 samples at 48 kHz, and never fewer than one
        // sample.
        const int frameLength = juce::jmax (1, (int) std::lround (sampleRate / 1000.0));

        // Only whole frames after fromSample are kept, so a partial tail is dropped; a fromSample
        // at or past the end gives no frames.
        std::vector<float> frames ((size_t) juce::jmax (0, (audio.getNumSamples() - fromSample) / frameLength), 0.0f);

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            // Each channel gets fresh filters, so no filter state carries across channels. The
            // filters run from sample 0, which lets them settle on the earlier audio before
            // fromSample.
            juce::dsp::IIR::Filter<double> a (first), b (second);
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const double y = b.processSample (a.processSample ((double) audio.getSample (ch, i)));
                const int frame = (i - fromSample) / frameLength;
                // A frame keeps the largest filtered magnitude of any of its samples in any
                // channel.
                if (i >= fromSample && frame < (int) frames.size())
                    frames[(size_t) frame] = juce::jmax (frames[(size_t) frame], (float) std::abs (y));
            }
        }

        // Silence reads as -200 dB instead of minus infinity.
        for (auto& f : frames)
            f = juce::Decibels::gainToDecibels (f, -200.0f);

        return frames;
    }

    float loudestClick (const juce::AudioBuffer<float>& audio, double sampleRate, int fromSample)
    {
        const auto frames = clickFrames (audio, sampleRate, fromSample);
        // No frames gives the -200 dB floor.
        return frames.empty() ? -200.0f : *std::max_element (frames.begin(), frames.end());
    }

    float peakDb (const juce::AudioBuffer<float>& audio, int fromSample, int toSample)
    {
        float peak = 0.0f;
        // The range is clipped to the audio's end; an empty or reversed range leaves the peak at
        // 0, which reads as -200 dB.
        toSample = juce::jmin (toSample, audio.getNumSamples());
        for (int ch = 0; ch < audio.getNumChannels() && toSample > fromSample; ++ch)
            peak = juce::jmax (peak, audio.getMagnitude (ch, fromSample, toSample - fromSample));

        return juce::Decibels::gainToDecibels (peak, -200.0f);
    }
}
