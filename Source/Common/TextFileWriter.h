#pragma once

#include <juce_core/juce_core.h>

/** How the plug-in writes a whole file: preset files, and the files a user asks for. */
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

        // A short name of its own rather than the target's name with a suffix, which would not fit
        // the file system beside a target whose name just fits. Hidden, and without the target's
        // extension, so no listing takes it for a file of that kind.
        const juce::TemporaryFile temporary (target, target.getSiblingFile ("." + juce::Uuid().toString() + ".tmp"));
        const auto numBytes = text.getNumBytesAsUTF8();

        {
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk() || ! out.write (text.toRawUTF8(), numBytes))
                return false;

            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        // The stream's flush does not report a short write (a full disk, a file size limit), so
        // the size on disk has the last word.
        if (temporary.getFile().getSize() != static_cast<juce::int64> (numBytes))
            return false;

        return temporary.overwriteTargetFileWithTemporary();
    }
}
