/*
 * Guards JSON and XML parsing with flat, non-recursive depth scans that run before JUCE's parsers.
 * It also turns raw bytes into strings only after their encoding has been checked. Utf8Text gives
 * both scans byte access and token search over a string's UTF-8, and each scan refuses the text as
 * soon as its count of open brackets or tags passes the limit. parseJsonOuterLevels rewrites
 * values that lie too deep as null and hands the result back to parseJson. The byte overloads go
 * through decodeUtf8, while decodeText chooses UTF-16 or UTF-8 by the byte-order mark.
 */
#include "Common/BoundedParser.h"

#include <cstring>
#include <string>
#include <limits>
#include <vector>

namespace
{
    // Both scans work on the UTF-8 bytes: every character that matters here is ASCII.
    struct Utf8Text
    {
        // The length comes from strlen, so the scans see the text only up to its first zero byte.
        // data points into the string's own storage and is used only while that string is in
        // scope.
        explicit Utf8Text (const juce::String& s) : data (s.toRawUTF8()), size (std::strlen (data)) {}

        bool startsWithAt (size_t pos, const char* token) const
        {
            const auto length = std::strlen (token);
            // The bounds test comes first, so memcmp never reads past the end of the text.
            return pos + length <= size && std::memcmp (data + pos, token, length) == 0;
        }

        // Position just past the next occurrence of token at or after pos, or size when absent.
        size_t skipPast (size_t pos, const char* token) const
        {
            const auto length = std::strlen (token);
            for (; pos + length <= size; ++pos)
                if (std::memcmp (data + pos, token, length) == 0)
                    return pos + length;
            // Landing at size ends the caller's loop, so an unterminated comment or tag takes up
            // the rest of the text.
            return size;
        }

        const char* data;
        size_t size;
    };

    // UTF-16 code units (after their byte-order mark) up to the first zero unit. An odd byte left
    // over, or a surrogate without its partner, is no UTF-16 text and refuses the whole.
    std::optional<juce::String> decodeUtf16 (const juce::uint8* bytes, size_t numBytes, bool bigEndian)
    {
        if (numBytes % 2 != 0)
            return std::nullopt;

        const auto numUnits = numBytes / 2;
        const auto unitAt = [bytes, bigEndian] (size_t i) -> juce::uint32 {
            const juce::uint32 first = bytes[2 * i], second = bytes[2 * i + 1];
            // Big-endian puts the high byte first: the bytes 0x00 0x41 give 0x41 big-endian and
            // 0x4100 little-endian.
            return bigEndian ? (first << 8 | second) : (second << 8 | first);
        };

        std::vector<juce::juce_wchar> codePoints;
        // The extra slot holds the terminating zero pushed at the end, which CharPointer_UTF32
        // needs to find where the text ends.
        codePoints.reserve (numUnits + 1);

        for (size_t i = 0; i < numUnits; ++i)
        {
            const auto unit = unitAt (i);

            // A zero unit ends the text even when more bytes follow, just as decodeUtf8 stops at
            // the first zero byte.
            if (unit == 0)
                break;

            // A low surrogate reached here has no high surrogate before it.
            if (unit >= 0xdc00 && unit <= 0xdfff)
                return std::nullopt;

            if (unit >= 0xd800 && unit <= 0xdbff)
            {
                // A high surrogate in the last unit reads its partner as 0, which fails the range
                // test below and refuses the text.
                const auto low = i + 1 < numUnits ? unitAt (++i) : 0u;

                if (low < 0xdc00 || low > 0xdfff)
                    return std::nullopt;

                // Example: 0xd800 followed by 0xdc01 gives 0x10000 + (0 << 10) + 1 = 0x10001.
                codePoints.push_back (static_cast<juce::juce_wchar> (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)));
            }
            else
            {
                codePoints.push_back (static_cast<juce::juce_wchar> (unit));
            }
        }

        codePoints.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (codePoints.data()));
    }
}

