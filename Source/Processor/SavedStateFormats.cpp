/*
 * Checks and unpacks the saved-state formats the plug-in is handed, before anything is restored.
 * Each function returns nullopt or nullptr at the first check that fails and leaves the reason in
 * why. unwrapBlock strips a binary header from a zero-terminated text, and readDocument builds on
 * it: it decodes UTF-8, bounds the nesting, parses the XML and matches the root tag.
 * decodeStateString checks a count-dot-base64 string in full before JUCE decodes it. splitChunk
 * separates a VST3 chunk's state from the private tree at its end, runs readDocument on the state
 * and accepts only the trees JUCE itself writes.
 */
#include "Processor/SavedStateFormats.h"

#include "Common/BoundedParser.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <limits>

namespace SavedStateFormats
{
    namespace
    {
        constexpr juce::uint32 blockMagic = 0x21324356; // "VC2!" read little-endian
        constexpr size_t blockHeaderSize = 8;

        // MemoryBlock::toBase64Encoding's alphabet, which is not RFC 4648's.
        constexpr const char* base64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

        constexpr const char* privateSectionName = "JUCEPrivateData";
        constexpr size_t privateSectionNameSize = 15;

        // Bytes from outside, shown as they are where they are printable ASCII.
        juce::String quoted (const char* data, size_t size)
        {
            juce::String shown ("\"");
            // At most the first 40 bytes are shown. A space, a control byte or any byte at or
            // above 0x7f (negative when char is signed) becomes '?', and longer input ends with an
            // ellipsis inside the quotes.
            for (size_t i = 0; i < juce::jmin (size, (size_t) 40); ++i)
                shown << (data[i] > 0x20 && data[i] < 0x7f ? juce::String::charToString (data[i]) : juce::String ("?"));
            return shown + (size > 40 ? "...\"" : "\"");
        }

        juce::String describeCharacter (char c)
        {
            const auto byte = static_cast<unsigned char> (c);
            if (byte > 0x20 && byte < 0x7f)
                return "'" + juce::String::charToString (static_cast<juce::juce_wchar> (byte)) + "'";

            // Anything else is given in hex padded to two digits, so a tab (byte 9) reads "the
            // byte 0x09".
            return "the byte 0x" + juce::String::toHexString (static_cast<int> (byte)).paddedLeft ('0', 2);
        }

        // The two private trees JUCE's VST3 client writes for a plug-in without a bypass parameter
        // of its own: the host's bypass, off or on.
        const std::array<juce::MemoryBlock, 2>& privateTreesJuceWrites()
        {
            // Built once, on the first call, and the language makes this static's initialisation
            // happen once even across threads. Index 0 holds the tree with Bypass false and index
            // 1 the tree with it true, each written in ValueTree's stream format so that a
            // byte-for-byte compare can recognise them.
            static const auto trees = [] {
                std::array<juce::MemoryBlock, 2> written;
                for (size_t bypassed = 0; bypassed < written.size(); ++bypassed)
                {
                    juce::ValueTree tree (privateSectionName);
                    tree.setProperty ("Bypass", juce::var (bypassed == 1), nullptr);
                    juce::MemoryOutputStream out (written[bypassed], false);
                    tree.writeToStream (out);
                }
                return written;
            }();
            return trees;
        }
    }

