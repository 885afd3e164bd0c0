#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <vector>

/** Zeroes a fixed set of buffers a bounded number of values at a time, so an effect that has gone
    out of the mix can forget what its lines hold over a few blocks, without a block that clears
    them all at once. The buffers are listed once they are sized (they must not be resized while
    listed); clearing allocates nothing.
*/
template <size_t capacity>
class ChunkedClear
{
public:
    /** Empties the list; nothing is being cleared. */
    void forgetBuffers() noexcept
    {
        numBuffers = 0;
        totalValues = 0;
        index = idle;
    }

    void add (std::vector<float>& buffer) noexcept
    {
        jassert (numBuffers < capacity);
        if (buffer.empty())
            return;
        buffers[numBuffers++] = { buffer.data(), buffer.size() };
        totalValues += buffer.size();
    }

    /** How many values the listed buffers hold together. */
    size_t size() const noexcept { return totalValues; }

    /** Starts again from the first value of the first buffer. */
    void start() noexcept
    {
        index = 0;
        offset = 0;
    }

    /** Whether a clearing was started and has values left to zero. */
    bool isClearing() const noexcept { return index < numBuffers; }

    /** Zeroes up to this many of the values left; at most size() in all. */
    void clearUpTo (size_t values) noexcept
    {
        while (values > 0 && isClearing())
        {
            auto& b = buffers[index];
            const size_t n = std::min (values, b.size - offset);
            std::fill_n (b.data + offset, n, 0.0f);
            offset += n;
            values -= n;

            if (offset == b.size)
            {
                offset = 0;
                if (++index == numBuffers)
                    index = idle;
            }
        }
    }

    /** Zeroes all the values left at once. */
    void finish() noexcept { clearUpTo (totalValues); }

private:
    struct Buffer
    {
        float* data = nullptr;
        size_t size = 0;
    };

    static constexpr size_t idle = capacity;

    std::array<Buffer, capacity> buffers {};
    size_t numBuffers = 0, totalValues = 0;
    size_t index = idle, offset = 0;
};
