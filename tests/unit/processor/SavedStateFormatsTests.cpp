/*
 * Tests for SavedStateFormats, which builds JUCE-style saved state by hand and feeds it to
 * decodeStateString and splitChunk. Well-formed input must come back as the exact bytes it was
 * made from. Damaged input must be refused, and the reason written into why must name the fault.
 * The helpers make each layer of a VST3 component chunk: the processor's binary XML block, the
 * bypass tree, and the chunk that joins them with a size field and a marker.
 */
#include "Processor/SavedStateFormats.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
    // An empty <Parameters> element in JUCE's binary XML form; the chunk tests expect splitChunk
    // to hand it back as the state part.
    juce::MemoryBlock processorBlock()
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Parameters"), block);
        return block;
    }

    // A JUCEPrivateData tree holding only a Bypass property, serialised with writeToStream; these
    // bytes are the private section of a chunk.
    juce::MemoryBlock bypassTree (bool bypassed)
    {
        juce::ValueTree tree ("JUCEPrivateData");
        tree.setProperty ("Bypass", bypassed, nullptr);
        juce::MemoryBlock bytes;
        juce::MemoryOutputStream out (bytes, false);
        tree.writeToStream (out);
        return bytes;
    }

    // A component chunk as JUCE's VST3 client writes it; sizeField overrides the section's size.
    juce::MemoryBlock chunk (const juce::MemoryBlock& state, const juce::MemoryBlock& tree,
                             std::optional<juce::int64> sizeField = {})
    {
        // The layout is the state bytes, eight zero bytes, the tree, the tree's size as a 64-bit
        // integer, then the marker text. The stream appends to the copy of the state, so the
        // section follows the block.
        juce::MemoryBlock bytes (state);
        juce::MemoryOutputStream out (bytes, true);
        out.writeInt64 (0);
        out.write (tree.getData(), tree.getSize());
        out.writeInt64 (sizeField.value_or ((juce::int64) tree.getSize()));
        out << "JUCEPrivateData";
        // Flushing makes the block's size match what was written before the copy is returned.
        out.flush();
        return bytes;
    }

    // Keeps only the first size bytes, so a block can be cut off mid-document.
    juce::MemoryBlock cut (const juce::MemoryBlock& bytes, size_t size) { return juce::MemoryBlock (bytes.getData(), size); }

    std::optional<juce::MemoryBlock> decode (const juce::String& text, juce::String& why)
    {
        // The length passed counts the terminating null as well as the UTF-8 bytes.
        return SavedStateFormats::decodeStateString (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, why);
    }
}

TEST (SavedStateFormats, AStateStringDecodesToTheBlockItWasMadeFrom)
{
    const auto block = processorBlock();
    juce::String why;
    // The encoded text takes the form "count.characters", as the damaged cases below show.
    const auto decoded = decode (block.toBase64Encoding(), why);

    ASSERT_TRUE (decoded.has_value()) << why;
    EXPECT_EQ (*decoded, block);
    EXPECT_TRUE (why.isEmpty());
}

