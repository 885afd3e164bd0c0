// Cost of the bell voice: 16 sustained voices at 48 kHz in blocks of 512, for the shipped voice
// (on each instruction set this processor runs) and for the plain per-partial reference voice.
// Prints each run's real-time factor and, at the end, both side by side with the speed-up.
//
// Then the cost of a steal: a note-on that takes a sounding voice, against one on a free voice and
// against one voice rendering for the length of the stolen note's fade-out.

#include <benchmark/benchmark.h>

#include <chrono>

#include "Tuning/TuningEngine.h"
#include "Voice/BellVoice.h"
#include "reference/ReferenceBellVoice.h"

#include <algorithm>
#include <cstdio>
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
        double microseconds = 0.0; // the fastest repetition's mean time of a steal case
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

    //==============================================================================
    // A stolen voice renders its old note ahead for the length of the fade-out, so a note-on that
    // takes a sounding voice should cost a note-on on a free voice plus the old note rendered for
    // the fade's length, and no more. Each iteration times one note-on and the fade's length of
    // rendering after it (so the fade has played out); the voice gets into its state untimed.
    enum class StealCase
    {
        freeVoice,         // note-on on a voice whose note has ended
        stolenVoice,       // note-on on a sounding voice, as the synthesiser steals it
        oldNoteForTheFade, // no note-on: the sounding voice, stopped as for a steal, rendering for the fade's length
        heldNoteForTheFade // no note-on: the sounding voice left as it is, rendering for the fade's length
    };

    constexpr int primingBlocks = 10; // about 0.1 s: past the mallet's contact window, into the body
    constexpr int stealIterations = 2000;
    constexpr int stealRepetitions = 5; // the summary takes the fastest

    // The timed part of a steal case, in seconds. Kept out of line so that an instruction-count
    // profiler can single it out (valgrind --tool=callgrind --toggle-collect='*timeStealCase*').
    [[gnu::noinline]] double timeStealCase (BellVoice& voice, StealCase which, BellSound& sound,
                                            juce::AudioBuffer<float>& buffer, int numSamples)
    {
        const auto start = std::chrono::steady_clock::now();

        if (which == StealCase::stolenVoice || which == StealCase::oldNoteForTheFade)
            voice.stopNote (0.0f, false); // what the synthesiser does before it starts the new note

        if (which == StealCase::freeVoice || which == StealCase::stolenVoice)
            voice.startNote (69, 0.8f, &sound, 8192);

        voice.renderNextBlock (buffer, 0, numSamples);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    void runSteal (benchmark::State& state, const Setting& setting, StealCase which)
    {
        TuningEngine tuning;
        juce::Random random (42);
        BellSound sound;

        BellVoice voice;
        voice.tuningEngine = &tuning;
        voice.setRandomSource (random);
        voice.prepare (sampleRate, blockSize);
        voice.setCurrentPlaybackSampleRate (sampleRate);
        voice.setParameters (setting.params, setting.highFidelity);

        const int fadeLength = StolenNoteFade::lengthAt (sampleRate);
        juce::AudioBuffer<float> buffer (2, blockSize);
        const auto renderBlock = [&] { buffer.clear(); voice.renderNextBlock (buffer, 0, blockSize); };
        double seconds = 0.0;
        int iteration = 0;

        for (auto _ : state)
        {
            voice.startNote (45 + 2 * (iteration++ % numVoices), 0.8f, &sound, 8192);
            for (int b = 0; b < primingBlocks; ++b)
                renderBlock();

            if (which == StealCase::freeVoice)
            {
                voice.stopNote (1.0f, false);
                while (voice.isSounding())
                    renderBlock();
            }

            buffer.clear();
            const double elapsed = timeStealCase (voice, which, sound, buffer, fadeLength);

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            state.SetIterationTime (elapsed);
            seconds += elapsed;
        }

        state.counters["microseconds"] = 1.0e6 * seconds / (double) state.iterations();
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
            })->Unit (benchmark::kMillisecond)
                ->MinTime (1.0);

            for (auto set : { InstructionSet::avx512, InstructionSet::avx2, InstructionSet::scalar })
            {
                if (! partialkernels::isSupported (set))
                    continue;

                const std::string isa = partialkernels::getKernels (set).name;
                benchmark::RegisterBenchmark (("optimised/" + s + "/" + isa).c_str(), [&setting, s, set, isa] (benchmark::State& st) {
                    runVoices<BellVoice> (st, setting, [set] { return makeVoice (set); });
                })->Unit (benchmark::kMillisecond)
                    ->MinTime (1.0);
            }
        }

        for (const auto& setting : settings)
        {
            const std::string s = setting.name;
            const std::pair<const char*, StealCase> cases[] { { "free", StealCase::freeVoice },
                                                              { "stolen", StealCase::stolenVoice },
                                                              { "old-note", StealCase::oldNoteForTheFade },
                                                              { "held-note", StealCase::heldNoteForTheFade } };
            for (const auto& [name, which] : cases)
                benchmark::RegisterBenchmark (("steal/" + s + "/" + name).c_str(), [&setting, which = which] (benchmark::State& st) {
                    runSteal (st, setting, which);
                })->UseManualTime()
                    ->Unit (benchmark::kMicrosecond)
                    ->Iterations (stealIterations)
                    ->Repetitions (stealRepetitions);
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

                if (auto us = run.counters.find ("microseconds"); us != run.counters.end() && run.run_type == Run::RT_Iteration)
                {
                    auto& r = results()[name];
                    r.microseconds = r.microseconds > 0.0 ? std::min (r.microseconds, us->second.value) : us->second.value;
                    continue;
                }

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

    const int fadeLength = StolenNoteFade::lengthAt (sampleRate);
    std::printf ("\nA steal, %s kernels: each case times a note-on and the %d samples of the %.0f ms fade after it, in\n"
                 "microseconds (fastest of %d runs of %d). Old note: the stolen note had it gone on sounding, stopped as\n"
                 "the synthesiser stops it; held note: the same note not stopped.\n",
                 best.name, fadeLength, StolenNoteFade::fadeSeconds * 1000.0, stealRepetitions, stealIterations);
    std::printf ("%-9s %8s %8s %8s %10s %10s %10s %10s\n", "setting", "free", "stolen", "extra", "old note", "extra/old",
                 "held note", "extra/held");

    for (const auto& setting : settings)
    {
        const auto time = [&] (const char* name) { return results()["steal/" + std::string (setting.name) + "/" + name].microseconds; };
        const double freeVoice = time ("free"), stolen = time ("stolen"), oldNote = time ("old-note"), heldNote = time ("held-note");
        if (freeVoice <= 0.0 || stolen <= 0.0 || oldNote <= 0.0 || heldNote <= 0.0)
            continue;

        const double extra = stolen - freeVoice;
        std::printf ("%-9s %8.2f %8.2f %8.2f %10.2f %10.2f %10.2f %10.2f\n", setting.name, freeVoice, stolen, extra, oldNote,
                     extra / oldNote, heldNote, extra / heldNote);
    }

    benchmark::Shutdown();
    return 0;
}
