#pragma once

#include <juce_core/juce_core.h>

/** How the plug-in writes a whole file: preset files, and the files a user asks for. */
namespace TextFileWriter
{
    /** Writes `text` as UTF-8 without a byte-order mark (its line ends as they are) to a temporary
        file beside `target` and moves it over the target only once every byte is on disk, so a
        failed write leaves any existing file untouched. False when the file could not be written
        whole; then `failure`, when given, is set to the system's reason (such as "No space left on
        device" or "Permission denied"), or left empty when it gave none. */
    inline bool writeWhole (const juce::File& target, const juce::String& text, juce::String* failure = nullptr)
    {
        const auto fail = [failure] (const juce::Result& reason) {
            if (failure != nullptr)
                *failure = reason.getErrorMessage();
            return false;
        };

        if (target == juce::File() || target.isDirectory())
            return fail (juce::Result::ok());

        // A short name of its own rather than the target's name with a suffix, which would not fit
        // the file system beside a target whose name just fits. Hidden, and without the target's
        // extension, so no listing takes it for a file of that kind.
        const juce::TemporaryFile temporary (target, target.getSiblingFile ("." + juce::Uuid().toString() + ".tmp"));
        const auto numBytes = text.getNumBytesAsUTF8();

        {
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk())
                return fail (out.getStatus());

            if (out.write (text.toRawUTF8(), numBytes))
                out.flush();

            if (out.getStatus().failed())
                return fail (out.getStatus());
        }

        // The stream reports a short write (a full disk, a file size limit) without a reason, or
        // not at all when it flushes, so the size on disk has the last word.
        if (const auto written = temporary.getFile().getSize(); written != static_cast<juce::int64> (numBytes))
        {
            // A short write comes without an error; asking for the rest again makes the system
            // say why (a full disk, a size limit).
            juce::FileOutputStream rest (temporary.getFile());
            if (rest.openedOk() && written >= 0 && written < static_cast<juce::int64> (numBytes))
            {
                rest.write (text.toRawUTF8() + written, numBytes - static_cast<size_t> (written));
                rest.flush();
            }
            return fail (rest.getStatus());
        }

        return temporary.overwriteTargetFileWithTemporary() || fail (juce::Result::ok());
    }
}
