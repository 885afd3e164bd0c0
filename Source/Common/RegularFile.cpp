/*
 * Reads a whole file into memory only when it is a regular file. The steps are a stat on the path,
 * a non-blocking open, an fstat of the open descriptor, and then a read loop that stops one byte
 * past the limit.
 */
#include "Common/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool RegularFile::isRegular (const juce::File& file)
{
    struct stat info
    {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::optional<juce::MemoryBlock> RegularFile::read (const juce::File& file, juce::int64 maxBytes)
{
    if (! isRegular (file))
        return std::nullopt;

    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;

    std::optional<juce::MemoryBlock> result;
    struct stat info
    {};

    if (::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode))
    {
        juce::MemoryOutputStream bytes;
        char buffer[16384];
        bool failed = false;
        juce::int64 total = 0;

        while (total <= maxBytes)
        {
            // Asks for at most maxBytes + 1 bytes in all. With maxBytes 10, an 11-byte file brings
            // total to 11, which ends the loop and refuses the file.
            const auto wanted = static_cast<size_t> (juce::jmin (static_cast<juce::int64> (sizeof (buffer)), maxBytes + 1 - total));
            const auto got = ::read (descriptor, buffer, wanted);

            // A read interrupted by a signal is retried.
            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
            {
                failed = got < 0;
                break;
            }

            bytes.write (buffer, static_cast<size_t> (got));
            total += got;
        }

        // An end of file reached within the limit, with no read error, is the only case that
        // yields data.
        if (! failed && total <= maxBytes)
            result = bytes.getMemoryBlock();
    }

    ::close (descriptor);
    return result;
}
