#include "ScalaFormats.h"

#include "Common/SaturatingInt.h"
#include "Tuning/TuningEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Strict UTF-8: overlong forms, surrogates and code points above U+10FFFF are refused, so
    // that Latin-1 text (which is rarely valid UTF-8 by accident) is recognised as such.
    bool isValidUtf8 (const juce::uint8* bytes, size_t size) noexcept
    {
        size_t i = 0;

        while (i < size)
        {
            const auto lead = bytes[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            int extra;
            juce::uint32 codePoint, minimum;

            if ((lead & 0xe0) == 0xc0)
            {
                extra = 1;
                codePoint = lead & 0x1fu;
                minimum = 0x80;
            }
            else if ((lead & 0xf0) == 0xe0)
            {
                extra = 2;
                codePoint = lead & 0x0fu;
                minimum = 0x800;
            }
            else if ((lead & 0xf8) == 0xf0)
            {
                extra = 3;
                codePoint = lead & 0x07u;
                minimum = 0x10000;
            }
            else return false;

            if (size - i <= (size_t) extra)
                return false;

            for (int k = 1; k <= extra; ++k)
            {
                const auto next = bytes[i + (size_t) k];

                if ((next & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (next & 0x3fu);
            }

            if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;

            i += (size_t) extra + 1;
        }

        return true;
    }

    // Lines split at CR LF, LF or CR; a line end at the very end opens no further line.
    juce::StringArray splitLines (const juce::String& text)
    {
        juce::StringArray lines;
        auto p = text.getCharPointer();
        auto lineStart = p;

        while (! p.isEmpty())
        {
            const auto c = *p;

            if (c == '\r' || c == '\n')
            {
                lines.add (juce::String (lineStart, p));
                ++p;

                if (c == '\r' && *p == '\n')
                    ++p;

                lineStart = p;
            }
            else
            {
                ++p;
            }
        }

        if (! lineStart.isEmpty())
            lines.add (juce::String (lineStart));

        return lines;
    }

    bool isComment (const juce::String& line)
    {
        return line.startsWithChar ('!');
    }

    // The value of a data line: its first whitespace-separated token.
    juce::String firstToken (const juce::String& trimmedLine)
    {
        auto p = trimmedLine.getCharPointer();
        const auto start = p;

        while (! p.isEmpty() && ! juce::CharacterFunctions::isWhitespace (*p))
            ++p;

        return juce::String (start, p);
    }

    // The value of a pitch line: its first token, which ends at white space or at a '!' that
    // starts a comment.
    juce::String pitchToken (const juce::String& trimmedLine)
    {
        return firstToken (trimmedLine).upToFirstOccurrenceOf ("!", false, false);
    }

    bool isDigits (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789");
    }

    // Cents are written with a point ("701.955", "-50.", ".5"); a leading sign is allowed.
    bool isCentsText (const juce::String& token)
    {
        const auto unsignedPart = token.startsWithChar ('-') || token.startsWithChar ('+') ? token.substring (1) : token;
        const auto whole = unsignedPart.upToFirstOccurrenceOf (".", false, false);
        const auto fraction = unsignedPart.fromFirstOccurrenceOf (".", false, false);

        return unsignedPart.containsChar ('.') && (whole.isNotEmpty() || fraction.isNotEmpty())
            && (whole.isEmpty() || isDigits (whole)) && (fraction.isEmpty() || isDigits (fraction));
    }

    // One pitch of a .scl file in cents, or why the token is none: "a/b" is a ratio of whole
    // numbers, a number with a point is cents, a bare whole number is a ratio over 1.
    std::optional<double> pitchInCents (const juce::String& token, juce::String& why)
    {
        double cents;

        if (isCentsText (token))
        {
            cents = token.getDoubleValue();
        }
        else
        {
            const auto numerator = token.upToFirstOccurrenceOf ("/", false, false);
            const auto denominator = token.containsChar ('/') ? token.fromFirstOccurrenceOf ("/", false, false) : juce::String ("1");

            if (! isDigits (numerator) || ! isDigits (denominator))
            {
                why = "is no pitch";
                return std::nullopt;
            }

            const auto ratio = numerator.getDoubleValue() / denominator.getDoubleValue();

            if (! (ratio > 0.0 && std::isfinite (ratio)))
            {
                why = "is no ratio above zero";
                return std::nullopt;
            }

            cents = 1200.0 * std::log2 (ratio);
        }

        if (! (std::abs (cents) <= ScalaFormats::maxPitchCents))
        {
            why = "lies beyond the " + juce::String (ScalaFormats::maxPitchCents / 1200.0, 0) + " octaves a pitch may span";
            return std::nullopt;
        }

        return cents;
    }

    // Sets the reason for a refusal, when one is wanted, and refuses.
    template <typename Read = ScalaScale>
    std::optional<Read> refused (juce::String* failure, const juce::String& why)
    {
        if (failure != nullptr)
            *failure = why;

        return std::nullopt;
    }

    // A name on one line of its own: a line break inside it would end the line early.
    juce::String asOneLine (const juce::String& text)
    {
        return text.replaceCharacters ("\r\n", "  ");
    }

    juce::String sixDecimals (double value)
    {
        return juce::String (value, 6);
    }

    // Keys in one repetition of a mapping; a map size of 0 or less (linear) still keeps 12 entries.
    int keysOf (int mapSize) noexcept
    {
        return mapSize > 0 ? mapSize : 12;
    }
}

juce::String ScalaFormats::decodeText (const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const juce::uint8*> (data);

    if (bytes == nullptr || numBytes == 0)
        return {};

    if (numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        numBytes -= 3;
    }

    // A zero byte would end the text where it stands, and a scale cut there is another scale: it
    // becomes U+FFFD, which no value reads as part of a number, so its line is refused instead.
    constexpr juce::juce_wchar replacement = 0xfffd;

    if (isValidUtf8 (bytes, numBytes))
    {
        if (std::find (bytes, bytes + numBytes, 0) == bytes + numBytes)
            return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) numBytes);

        std::string withoutZeros;
        for (size_t i = 0; i < numBytes; ++i)
            withoutZeros += bytes[i] == 0 ? std::string ("\xef\xbf\xbd") : std::string (1, (char) bytes[i]);

        return juce::String::fromUTF8 (withoutZeros.data(), (int) withoutZeros.size());
    }

    // Latin-1 maps every byte to the code point of the same value.
    std::vector<juce::juce_wchar> codePoints (bytes, bytes + numBytes);
    std::replace (codePoints.begin(), codePoints.end(), (juce::juce_wchar) 0, replacement);
    codePoints.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (codePoints.data()));
}

