#pragma once

// Counts every heap allocation and release made by one thread, the way plug-in validators check
// real-time safety: the program replaces the global operator new and delete, and the C allocation
// functions that JUCE's own buffers use, with counting pass-throughs.
//
// Include this header in exactly one source file of a test program, and only in builds without a
// sanitiser runtime (which brings an allocator of its own).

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

// clang-format off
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
// clang-format on

namespace tollvane::test
{
    // The number of heap calls the calling thread makes while fn runs.
    template <typename Fn>
    int heapCallsDuring (Fn&& fn)
    {
        heapCalls = 0;
        watching = true;
        fn();
        watching = false;
        return heapCalls.load();
    }
}