    std::optional<Bytes> unwrapBlock (const void* data, size_t size, juce::String& why)
    {
        const auto* bytes = static_cast<const char*> (data);

        if (bytes == nullptr || size == 0)
        {
            why = "it is empty";
            return std::nullopt;
        }

        // A block needs its eight header bytes and at least one more for the terminating zero, so
        // eight bytes or fewer cannot hold any text.
        if (size <= blockHeaderSize)
        {
            why = "it is only " + juce::String (size) + " bytes long";
            return std::nullopt;
        }

        if (juce::ByteOrder::littleEndianInt (bytes) != blockMagic)
        {
            why = "it does not begin with \"VC2!\"";
            return std::nullopt;
        }

        // The header is four magic bytes, then the text length as a little-endian 32-bit value.
        const auto textSize = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
        const auto present = size - blockHeaderSize;

        if (textSize == 0 || textSize > static_cast<size_t> (std::numeric_limits<int>::max()))
        {
            why = "its length field reads " + juce::String (static_cast<int> (textSize));
            return std::nullopt;
        }

        // The text and its zero must fill the rest exactly. With size 14, six bytes follow the
        // header, so only a length of 5 passes both this check and the next.
        if (textSize + 1 > present)
        {
            why = "it is cut short: its text of " + juce::String (textSize) + " bytes and a zero byte should follow its header, but "
                + juce::String (present) + " bytes do";
            return std::nullopt;
        }

        if (textSize + 1 < present)
        {
            why = "it holds " + juce::String (present - textSize - 1) + " bytes after its text";
            return std::nullopt;
        }

        if (bytes[blockHeaderSize + textSize] != 0)
        {
            why = "its text does not end with a zero byte";
            return std::nullopt;
        }

        // The returned bytes point into the caller's data and leave out the zero.
        return Bytes { bytes + blockHeaderSize, textSize };
    }

    std::unique_ptr<juce::XmlElement> readDocument (const void* data, size_t size, juce::String& why)
    {
        const auto text = unwrapBlock (data, size, why);
        if (! text)
            return nullptr;

        const auto decoded = BoundedParser::decodeUtf8 (text->data, text->size);
        if (! decoded)
        {
            why = "its text is not UTF-8";
            return nullptr;
        }

        // The depth is checked on the text before the parser runs, so a deeply nested document is
        // refused without being parsed.
        if (! BoundedParser::xmlDepthWithin (*decoded, BoundedParser::maxNestingDepth))
        {
            why = "its XML nests deeper than " + juce::String (BoundedParser::maxNestingDepth) + " levels";
            return nullptr;
        }

        auto xml = BoundedParser::parseXml (*decoded);
        if (xml == nullptr)
        {
            why = "its text is not XML";
            return nullptr;
        }

        // The tag matches regardless of case; in the message the refused tag is cut to 40
        // characters.
        if (! xml->getTagName().equalsIgnoreCase (documentTag))
        {
            why = "its root element is <" + xml->getTagName().substring (0, 40) + ">, not <" + documentTag + ">";
            return nullptr;
        }

        return xml;
    }

    std::optional<juce::MemoryBlock> decodeStateString (const void* data, size_t size, juce::String& why)
    {
        const auto* text = static_cast<const char*> (data);
        // strnlen stops at the first zero or at size, whichever comes first, so nothing past
        // either is read.
        const auto length = text != nullptr ? ::strnlen (text, size) : 0;

        if (length == 0)
        {
            why = "its StateString is empty";
            return std::nullopt;
        }

        const auto* dot = static_cast<const char*> (std::memchr (text, '.', length));
        if (dot == nullptr)
        {
            why = "its StateString has no byte count";
            return std::nullopt;
        }

        const auto countSize = static_cast<size_t> (dot - text);
        const auto* characters = dot + 1;
        const auto numCharacters = length - countSize - 1;

        // Read with a ceiling, so a count of any length stays a number that can be compared.
        constexpr juce::uint64 countCeiling = juce::uint64 (1) << 60;
        juce::uint64 count = 0;
        const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

        // The ceiling is 2^60, so count * 10 + 9 stays below 2^64 and cannot wrap. Non-digits may
        // feed odd values in here, but the check below refuses them before the count is used.
        for (size_t i = 0; i < countSize; ++i)
            count = juce::jmin (countCeiling, count * 10 + static_cast<juce::uint64> (text[i] - '0'));

        if (countSize == 0 || ! std::all_of (text, dot, isDigit))
        {
            why = "its StateString's byte count " + quoted (text, countSize) + " is not a count of bytes";
            return std::nullopt;
        }

        for (size_t i = 0; i < numCharacters; ++i)
        {
            // Given a zero, strchr would find the alphabet's own terminator and return non-null,
            // so a zero is refused first.
            if (characters[i] == 0 || std::strchr (base64Alphabet, characters[i]) == nullptr)
            {
                why = "its StateString holds " + describeCharacter (characters[i]) + ", which is not base64";
                return std::nullopt;
            }
        }

        // Six bits a character: the count must be what toBase64Encoding writes for it.
        if ((count * 8 + 5) / 6 != numCharacters || count > static_cast<juce::uint64> (std::numeric_limits<int>::max()))
        {
            // Reached when the counts disagree, or when the count is past int's range. For
            // example, 3 bytes need (24 + 5) / 6 = 4 characters and 1 byte needs 2. The message
            // shows how many bytes the characters would hold at six bits each.
            why = "its StateString says " + juce::String (text, countSize) + " bytes but holds " + juce::String (numCharacters * 6 / 8);
            return std::nullopt;
        }

        // Checked above: JUCE's decoder now only does what it is good at.
        juce::MemoryBlock block;
        // The whole string is handed on, count and dot included, which is the form
        // fromBase64Encoding reads.
        block.fromBase64Encoding (juce::String (text, length));
        return block;
    }