std::optional<ScalaScale> ScalaFormats::readScale (const juce::String& text, juce::String* failure)
{
    ScalaScale scale;
    scale.intervals = { 0.0 };

    bool haveDescription = false, haveCount = false;
    juce::int64 count = 0;
    int lineNumber = 0;

    for (const auto& rawLine : splitLines (text))
    {
        ++lineNumber;
        const auto line = rawLine.trim();

        // The description may be empty: it is simply the first line that is not a comment. It
        // may also begin with '!' when indented, as the writer writes such a name.
        if (! haveDescription)
        {
            if (isComment (rawLine))
                continue;

            scale.description = line;
            haveDescription = true;
            continue;
        }

        if (isComment (line) || line.isEmpty())
            continue;

        const auto where = "line " + juce::String (lineNumber) + " (\"" + line.substring (0, 40) + "\") ";

        if (! haveCount)
        {
            // A count that is no count would leave the lines that are pitches to guesswork.
            const auto token = firstToken (line);

            if (! isDigits (token))
                return refused (failure, where + "is no number of pitches");

            count = token.length() > 9 ? TuningEngine::maxScaleDegrees + 1 : token.getLargeIntValue();

            if (! TuningEngine::isUsableDegreeCount ((size_t) count))
                return refused (failure, "it announces more than the " + juce::String (TuningEngine::maxScaleDegrees) + " pitches a scale may have");

            haveCount = true;
            continue;
        }

        // Each of the counted lines is a pitch, or the file is no scale: a pitch dropped or a
        // line skipped would install another scale than the file's.
        if ((juce::int64) scale.intervals.size() > count)
            break;

        juce::String why;
        const auto cents = pitchInCents (pitchToken (line), why);

        if (! cents)
            return refused (failure, where + why);

        scale.intervals.push_back (*cents);
    }

    if (! haveCount)
        return refused (failure, "it holds no count of pitches");

    const auto given = (juce::int64) scale.intervals.size() - 1;

    if (given < count)
        return refused (failure, "it announces " + juce::String (count) + " pitches but holds " + juce::String (given));

    if (count == 0)
        return refused (failure, "it holds no pitch");

    return scale;
}

