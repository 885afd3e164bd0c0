/*
 * Finds and replaces a JUCE binary XML block inside a host's saved plug-in state. findCarrier
 * first tries the state as a JUCE XML document whose child text is base64 (VST3), then as text
 * holding a quoted base64 literal (LV2). Decoding that text gives bytes in which findBlock looks
 * for the block. A Carrier keeps those decoded bytes, the block's span and a rebuild closure that
 * writes new base64 back into its place in the host state. When no carrier is found, findXml and
 * replaceXml look for the block in the host state's own bytes.
 */
#include "PluginStateBlock.h"

#include <functional>

namespace renderhost::PluginStateBlock
{
    namespace
    {
        // Where a JUCE XML block ("VC2!", 32-bit little-endian text length, text, zero byte) sits.
        struct Span
        {
            size_t offset = 0;
            size_t size = 0;
        };

        std::optional<Span> findBlock (const juce::MemoryBlock& bytes)
        {
            const auto* data = static_cast<const char*> (bytes.getData());
            const auto total = bytes.getSize();

            // Every offset is tried; the bound keeps the 4-byte tag and 4-byte length inside the
            // buffer.
            for (size_t i = 0; i + 8 <= total; ++i)
            {
                if (std::memcmp (data + i, "VC2!", 4) != 0)
                    continue;

                const auto length = (size_t) juce::ByteOrder::littleEndianInt (data + i + 4);
                // A zero length, or one running past the end, is skipped rather than ending the
                // search, so a stray "VC2!" in other bytes does not hide a later real block.
                if (length == 0 || i + 8 + length > total)
                    continue;

                // The candidate must also parse as XML from this offset to the end of the buffer.
                if (juce::AudioProcessor::getXmlFromBinary (data + i, (int) (total - i)) == nullptr)
                    continue;

                // For example, with a length of 100 at offset 10 in 120 bytes, byte 118 exists; if
                // it is zero the span is 8 + 100 + 1 = 109 bytes, otherwise 108.
                const bool hasTerminator = i + 8 + length < total && data[i + 8 + length] == 0;
                return Span { i, 8 + length + (hasTerminator ? 1 : 0) };
            }

            return std::nullopt;
        }

        juce::MemoryBlock spliced (const juce::MemoryBlock& bytes, Span span, const juce::MemoryBlock& replacement)
        {
            juce::MemoryBlock result (bytes);
            // The old block is cut out and the replacement inserted at the same offset, so the
            // bytes around it are kept even when the new block has a different size.
            result.removeSection (span.offset, span.size);
            result.insert (replacement.getData(), replacement.getSize(), span.offset);
            return result;
        }

        // A piece of base64 text (JUCE's own encoding) in the host state whose bytes hold the block.
        struct Carrier
        {
            juce::MemoryBlock decoded;
            Span block;
            // Set by the finder that located the carrier; decodeCarrier leaves it empty.
            std::function<juce::MemoryBlock (const juce::String& newBase64)> rebuild;
        };

        std::optional<Carrier> decodeCarrier (const juce::String& text)
        {
            juce::MemoryBlock decoded;
            // Text without a '.' is rejected before decoding, since JUCE's base64 form puts one
            // after the byte count.
            if (! text.containsChar ('.') || ! decoded.fromBase64Encoding (text))
                return std::nullopt;

            if (auto span = findBlock (decoded))
                return Carrier { decoded, *span, {} };

            return std::nullopt;
        }

        // VST3: an XML block "VST3PluginState" whose children hold the component and controller
        // states as base64 text.
        std::optional<Carrier> findInXmlDocument (const juce::MemoryBlock& hostState)
        {
            // Shared so that the rebuild closure keeps the parsed document alive and edits that
            // same document.
            auto document = std::shared_ptr<juce::XmlElement> (
                juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()));
            if (document == nullptr)
                return std::nullopt;

