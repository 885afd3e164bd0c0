// Counts every heap allocation and release that the audio path makes, the way plug-in validators
// check real-time safety: this program replaces the global operator new and delete, and the C
// allocation functions that JUCE's own buffers use, with counting pass-throughs.

#include <gtest/gtest.h>

// A sanitiser runtime brings its own allocator; these checks run in the plain build.
#if ! defined (__SANITIZE_THREAD__) && ! defined (__SANITIZE_ADDRESS__)

#include "ProcessorRig.h"

#include <atomic>
#include <cstdlib>
#include <new>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    // Only the thread that arms the counter is watched: JUCE's timer thread may allocate freely.
    thread_local bool watching = false;
    std::atomic<int> heapCalls { 0 };

    void noteHeapCall() noexcept
    {
        if (watching)
            heapCalls.fetch_add (1, std::memory_order_relaxed);
    }

    void* allocate (std::size_t size)
    {
        noteHeapCall();
        if (void* p = __libc_malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        noteHeapCall();
        if (void* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        if (p != nullptr)
            noteHeapCall();
        __libc_free (p);
    }
}

extern "C"
{
    void* malloc (size_t size) { noteHeapCall(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size) { noteHeapCall(); return __libc_calloc (count, size); }
    void* realloc (void* p, size_t size) { noteHeapCall(); return __libc_realloc (p, size); }
    void free (void* p) { release (p); }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { noteHeapCall(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { noteHeapCall(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

using namespace tollvane::test;

namespace
{
    // Counts the heap calls made by one processBlock; the buffers and MIDI are made beforehand,
    // as a host's are.
    int heapCallsDuring (TollvaneAudioProcessor& processor, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        heapCalls = 0;
        watching = true;
        processor.processBlock (buffer, midi);
        watching = false;
        return heapCalls.load();
    }

    TEST (AudioPath, CountingSeesAllocations)
    {
        heapCalls = 0;
        watching = true;
        auto* block = new std::vector<float> (64);
        auto* raw = std::malloc (16);
        watching = false;
        std::free (raw);
        delete block;
        EXPECT_GE (heapCalls.load(), 3);
    }

    TEST (AudioPath, NeverAllocatesWhileParametersMoveEveryBlock)
    {
        for (const int channels : { 1, 2 })
        {
            ProcessorRig rig;
            const int prepared = 256;
            rig.prepare (48000.0, prepared, channels);

            for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
                     { "lpFilterEnabled", 1.0f }, { "chorusMix", 0.5f }, { "delayMix", 0.5f }, { "delayMode", 1.0f },
                     { "reverbMix", 0.5f }, { "reverbShimmer", 1.0f }, { "reverbPredelay", 50.0f } })
                rig.set (id, value);

            juce::Random random (2);
            juce::MidiBuffer midi;
            int calls = 0;

            for (int block = 0; block < 400; ++block)
            {
                // Host automation between blocks: every value the effects rebuild from, moved.
                const float t = (float) (block % 50) / 50.0f;
                rig.set ("eqLowGain", -12.0f + 24.0f * t);
                rig.set ("eqMidGain", 12.0f - 24.0f * t);
                rig.set ("eqMidFreq", 200.0f + 7800.0f * t);
                rig.set ("eqHighGain", -6.0f + 12.0f * t);
                rig.set ("delayTime", 0.01f + 1.9f * t);
                rig.set ("delayFeedback", 0.95f * t);
                rig.set ("reverbSize", t);
                rig.set ("reverbMix", 0.1f + 0.9f * t);
                rig.set ("chorusRate", 0.1f + 9.9f * t);
                rig.set ("chorusDepth", t);
                rig.set ("lpFilterCutoff", 200.0f + 19800.0f * t);
                rig.set ("chorusBypass", block % 7 == 0 ? 1.0f : 0.0f);
                rig.set ("eqBypass", block % 11 == 0 ? 1.0f : 0.0f);

                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + block % 40, 0.8f), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (block + 20) % 40), 3);

                // Prepared-size blocks, shorter ones and, now and then, one twice the prepared size.
                const int n = block % 13 == 0 ? 2 * prepared : 1 + random.nextInt (prepared);
                juce::AudioBuffer<float> buffer (channels, n);
                calls += heapCallsDuring (*rig.processor, buffer, midi);
            }

            EXPECT_EQ (calls, 0) << channels << " channel(s)";
        }
    }
}

#endif
