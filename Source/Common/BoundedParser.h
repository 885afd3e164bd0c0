#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    JSON and XML parsing for text that comes from outside: preset files, the host's saved state and
    the page's messages.

    JUCE's parsers descend recursively, one stack frame per nesting level, so a few hundred
    kilobytes of "[[[[" or "<a><a><a>" would overflow the stack. Both parsers first measure
    the nesting depth with a flat scan and refuse anything deeper than maxNestingDepth, which is
    far above anything this plug-in writes (three levels of JSON, two of XML).

    Raw bytes must be valid UTF-8 before they become a juce::String: JUCE steps through a string
    by the length its lead bytes announce, so a stray 0xff before the end walks past it.
*/
struct BoundedParser
{
    static constexpr int maxNestingDepth = 32;

    /** The parsed value, or a void var when the text is not JSON or nests too deeply. */
    static juce::var parseJson (const juce::String& text);

    /** The outer levels of a JSON text, down to keptDepth: every array or object that would lie
        deeper reads as null. Lets a message that nests too deeply still say what it is (a call
        and its id, say), to be answered rather than dropped. Void when even that is no JSON. */
    static juce::var parseJsonOuterLevels (const juce::String& text, int keptDepth);

    /** The document's root element, or nullptr when the text is not XML or nests too deeply. */
    static std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);

    /** The same for raw bytes (up to the first zero byte), which must be valid UTF-8. */
    static juce::var parseJson (const void* data, size_t numBytes);
    static std::unique_ptr<juce::XmlElement> parseXml (const void* data, size_t numBytes);

    /** The bytes up to the first zero byte as text, or nullopt when they are not valid UTF-8. */
    static std::optional<juce::String> decodeUtf8 (const void* data, size_t numBytes);

    /** The bytes as text, read as JUCE reads a text file: a UTF-8 byte-order mark is dropped, and
        after a UTF-16 one (either byte order) the rest is UTF-16; anything else is UTF-8. Up to the
        first zero character; nullopt when the bytes are not valid text in their encoding. */
    static std::optional<juce::String> decodeText (const void* data, size_t numBytes);

    /** The flat scans themselves, exposed for tests: true when no point of the text lies deeper
        than maxDepth. They may overestimate the depth of malformed text, never underestimate it. */
    static bool jsonDepthWithin (const juce::String& text, int maxDepth);
    static bool xmlDepthWithin (const juce::String& text, int maxDepth);
};
