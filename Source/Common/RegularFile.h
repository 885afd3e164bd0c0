#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Reading a file the user or a folder listing named, without trusting what it is.

    A named pipe or a device passes juce::File::existsAsFile(), and opening or reading one can
    block the message thread for ever (a pipe) or never end (/dev/zero). Only a regular file (a
    symbolic link counts as its target) is read, opened without blocking, and never past a limit.
*/
namespace RegularFile
{
    /** True when the file exists and is a regular file. */
    bool isRegular (const juce::File& file);

    /** The whole file, or nothing when it is no regular file, cannot be read or holds more than
        maxBytes. At most maxBytes + 1 bytes are ever read, so an oversized file is refused without
        being read whole. Checked again once open, so a pipe put in the file's place after the
        first check is refused all the same. */
    std::optional<juce::MemoryBlock> read (const juce::File& file, juce::int64 maxBytes);
}
