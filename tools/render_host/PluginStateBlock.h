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
    }
}
