// Feeds arbitrary bytes to the plug-in as a host restoring a damaged or hostile project would, in
// each of the forms the plug-in's formats hand over: as the VST3 client's component chunk (which
// a bare processor block also is) and as the LV2 client's StateString text, each read by the same
// functions the clients call. Then saves and restores the result once more.
#include "FuzzSupport.h"

#include "Processor/SavedStateFormats.h"

namespace
{
    void restore (tollvane::fuzz::FuzzHost& host, const SavedStateFormats::Bytes& state)
    {
        host.processor->setStateInformation (state.data, (int) state.size);
        host.checkParameters();
    }

    // What the VST3 client does with its private section: read it as a value tree.
    void readPrivateSection (const SavedStateFormats::Bytes& section)
    {
        if (section.size > 0)
            juce::ValueTree::readFromData (section.data, section.size);
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tollvane::fuzz::host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& host = tollvane::fuzz::host();
    size = juce::jmin (size, (size_t) std::numeric_limits<int>::max());
    juce::String why;

    host.resetToBaseline();
    if (const auto chunk = SavedStateFormats::splitChunk (data, size, why))
    {
        readPrivateSection (chunk->privateData);
        restore (host, chunk->state);
    }

    host.resetToBaseline();
    if (const auto block = SavedStateFormats::decodeStateString (data, size, why))
        restore (host, { static_cast<const char*> (block->getData()), block->getSize() });

    juce::MemoryBlock saved;
    host.processor->getStateInformation (saved);
    restore (host, { static_cast<const char*> (saved.getData()), saved.getSize() });
    return 0;
}
