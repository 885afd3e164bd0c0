#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

/**
    The plug-in's saved state in the three forms it travels in, each read whole before anything is
    restored from it. A host keeps whatever it is given, and a damaged project or preset must cost
    the user that state, never the host: JUCE's own readers take the lengths written in these forms
    on trust (a negative byte count before a StateString's dot throws std::bad_alloc through the
    host), so the plug-in's format clients hand every form to these functions first.

    Each function answers the part it found, or nothing and why (one phrase, to follow "the saved
    state was not restored"), leaving the caller to change nothing.
*/
namespace SavedStateFormats
{
    struct Bytes
    {
        const char* data = nullptr;
        size_t size = 0;
    };

    /** The processor's block, as AudioProcessor::copyXmlToBinary writes it: "VC2!", the text's
        length as an unsigned 32-bit little-endian number, the text and a zero byte. Answers the
        text. The length must match the block exactly: a block cut short, or one with bytes after
        its zero byte, is damaged. */
    std::optional<Bytes> unwrapBlock (const void* data, size_t size, juce::String& why);

    /** The root element of the plug-in's document, which is the type of its parameter state. */
    inline constexpr const char* documentTag = "Parameters";

    /** The document in a block: UTF-8 text, XML within BoundedParser's nesting depth, whose root
        is documentTag (in any case). A stranger's document is refused too: it would install its
        tuning and preset name under this instance's parameters. */
    std::unique_ptr<juce::XmlElement> readDocument (const void* data, size_t size, juce::String& why);

    /** The LV2 client's StateString property (an atom:String, read up to its first zero byte):
        the block in MemoryBlock::toBase64Encoding's text, "<byte count>.<characters>". Answers
        the decoded block. The count must be a plain decimal number that the characters hold
        exactly, and every character one of JUCE's 64. */
    std::optional<juce::MemoryBlock> decodeStateString (const void* data, size_t size, juce::String& why);

    /** The VST3 client's component chunk: the block, then JUCE's private section (eight zero
        bytes, its value tree, the tree's size as a 64-bit little-endian number and
        "JUCEPrivateData"). A chunk without the section's name at its end is all block, as older
        versions of JUCE wrote it. The section's tree must be one JUCE writes, which holds the
        host's bypass: JUCE's reader of value trees allocates whatever counts it reads. As the
        client restores the section first, a chunk with one must also hold a document that
        readDocument takes. */
    struct Chunk
    {
        Bytes state;
        Bytes privateData; // empty when the chunk has no private section
    };
    std::optional<Chunk> splitChunk (const void* data, size_t size, juce::String& why);

    /** Says on stderr that a saved state was refused, and why, in one line. */
    void reportRefused (const juce::String& why);
}
