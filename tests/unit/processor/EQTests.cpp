#include <gtest/gtest.h>

#include "Processor/EQProcessor.h"
#include "SideBySide.h"

#include <complex>

namespace
{
    constexpr int responseLength = 1 << 16;

    // The equaliser's impulse response on one channel (the other gets silence).
    std::vector<float> impulseResponse (EQProcessor& eq)
    {
        juce::AudioBuffer<float> buffer (2, responseLength);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        eq.process (juce::dsp::AudioBlock<float> (buffer));
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + responseLength };
    }

    // Magnitude in dB of the response at a frequency, from its transform.
    double magnitudeDb (const std::vector<float>& h, double frequency, double sampleRate)
    {
        std::complex<double> sum;
        const double w = -2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
        for (size_t n = 0; n < h.size(); ++n)
            sum += (double) h[n] * std::polar (1.0, w * (double) n);
        return 20.0 * std::log10 (std::abs (sum));
    }

    struct Settings
    {
        float low = 0, mid = 0, midFreq = 1000, high = 0;
    };

    struct ResponseCase
    {
        const char* what;
        Settings settings;
        double frequency; // Hz; a negative value means the Nyquist frequency
        double expectedDb;
    };

    // Points where a shelf or peak response is known exactly: a shelf reaches its full gain at one
    // end of the band, none at the other, and half its gain in dB at its corner; a peak has its
    // full gain at its centre and none at DC or Nyquist.
    // clang-format off
    const ResponseCase responseCases[] = {
        { "low shelf at DC",          { 12, 0, 1000, 0 },   0.0,   12.0 },
        { "low shelf at its corner",  { 12, 0, 1000, 0 },   200.0,  6.0 },
        { "low cut at its corner",    { -12, 0, 1000, 0 },  200.0, -6.0 },
        { "low shelf at Nyquist",     { 12, 0, 1000, 0 },   -1.0,   0.0 },
        { "peak at its centre",       { 0, 12, 1000, 0 },   1000.0, 12.0 },
        { "dip at its centre",        { 0, -9, 3000, 0 },   3000.0, -9.0 },
        { "peak at the lowest centre",  { 0, 6, 200, 0 },   200.0,  6.0 },
        { "peak at the highest centre", { 0, 6, 8000, 0 },  8000.0, 6.0 },
        { "peak at DC",               { 0, 12, 1000, 0 },   0.0,    0.0 },
        { "peak at Nyquist",          { 0, 12, 1000, 0 },   -1.0,   0.0 },
        { "high shelf at DC",         { 0, 0, 1000, 12 },   0.0,    0.0 },
        { "high shelf at its corner", { 0, 0, 1000, 12 },   8000.0, 6.0 },
        { "high shelf at Nyquist",    { 0, 0, 1000, 12 },   -1.0,  12.0 },
        { "flat at 0 dB",             { 0, 0, 1000, 0 },    440.0,  0.0 },
    };
    // clang-format on

    TEST (Equaliser, ResponseMatchesTheShelfAndPeakShapes)
    {
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const auto& c : responseCases)
            {
                EQProcessor eq;
                eq.prepare ({ rate, (juce::uint32) responseLength, 2 });
                eq.setParameters (c.settings.low, c.settings.mid, c.settings.midFreq, c.settings.high);
                const auto h = impulseResponse (eq);
                const double f = c.frequency < 0 ? rate / 2 : c.frequency;
                EXPECT_NEAR (magnitudeDb (h, f, rate), c.expectedDb, 0.02) << c.what << " at " << rate;
            }
    }

    TEST (Equaliser, AllBandsAtZeroDecibelsPassTheSignalUnchanged)
    {
        EQProcessor eq;
        eq.prepare ({ 48000.0, 256, 2 });
        eq.setParameters (0, 0, 1000, 0);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::Random random (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        juce::AudioBuffer<float> original (buffer);

        eq.process (juce::dsp::AudioBlock<float> (buffer));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_NEAR (buffer.getSample (ch, i), original.getSample (ch, i), 1.0e-6f);
    }

    using Band = EQProcessor::Band;

    std::vector<float> coefficientsOf (const EQProcessor& eq, Band band)
    {
        const auto& c = eq.getCoefficients (band).coefficients;
        return { c.begin(), c.end() };
    }

    TEST (Equaliser, RebuildsOnlyTheBandWhoseValueChanged)
    {
        EQProcessor eq;
        eq.prepare ({ 48000.0, 64, 2 });
        // Long enough for a new value to have glided in.
        juce::AudioBuffer<float> buffer (2, 2048);
        const auto processBlock = [&] (Settings s) {
            buffer.clear();
            eq.setParameters (s.low, s.mid, s.midFreq, s.high);
            eq.process (juce::dsp::AudioBlock<float> (buffer));
        };

        processBlock ({ 3, -4, 1000, 5 });
        const auto low = coefficientsOf (eq, Band::lowShelf);
        const auto mid = coefficientsOf (eq, Band::midPeak);
        const auto high = coefficientsOf (eq, Band::highShelf);

        processBlock ({ 3, -4, 2500, 5 });
        EXPECT_EQ (coefficientsOf (eq, Band::lowShelf), low);
        EXPECT_NE (coefficientsOf (eq, Band::midPeak), mid);
        EXPECT_EQ (coefficientsOf (eq, Band::highShelf), high);

        const auto movedMid = coefficientsOf (eq, Band::midPeak);
        processBlock ({ 3, -4, 2500, -2 });
        EXPECT_EQ (coefficientsOf (eq, Band::lowShelf), low);
        EXPECT_EQ (coefficientsOf (eq, Band::midPeak), movedMid);
        EXPECT_NE (coefficientsOf (eq, Band::highShelf), high);

        // Values are taken as given until the next process call.
        const auto movedHigh = coefficientsOf (eq, Band::highShelf);
        eq.setParameters (9, 9, 300, 9);
        EXPECT_EQ (coefficientsOf (eq, Band::lowShelf), low);
        EXPECT_EQ (coefficientsOf (eq, Band::midPeak), movedMid);
        EXPECT_EQ (coefficientsOf (eq, Band::highShelf), movedHigh);
    }

    TEST (Equaliser, NewSampleRateRecomputesEveryBandAtOnce)
    {
        EQProcessor eq;
        eq.prepare ({ 48000.0, responseLength, 2 });
        eq.setParameters (0, 12, 1000, 0);
        impulseResponse (eq);

        eq.prepare ({ 96000.0, responseLength, 2 });
        const auto h = impulseResponse (eq); // no new values: the stored ones at the new rate
        EXPECT_NEAR (magnitudeDb (h, 1000.0, 96000.0), 12.0, 0.02);
    }

    // The bands are run by the equaliser's own loop; what it gives must stay what JUCE's IIR
    // filters give with the same coefficients, within a millionth of the signal's peak, also in
    // the quiet tail where JUCE's filters snap their memories to zero and the equaliser's fade on.
    TEST (Equaliser, MatchesJucesFilters)
    {
        using Filter = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
        const Band bands[] = { Band::lowShelf, Band::midPeak, Band::highShelf };

        for (const int channels : { 1, 2 })
        {
            const juce::dsp::ProcessSpec spec { 48000.0, 512, (juce::uint32) channels };
            EQProcessor eq;
            eq.prepare ({ spec.sampleRate, spec.maximumBlockSize, 2 });
            Filter juceFilters[3];
            for (auto& f : juceFilters)
                f.prepare (spec);

            // JUCE's filters take the coefficients the equaliser built for the block; the values
            // hold (every one of them glides over several blocks when it moves), and the noise
            // stops halfway, for the quiet tail.
            struct JuceBands
            {
                EQProcessor& eq;
                Filter (&filters)[3];
                const Band (&bands)[3];

                void process (juce::dsp::AudioBlock<float> block)
                {
                    for (int k = 0; k < 3; ++k)
                    {
                        *filters[k].state = eq.getCoefficients (bands[k]);
                        filters[k].process (juce::dsp::ProcessContextReplacing<float> (block));
                    }
                }
            } juceBands { eq, juceFilters, bands };

            juce::Random random (4);
            const auto agreement = sidebyside::run (eq, juceBands, channels, 96000, 48000, random,
                                                    [&] (int) { eq.setParameters (-7.5f, 9.0f, 2500.0f, 12.0f); });

            EXPECT_GT (agreement.peak, 0.1f) << channels << " channel(s)";
            EXPECT_TRUE (agreement.withinAMillionthOfThePeak()) << channels << " channel(s): " << agreement.worst;
        }
    }

    // The peak frequency jumped to each new value, and a sweep across the band clicked. It glides
    // in equal shares of an octave: halfway through, 200 Hz -> 8 kHz stands at their geometric
    // mean, and it lands on the very band a peak set there from the start has.
    TEST (Equaliser, PeakFrequencyGlidesOnAnOctaveScaleAndLands)
    {
        constexpr double rate = 48000.0;
        const int glideSamples = (int) std::lround (0.02 * rate);
        EQProcessor eq, direct;
        eq.prepare ({ rate, 4096, 2 });
        direct.prepare ({ rate, 4096, 2 });
        juce::AudioBuffer<float> buffer (2, glideSamples / 2);
        const auto run = [&buffer] (EQProcessor& e, float hz, int samples) {
            buffer.clear();
            e.setParameters (0.0f, 6.0f, hz, 0.0f);
            e.process (juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, (size_t) samples));
        };

        run (eq, 200.0f, 64);
        run (eq, 8000.0f, glideSamples / 2);
        juce::dsp::IIR::Coefficients<float> halfway;
        halfway = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (rate, std::sqrt (200.0 * 8000.0), 1.0, juce::Decibels::decibelsToGain (6.0f));
        const auto now = coefficientsOf (eq, Band::midPeak);
        for (size_t k = 0; k < now.size(); ++k)
            EXPECT_NEAR (now[k], halfway.coefficients[(int) k], 1.0e-4f) << k;

        run (eq, 8000.0f, glideSamples / 2);
        run (direct, 8000.0f, 64);
        EXPECT_EQ (coefficientsOf (eq, Band::midPeak), coefficientsOf (direct, Band::midPeak));
    }

    TEST (Equaliser, MonoBlockFiltersItsOnlyChannel)
    {
        EQProcessor eq;
        eq.prepare ({ 48000.0, responseLength, 2 });
        eq.setParameters (0, 12, 1000, 0);

        juce::AudioBuffer<float> buffer (1, responseLength);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        eq.process (juce::dsp::AudioBlock<float> (buffer));
        const std::vector<float> h (buffer.getReadPointer (0), buffer.getReadPointer (0) + responseLength);
        EXPECT_NEAR (magnitudeDb (h, 1000.0, 48000.0), 12.0, 0.02);
    }
}