bool BoundedParser::jsonDepthWithin (const juce::String& text, int maxDepth)
{
    const Utf8Text t (text);
    int depth = 0;
    // Holds the character that opened the current string, or 0 outside strings.
    char quote = 0;

    // JUCE's reader takes both quote characters for strings, so both hide brackets here too.
    for (size_t i = 0; i < t.size; ++i)
    {
        const char c = t.data[i];

        if (quote != 0)
        {
            // A backslash skips the next byte, so an escaped quote does not end the string. A
            // trailing backslash moves i past size, which ends the loop.
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            // The scan refuses as soon as one opening passes the limit: with maxDepth 2, "[[["
            // fails at its third bracket without reading the rest.
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            // Bracket kinds are not paired, and the count is clamped at zero so that stray closers
            // cannot hide later nesting. With maxDepth 2, "]][[[" peaks at 3 and is refused;
            // without the clamp it would peak at 1.
            depth = juce::jmax (0, depth - 1);
        }
    }

    return true;
}

bool BoundedParser::xmlDepthWithin (const juce::String& text, int maxDepth)
{
    const Utf8Text t (text);
    int depth = 0;

    for (size_t i = 0; i < t.size;)
    {
        if (t.data[i] != '<')
        {
            ++i;
            continue;
        }

        // Comments, CDATA and processing instructions are tested before the plain "<!" case. Each
        // of them ends only at its own terminator, so tags inside them are not counted.
        if (t.startsWithAt (i, "<!--"))
        {
            // The search starts after "<!--", so the dashes of the opener cannot serve as the end.
            i = t.skipPast (i + 4, "-->");
            continue;
        }
        if (t.startsWithAt (i, "<![CDATA["))
        {
            i = t.skipPast (i + 9, "]]>");
            continue;
        }
        if (t.startsWithAt (i, "<?"))
        {
            i = t.skipPast (i + 2, "?>");
            continue;
        }
        if (t.startsWithAt (i, "<!"))
        {
            i = t.skipPast (i + 2, ">");
            continue;
        }

        if (t.startsWithAt (i, "</"))
        {
            // A closing tag lowers the depth without its name being checked, clamped at zero as in
            // the JSON scan.
            depth = juce::jmax (0, depth - 1);
            i = t.skipPast (i + 2, ">");
            continue;
        }

        // An opening tag: find its end outside quoted attribute values; "/>" closes it at once.
        char quote = 0;
        bool selfClosing = false;
        size_t j = i + 1;

        for (; j < t.size; ++j)
        {
            const char c = t.data[j];

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                // Only a slash directly before the '>' makes the tag self-closing: "<br/>" leaves
                // the depth unchanged, while "<br>" adds one. Here j - 1 is at least i, so the
                // read stays inside the text.
                selfClosing = t.data[j - 1] == '/';
                break;
            }
        }

        // A tag with no '>' still counts; j is then size, so i = size + 1 ends the scan.
        if (! selfClosing && ++depth > maxDepth)
            return false;

        i = j + 1;
    }

    return true;
}

juce::var BoundedParser::parseJson (const juce::String& text)
{
    // The scan runs first, so JUCE's recursive parser never sees text deeper than maxNestingDepth.
    if (! jsonDepthWithin (text, maxNestingDepth))
        return {};

    juce::var result;
    // A failed parse gives a void var, the same value a refused depth gives.
    return juce::JSON::parse (text, result).wasOk() ? result : juce::var();
}

