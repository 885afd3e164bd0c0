// Cost of the bell voice: 16 sustained voices at 48 kHz in blocks of 512, for the shipped voice
// (on each instruction set this processor runs) and for the plain per-partial reference voice.
// Prints each run's real-time factor and, at the end, both side by side with the speed-up.

#include <benchmark/benchmark.h>

#include "Tuning/TuningEngine.h"
#include "Voice/BellVoice.h"
#include "reference/ReferenceBellVoice.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numVoices = 16;
    constexpr int blocksPerStrike = 188; // every voice is struck again about every 2 s

    using Parameters = BellVoice::Parameters;

    Parameters defaultParameters()
    {
        Parameters p;
        p.bloomSpeed = 0.5f; // the parameter default; the voice's own block starts at 0
        return p;
    }

    // Unison 4, sub and octave layers, shimmer, bloom, pitch envelope, saturation, air absorption.
    Parameters largestParameters()
    {
        Parameters p = defaultParameters();
        p.unisonCount = 4;
        p.octaveBlendSub = 0.6f;
        p.octaveBlendOct = 0.5f;
        p.shimmer = 0.8f;
        p.bloomAmount = 0.7f;
        p.pitchEnvelope = 0.8f;
        p.pitchEnvTime = 120.0f;
        p.nonlinearEffects = 0.6f;
        p.airAbsorption = 0.7f;
        p.airAbsorptionTime = 4.0f;
        p.humSustain = 100.0f;
        p.damping = 0.2f;
        return p;
    }

    struct Setting
    {
        const char* name;
        Parameters params;
        bool highFidelity;
    };

    const Setting settings[] { { "default", defaultParameters(), false }, { "largest", largestParameters(), true } };

    struct Result
    {
        double realTimeFactor = 0.0;
    };

    std::map<std::string, Result>& results()
    {
        static std::map<std::string, Result> r;
        return r;
    }

    template <typename Voice>
    void runVoices (benchmark::State& state, const Setting& setting, const std::function<Voice*()>& make)
    {
        TuningEngine tuning;
        juce::Random random (42);
        std::srand (42);
        BellSound sound;

        std::vector<std::unique_ptr<Voice>> voices;
        for (int i = 0; i < numVoices; ++i)
        {
            voices.emplace_back (make());
            auto& v = *voices.back();
            v.tuningEngine = &tuning;
            v.setRandomSource (random);
            v.prepare (sampleRate, blockSize);
            v.setCurrentPlaybackSampleRate (sampleRate);
        }

        juce::AudioBuffer<float> buffer (2, blockSize);
        int block = 0;

        for (auto _ : state)
        {
            if (block % blocksPerStrike == 0)
                for (int i = 0; i < numVoices; ++i)
                    voices[(size_t) i]->startNote (45 + 2 * i, 0.8f, &sound, 8192);

            buffer.clear();
            for (auto& v : voices)
            {
                v->setParameters (setting.params, setting.highFidelity);
                v->renderNextBlock (buffer, 0, blockSize);
            }

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            ++block;
        }

        const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
        state.counters["realTimeFactor"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
        state.SetLabel (voices.front()->isSounding() ? "sounding" : "voices ended");
    }

    BellVoice* makeVoice (partialkernels::InstructionSet set)
    {
        auto* v = new BellVoice();
        v->setInstructionSet (set);
        return v;
    }

    void registerAll()
    {
        using partialkernels::InstructionSet;

        for (const auto& setting : settings)
        {
            const std::string s = setting.name;
            benchmark::RegisterBenchmark (("reference/" + s).c_str(), [&setting, s] (benchmark::State& st) {
                runVoices<ReferenceBellVoice> (st, setting, [] { return new ReferenceBellVoice(); });
            })->Unit (benchmark::kMillisecond)->MinTime (1.0);

            for (auto set : { InstructionSet::avx512, InstructionSet::avx2, InstructionSet::scalar })
            {
                if (! partialkernels::isSupported (set))
                    continue;

                const std::string isa = partialkernels::getKernels (set).name;
                benchmark::RegisterBenchmark (("optimised/" + s + "/" + isa).c_str(), [&setting, s, set, isa] (benchmark::State& st) {
                    runVoices<BellVoice> (st, setting, [set] { return makeVoice (set); });
                })->Unit (benchmark::kMillisecond)->MinTime (1.0);
            }
        }
    }

    // Keeps the real-time factor of each run for the summary.
    class SummaryReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);
            for (const auto& run : runs)
            {
                const auto name = run.run_name.function_name;
                auto it = run.counters.find ("realTimeFactor");
                if (it == run.counters.end())
                    continue;

                // "optimised/largest/AVX2" -> "largest/optimised:AVX2"; "reference/default" -> "default/reference:plain"
                const auto first = name.find ('/');
                const auto kind = name.substr (0, first);
                auto rest = name.substr (first + 1);
                const auto second = rest.find ('/');
                const auto setting = rest.substr (0, second);
                const auto isa = second == std::string::npos ? std::string ("plain") : rest.substr (second + 1);
                results()[setting + "/" + kind + ":" + isa].realTimeFactor = it->second.value;
            }
        }
    };
}

int main (int argc, char** argv)
{
    registerAll();
    benchmark::Initialize (&argc, argv);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto& best = partialkernels::getBestKernels();
    std::printf ("\nBell voice, %d sustained voices, %.0f kHz, block %d. Dispatched to: %s\n", numVoices,
                 sampleRate / 1000.0, blockSize, best.name);
    std::printf ("%-9s %-9s %14s %14s %10s %12s\n", "setting", "kernels", "reference RTF", "optimised RTF",
                 "speed-up", "% of a core");

    for (const auto& setting : settings)
    {
        const std::string s = setting.name;
        const auto ref = results().find (s + "/reference:plain");
        if (ref == results().end() || ref->second.realTimeFactor <= 0.0)
            continue;

        for (const char* isa : { "AVX-512", "AVX2", "scalar" })
        {
            const auto opt = results().find (s + "/optimised:" + isa);
            if (opt == results().end() || opt->second.realTimeFactor <= 0.0)
                continue;

            std::printf ("%-9s %-9s %14.2f %14.2f %9.1fx %11.2f%%\n", s.c_str(), isa, ref->second.realTimeFactor,
                         opt->second.realTimeFactor, opt->second.realTimeFactor / ref->second.realTimeFactor,
                         100.0 / opt->second.realTimeFactor);
        }
    }

    benchmark::Shutdown();
    return 0;
}