juce::String ScalaFormats::writeScale (const juce::String& scaleName, const std::vector<double>& intervals)
{
    const auto name = asOneLine (scaleName);
    const int degrees = intervals.empty() ? 0 : (int) intervals.size() - 1;

    // A name that begins with '!' is indented, or its line would read as a comment.
    const auto description = isComment (name) ? " " + name : name;

    juce::String out;
    out << "! " << name << ".scl\r\n";
    out << "!\r\n";
    out << description << "\r\n";
    out << degrees << "\r\n";

    for (size_t i = 1; i < intervals.size(); ++i)
        out << sixDecimals (intervals[i]) << "\r\n";

    return out;
}

std::optional<KeyboardMapping> ScalaFormats::readKeyboardMapping (const juce::String& text, juce::String* failure)
{
    juce::StringArray data;

    for (const auto& rawLine : splitLines (text))
    {
        const auto line = rawLine.trim();

        if (line.isNotEmpty() && ! isComment (line))
            data.add (firstToken (line));
    }

    if (data.size() < 7)
        return refused<KeyboardMapping> (failure, "it holds only " + juce::String (data.size()) + " of the 7 header lines a mapping needs");

    KeyboardMapping m;
    m.mapSize = SaturatingInt::fromText (data[0]);
    m.firstNote = SaturatingInt::fromText (data[1]);
    m.lastNote = SaturatingInt::fromText (data[2]);
    m.middleNote = SaturatingInt::fromText (data[3]);
    m.referenceNote = SaturatingInt::fromText (data[4]);

    m.referenceFrequency = data[5].getDoubleValue();
    m.formalOctave = SaturatingInt::fromText (data[6]);

    // Bounded by the lines present: an oversized map size is refused below, before any filling up.
    const int wanted = keysOf (m.mapSize);

    for (int i = 7; i < data.size() && (int) m.mapping.size() < wanted; ++i)
        m.mapping.push_back (data[i].equalsIgnoreCase ("x") ? -1 : SaturatingInt::fromText (data[i]));

    if (auto checked = checkedMapping (std::move (m)))
        return checked;

    return refused<KeyboardMapping> (failure, "it maps more than the " + juce::String (maxMapSize) + " keys of a keyboard");
}

std::optional<KeyboardMapping> ScalaFormats::checkedMapping (KeyboardMapping m)
{
    // Without a bound a mapping could make the engine hold any number of keys; a keyboard has 128.
    if (m.mapSize > maxMapSize || (int) m.mapping.size() > maxMapSize)
        return std::nullopt;

    for (int key = (int) m.mapping.size(); key < keysOf (m.mapSize); ++key)
        m.mapping.push_back (key);

    const auto hz = m.referenceFrequency;
    if (! (std::isfinite (hz) && hz >= minReferenceFrequency && hz <= maxReferenceFrequency))
        m.referenceFrequency = 0.0;

    return m;
}

juce::String ScalaFormats::writeKeyboardMapping (const juce::String& scaleName, const KeyboardMapping& fields)
{
    const int mapSize = std::max (0, fields.mapSize); // every linear mapping in the form readers expect

    juce::String out;
    out << "! Keyboard mapping for " << asOneLine (scaleName) << "\r\n";
    out << "! Generated by scala-tuning-engine module\r\n";
    out << mapSize << "\r\n";
    out << fields.firstNote << "\r\n";
    out << fields.lastNote << "\r\n";
    out << fields.middleNote << "\r\n";
    out << fields.referenceNote << "\r\n";
    out << sixDecimals (fields.referenceFrequency) << "\r\n";
    out << fields.formalOctave << "\r\n";

    for (int key = 0; key < std::min (mapSize, maxMapSize); ++key)
    {
        const int degree = key < (int) fields.mapping.size() ? fields.mapping[(size_t) key] : key;

        if (degree < 0)
            out << "x\r\n";
        else
            out << degree << "\r\n";
    }

    return out;
}
