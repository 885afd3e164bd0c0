#pragma once

#include <juce_core/juce_core.h>

/** How the editor writes the files a user asks for. */
namespace TextFileWriter
{
    /** Writes `text` as UTF-8 without a byte-order mark (its line ends as they are) to a temporary
        file beside `target` and moves it over the target only once every byte is on disk, so a
        failed write leaves any existing file untouched. False when the file could not be written
        whole. */
    inline bool writeWhole (const juce::File& target, const juce::String& text)
    {
        if (target == juce::File() || target.isDirectory())
            return false;

        juce::TemporaryFile temporary (target);

        {
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk() || ! out.writeText (text, false, false, nullptr))
                return false;

            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return temporary.overwriteTargetFileWithTemporary();
    }
}