TEST (SavedStateFormats, ADamagedStateStringIsRefusedAndSaysWhy)
{
    const auto text = processorBlock().toBase64Encoding();
    // The base64 characters after the first dot, later paired with a byte count that does not
    // match them.
    const auto characters = text.fromFirstOccurrenceOf (".", false, false);

    // clang-format off
    const struct { juce::String text; const char* why; } cases[] = {
        { "-5.AAAA",                           "byte count \"-5\" is not a count of bytes" },
        { "3000000000.A",                      "says 3000000000 bytes but holds 0" },
        { "4294967295.A",                      "says 4294967295 bytes but holds 0" },
        { "99999999999999999999.AAAA",         "says 99999999999999999999 bytes but holds 3" },
        { "1000." + characters,                "says 1000 bytes" },
        { "3." + characters,                   "says 3 bytes" },
        { text.substring (0, text.length() / 2), "bytes but holds" },
        { text.replaceSection (text.length() - 3, 1, "!"), "holds '!', which is not base64" },
        { text.replaceSection (text.length() - 3, 1, " "), "holds the byte 0x20, which is not base64" },
        { "",                                  "is empty" },
        { "AAAA",                              "has no byte count" },
        { ".AAAA",                             "byte count \"\" is not a count" },
        { "2 .AAA",                            "byte count \"2?\" is not a count" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        juce::String why;
        EXPECT_FALSE (decode (c.text, why).has_value()) << c.text;
        // Every refusal must begin the same way, whichever check failed.
        EXPECT_TRUE (why.startsWith ("its StateString")) << c.text << ": " << why;
        EXPECT_TRUE (why.contains (c.why)) << c.text << ": " << why;
    }
}

TEST (SavedStateFormats, AChunkSplitsIntoTheBlockAndTheBypassSection)
{
    const auto block = processorBlock();

    for (const bool bypassed : { false, true })
    {
        // Each bypass value gives a different tree, and both must split back into exactly the
        // pieces the chunk was built from.
        const auto bytes = chunk (block, bypassTree (bypassed));
        juce::String why;
        const auto parts = SavedStateFormats::splitChunk (bytes.getData(), bytes.getSize(), why);

        ASSERT_TRUE (parts.has_value()) << why;
        EXPECT_TRUE (block.matches (parts->state.data, parts->state.size));
        EXPECT_TRUE (bypassTree (bypassed).matches (parts->privateData.data, parts->privateData.size));
    }

    // As older versions of JUCE wrote it: the block alone, left for the processor to read.
    juce::String why;
    // With no section at all, the whole input is returned as the state, and the private part is
    // empty.
    const auto parts = SavedStateFormats::splitChunk (block.getData(), block.getSize(), why);
    ASSERT_TRUE (parts.has_value()) << why;
    EXPECT_TRUE (block.matches (parts->state.data, parts->state.size));
    EXPECT_EQ (parts->privateData.size, 0u);
}

TEST (SavedStateFormats, ADamagedChunkIsRefusedAndSaysWhy)
{
    const auto block = processorBlock();
    const auto tree = bypassTree (true);
    const auto whole = chunk (block, tree);

    // A tree whose child count JUCE's reader would allocate for: 0x7fffffff children.
    juce::MemoryBlock greedy;
    {
        juce::MemoryOutputStream out (greedy, false);
        out.writeString ("JUCEPrivateData");
        out.writeCompressedInt (0);
        out.writeCompressedInt (0x7fffffff);
    }

    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Foo"), foreign);

    auto notZero = whole;
    // Sets the first of the eight zero bytes that follow the block, so the section no longer
    // starts where its size points.
    static_cast<char*> (notZero.getData())[block.getSize()] = 1;

    // clang-format off
    const struct { const char* label; juce::MemoryBlock bytes; const char* why; } cases[] = {
        { "section size past the start",  chunk (block, tree, 1 << 20),                "section says 1048576 bytes" },
        { "section size negative",        chunk (block, tree, -1),                     "section says 18446744073709551615 bytes" },
        { "section size too small",       chunk (block, tree, 2),                      "does not begin where its size says" },
        { "no zeros before the section",  notZero,                                     "does not begin where its size says" },
        { "a tree JUCE never writes",     chunk (block, greedy),                       "not one JUCE writes" },
        { "block cut short",              chunk (cut (block, block.getSize() / 2), tree), "cut short" },
        { "no block before the section",  chunk ({}, tree),                            "it is empty" },
        { "a stranger's document",        chunk (foreign, tree),                       "its root element is <Foo>, not <Parameters>" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        juce::String why;
        // Each case must be refused, and its reason must contain the expected phrase.
        EXPECT_FALSE (SavedStateFormats::splitChunk (c.bytes.getData(), c.bytes.getSize(), why).has_value()) << c.label;
        EXPECT_TRUE (why.contains (c.why)) << c.label << ": " << why;
    }
}
