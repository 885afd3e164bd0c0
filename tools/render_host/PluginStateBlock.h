#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace renderhost
{
    /** The plug-in's own state inside the state a host keeps.

        A JUCE plug-in that saves XML hands its host a block in JUCE's XML block format ("VC2!",
        length, text). The VST3 host keeps the component's state base64-encoded inside an XML
        document of its own; the LV2 host keeps a Turtle document in which JUCE's LV2 client stored
        the block as a base64 text property. These functions find that block, so a test or a user
        can see what the plug-in itself saved, and put a changed one back in its place.
    */
    namespace PluginStateBlock
    {
        /** The plug-in's own XML state, or nullptr when the host state holds none. */
        std::unique_ptr<juce::XmlElement> findXml (const juce::MemoryBlock& hostState);

        /** The host state with the plug-in's own XML state replaced, or nothing when the host state
            holds no such block. */
        std::optional<juce::MemoryBlock> replaceXml (const juce::MemoryBlock& hostState,
                                                     const juce::XmlElement& pluginState);

        /** The bytes that the plug-in's format client itself handed the host, decoded from the
            host state's base64 text: the VST3 component's chunk (the block and JUCE's private
            section) or the block that the LV2 StateString carries. Nothing when there is none. */
        std::optional<juce::MemoryBlock> findFormatBytes (const juce::MemoryBlock& hostState);

        /** The host state with that base64 text replaced by any other text, as a damaged project
            or preset would hold it; nothing when the host state holds no such text. */
        std::optional<juce::MemoryBlock> replaceFormatText (const juce::MemoryBlock& hostState,
                                                            const juce::String& text);
    }
}