            for (auto* child : document->getChildIterator())
            {
                // The first child whose text holds a block is used.
                if (auto carrier = decodeCarrier (child->getAllSubText().trim()))
                {
                    const auto name = child->getTagName();
                    carrier->rebuild = [document, name] (const juce::String& newBase64) {
                        // The child is found again by tag name, so the first child with that name
                        // receives the new text.
                        auto* element = document->getChildByName (name);
                        element->deleteAllChildElements();
                        element->addTextElement (newBase64);

                        juce::MemoryBlock out;
                        juce::AudioProcessor::copyXmlToBinary (*document, out);
                        return out;
                    };
                    return carrier;
                }
            }

            return std::nullopt;
        }

        // LV2: a Turtle document in which the block is one quoted base64 literal.
        std::optional<Carrier> findInText (const juce::MemoryBlock& hostState)
        {
            const auto text = hostState.toString();

            // Quotes are taken in pairs: after a literal that holds no block, the search resumes
            // past its closing quote.
            for (int open = text.indexOfChar ('"'); open >= 0;)
            {
                const int close = text.indexOfChar (open + 1, '"');
                if (close < 0)
                    break;

                if (auto carrier = decodeCarrier (text.substring (open + 1, close)))
                {
                    carrier->rebuild = [text, open, close] (const juce::String& newBase64) {
                        // Everything outside the quotes, including both quote characters, is kept;
                        // only the literal's content changes.
                        const auto changed = text.substring (0, open + 1) + newBase64 + text.substring (close);
                        return juce::MemoryBlock (changed.toRawUTF8(), changed.getNumBytesAsUTF8());
                    };
                    return carrier;
                }

                open = text.indexOfChar (close + 1, '"');
            }

            return std::nullopt;
        }

        std::optional<Carrier> findCarrier (const juce::MemoryBlock& hostState)
        {
            // A Turtle document does not parse as JUCE binary XML, so LV2 states fall through to
            // the text search.
            if (auto carrier = findInXmlDocument (hostState))
                return carrier;

            return findInText (hostState);
        }

        std::unique_ptr<juce::XmlElement> xmlAt (const juce::MemoryBlock& bytes, Span span)
        {
            return juce::AudioProcessor::getXmlFromBinary (static_cast<const char*> (bytes.getData()) + span.offset,
                                                           (int) span.size);
        }
    }

    std::unique_ptr<juce::XmlElement> findXml (const juce::MemoryBlock& hostState)
    {
        if (auto carrier = findCarrier (hostState))
            return xmlAt (carrier->decoded, carrier->block);

        // A plug-in's own state handed over directly is its own carrier.
        if (auto span = findBlock (hostState))
            return xmlAt (hostState, *span);

        return nullptr;
    }

    std::optional<juce::MemoryBlock> replaceXml (const juce::MemoryBlock& hostState,
                                                 const juce::XmlElement& pluginState)
    {
        juce::MemoryBlock newBlock;
        juce::AudioProcessor::copyXmlToBinary (pluginState, newBlock);

        if (auto carrier = findCarrier (hostState))
            return carrier->rebuild (spliced (carrier->decoded, carrier->block, newBlock).toBase64Encoding());

        if (auto span = findBlock (hostState))
            return spliced (hostState, *span, newBlock);

        return std::nullopt;
    }

    std::optional<juce::MemoryBlock> findFormatBytes (const juce::MemoryBlock& hostState)
    {
        // Unlike findXml, there is no fallback to the host state's own bytes: without a carrier
        // this gives nothing.
        if (auto carrier = findCarrier (hostState))
            return carrier->decoded;

        return std::nullopt;
    }

    std::optional<juce::MemoryBlock> replaceFormatText (const juce::MemoryBlock& hostState, const juce::String& text)
    {
        // The given text replaces the carrier's base64 as it stands, with no check that it
        // decodes.
        if (auto carrier = findCarrier (hostState))
            return carrier->rebuild (text);

        return std::nullopt;
    }
}
