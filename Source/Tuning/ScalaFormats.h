#pragma once

#include "Tuning/TuningEngine.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** A scale as read from a Scala scale file (.scl). */
struct ScalaScale
{
    juce::String description;      // the file's description line; may be empty (then name the scale after the file)
    std::vector<double> intervals; // 0, then every pitch read in cents, in file order (not sorted)
};

/** The fields of a Scala keyboard-mapping file (.kbm), as read or as to be written. */
struct KeyboardMapping
{
    int mapSize = 12;  // as in the file; 0 or less is the linear mapping
    int firstNote = 0; // the four notes are passed on unclamped; the engine clamps them
    int lastNote = 127;
    int middleNote = 60;
    int referenceNote = 69;
    double referenceFrequency = 440.0; // Hz; 0 when the mapping names no usable frequency
    int formalOctave = 12;             // as in the file; the engine replaces 0 or less
    std::vector<int> mapping;          // scale degree per key from the middle note up; -1 is an unmapped key
};

/** The two Scala text formats, read and written as pure functions of text.

    Nothing here touches a file, a dialog or the tuning engine: the callers load the bytes, pass
    them through decodeText(), and install what a read returns (or write what a writer returns
    as UTF-8 without a byte-order mark). A read returns a whole result or nothing, and changes
    nothing itself, so a refused file can never be half-applied.

    Readers accept CR LF, LF and CR line ends; writers use CR LF throughout, the last line included.
    In both formats a line beginning with '!' is a comment, and on a data line only the first
    whitespace-separated token counts (the rest of the line is a comment).
*/
class ScalaFormats
{
public:
    ScalaFormats() = delete;

    /** The largest .scl or .kbm file read, in bytes: a scale at the engine's degree bound with a
        comment on every line fits, and a file chosen by mistake (a recording, a device) is
        refused without being read whole. */
    static constexpr juce::int64 maxFileBytes = 1 << 20;

    /** The largest .kbm map size accepted: one entry per MIDI key. */
    static constexpr int maxMapSize = 128;

    /** The range of .kbm reference frequencies honoured, in Hz: outside it a mapping names no
        usable frequency (one of 1e-300 Hz would silence every note). */
    static constexpr double minReferenceFrequency = 1.0;
    static constexpr double maxReferenceFrequency = 20000.0;

    /** The farthest a .scl pitch may lie from degree 0, either way: 20 octaves (a ratio of
        1,048,576). A mapping may put degree 0 anywhere from minReferenceFrequency to
        maxReferenceFrequency, and from 1 Hz the highest frequency any sample rate can play
        (192 kHz at 384 kHz) is under 18 octaves away, even at the narrowest octave stretch; a
        pitch beyond could never sound, and one such as 99999999999999999999999/1 would put a
        note at 4e26 Hz. */
    static constexpr double maxPitchCents = 24000.0;
    static_assert (maxPitchCents <= TuningEngine::maxIntervalCents, "every pitch read is one the engine holds");

    /** File bytes as text: UTF-8 (a leading byte-order mark dropped), or Latin-1 when the bytes
        are not valid UTF-8, as many older Scala files are. A zero byte becomes U+FFFD, so it
        cannot end the text early. */
    static juce::String decodeText (const void* data, size_t numBytes);

    /** Reads .scl text: the description line, the count line (a whole number from 0 up to
        TuningEngine::maxScaleDegrees) and then exactly that many pitch lines, each a ratio of
        whole numbers ("3/2", or "3" for 3/1) or cents with a point ("701.955", "-50.0") within
        maxPitchCents; blank lines and comments may stand between them, and whatever follows the
        last pitch line is not read. Anything else refuses the file whole: a wrong count, a line
        that is no pitch, a pitch out of range, or no pitch at all. Empty when refused, with the
        reason in `failure` when one is given. The description may begin with '!' when its line
        is indented (only a '!' in the first column marks a comment there), which is how
        writeScale writes such a name. */
    static std::optional<ScalaScale> readScale (const juce::String& text, juce::String* failure = nullptr);

    /** .scl text of an interval list (0 first, the period last); the leading 0 is not written. */
    static juce::String writeScale (const juce::String& scaleName, const std::vector<double>& intervals);

    /** Reads .kbm text. Empty when it has fewer than 7 data lines; otherwise what checkedMapping
        makes of the fields read. The reason for a refusal goes into `failure` when one is given. */
    static std::optional<KeyboardMapping> readKeyboardMapping (const juce::String& text, juce::String* failure = nullptr);

    /** The one check for every mapping that is to be installed, read from a file or restored from
        a saved state, so that whatever one path installs the other keeps. Empty when the map size
        or the mapping is longer than maxMapSize; otherwise the mapping filled up to its map size
        (12 keys when that is 0 or less) with keys that map straight through, and with a reference
        frequency outside minReferenceFrequency..maxReferenceFrequency read as none (0). Any other
        value is kept as it is: the engine clamps the notes, plays negative entries as unmapped keys
        and sizes of 0 or less as the linear mapping, and limits degrees to the period. */
    static std::optional<KeyboardMapping> checkedMapping (KeyboardMapping mapping);

    /** .kbm text of a mapping. A map size of 0 or less is written as 0 with no key lines (the
        linear mapping, as other readers expect it); otherwise one line per key up to the map size,
        a key beyond the mapping written as the degree it is read back as. */
    static juce::String writeKeyboardMapping (const juce::String& scaleName, const KeyboardMapping& fields);
};