    std::optional<Chunk> splitChunk (const void* data, size_t size, juce::String& why)
    {
        const auto* bytes = static_cast<const char*> (data);
        constexpr auto trailerSize = sizeof (juce::uint64) + privateSectionNameSize;

        // If the private section's name is not at the very end, or there are too few bytes for the
        // trailer, the whole data is taken as state with an empty tree; null data gives an empty
        // state.
        if (bytes == nullptr || size < trailerSize
            || std::memcmp (bytes + size - privateSectionNameSize, privateSectionName, privateSectionNameSize) != 0)
            return Chunk { Bytes { bytes, bytes != nullptr ? size : 0 }, {} };

        // Before the trailer: eight zero bytes that older plug-ins took for the end of their
        // state, then the private tree.
        const auto treeSize = juce::ByteOrder::littleEndianInt64 (bytes + size - trailerSize);
        const auto room = size - trailerSize;

        // The chunk is laid out as state, eight zero bytes, tree, the tree's size as a 64-bit
        // value, and the 15-byte name. With size 100 and a tree of 20, room is 77, the tree starts
        // at 57, and the state is 49 bytes with its zeros at 49 to 56. A tree larger than room, or
        // one leaving fewer than eight bytes before it, is refused.
        if (treeSize > room || room - treeSize < sizeof (juce::uint64))
        {
            why = "its VST3 chunk's private section says " + juce::String (treeSize) + " bytes, more than the chunk holds";
            return std::nullopt;
        }

        const auto treeStart = room - treeSize;
        const auto stateSize = treeStart - sizeof (juce::uint64);

        if (juce::ByteOrder::littleEndianInt64 (bytes + stateSize) != 0)
        {
            why = "its VST3 chunk's private section does not begin where its size says";
            return std::nullopt;
        }

        // The client restores the host's bypass before the document: one that the processor
        // would refuse must not get that far.
        if (readDocument (bytes, stateSize, why) == nullptr)
            return std::nullopt;

        const Bytes tree { bytes + treeStart, treeSize };
        const auto& known = privateTreesJuceWrites();

        // An empty tree is accepted; any other must equal one of the two JUCE trees byte for byte.
        if (treeSize != 0
            && std::none_of (known.begin(), known.end(), [&] (const juce::MemoryBlock& written) {
                   return written.matches (tree.data, tree.size);
               }))
        {
            why = "its VST3 chunk's private section is not one JUCE writes";
            return std::nullopt;
        }

        return Chunk { Bytes { bytes, stateSize }, tree };
    }

    void reportRefused (const juce::String& why)
    {
        // The stream is flushed so the line is written out before the function returns.
        std::cerr << "[Tollvane] The saved state was not restored (" << why.toRawUTF8() << ").\n"
                  << std::flush;
    }
}