juce::var BoundedParser::parseJsonOuterLevels (const juce::String& text, int keptDepth)
{
    const Utf8Text t (text);
    std::string kept;
    kept.reserve (t.size);
    // Counts only the levels written to kept; skipped values never change it.
    int depth = 0;

    // The same flat scan as the depth check; a value that opens below the kept levels is
    // skipped to its matching close (or the end) and written as null.
    const auto skipString = [&t] (size_t i) {
        const char quote = t.data[i];
        for (++i; i < t.size && t.data[i] != quote; ++i)
            if (t.data[i] == '\\')
                ++i;
        // Returns the index just past the closing quote, or size when the string never closes.
        // Escapes are skipped as in the depth scan.
        return juce::jmin (i + 1, t.size);
    };

    for (size_t i = 0; i < t.size;)
    {
        const char c = t.data[i];

        if (c == '"' || c == '\'')
        {
            const auto end = skipString (i);
            kept.append (t.data + i, end - i);
            i = end;
        }
        else if ((c == '[' || c == '{') && depth >= keptDepth)
        {
            // The first bracket raises inside to 1, so the loop stops at the matching close, with
            // bracket kinds not paired.
            int inside = 0;

            for (; i < t.size; ++i)
            {
                const char d = t.data[i];

                // The -1 makes up for the loop's ++i, which then lands just past the string.
                if (d == '"' || d == '\'')
                    i = skipString (i) - 1;
                else if (d == '[' || d == '{')
                    ++inside;
                else if ((d == ']' || d == '}') && --inside == 0)
                    break;
            }

            // Trace with keptDepth 1: {"a":[1,[2]]} keeps the outer braces, replaces the array
            // with null and gives {"a":null}.
            kept += "null";
            // i sits on the matching close, or at size when none came; jmin keeps it from passing
            // size.
            i = juce::jmin (i + 1, t.size);
        }
        else
        {
            if (c == '[' || c == '{')
                ++depth;
            else if (c == ']' || c == '}')
                depth = juce::jmax (0, depth - 1);

            kept += c;
            ++i;
        }
    }

    // The rewritten text still goes through parseJson, so its depth check and failure rules apply
    // as well.
    return parseJson (juce::String::fromUTF8 (kept.data(), static_cast<int> (kept.size())));
}

std::unique_ptr<juce::XmlElement> BoundedParser::parseXml (const juce::String& text)
{
    if (! xmlDepthWithin (text, maxNestingDepth))
        return nullptr;

    return juce::parseXML (text);
}

std::optional<juce::String> BoundedParser::decodeUtf8 (const void* data, size_t numBytes)
{
    if (data == nullptr)
        return juce::String();

    const auto* bytes = static_cast<const char*> (data);
    // strnlen stops at the first zero byte or at numBytes, whichever comes first, and the result
    // is held within int because JUCE takes int lengths.
    const auto length = static_cast<int> (juce::jmin (::strnlen (bytes, numBytes), static_cast<size_t> (std::numeric_limits<int>::max())));

    // Validation comes before any String is built from the bytes.
    if (! juce::CharPointer_UTF8::isValidString (bytes, length))
        return std::nullopt;

    return juce::String::fromUTF8 (bytes, length);
}

std::optional<juce::String> BoundedParser::decodeText (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (bytes != nullptr && numBytes >= 2)
    {
        // The UTF-16 marks are tested before the UTF-8 one, and the two mark bytes are dropped
        // before decoding.
        if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes))
            return decodeUtf16 (bytes + 2, numBytes - 2, true);

        if (juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
            return decodeUtf16 (bytes + 2, numBytes - 2, false);
    }

    if (bytes != nullptr && numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        return decodeUtf8 (bytes + 3, numBytes - 3);

    return decodeUtf8 (data, numBytes);
}

juce::var BoundedParser::parseJson (const void* data, size_t numBytes)
{
    // Raw bytes are read as UTF-8 only, without decodeText's byte-order mark handling. Invalid
    // bytes give a void var without any parse.
    const auto text = decodeUtf8 (data, numBytes);
    return text ? parseJson (*text) : juce::var();
}

std::unique_ptr<juce::XmlElement> BoundedParser::parseXml (const void* data, size_t numBytes)
{
    const auto text = decodeUtf8 (data, numBytes);
    return text ? parseXml (*text) : nullptr;
}
