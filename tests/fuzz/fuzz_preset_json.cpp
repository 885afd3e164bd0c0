// Feeds arbitrary bytes as preset-file text through the same parse the manager uses for files,
// then applies the result, tuning state included.
#include "FuzzSupport.h"

#include "Common/BoundedParser.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tollvane::fuzz::host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) VelmoraPresetManager::maxPresetFileSize)
        return 0;

    auto& host = tollvane::fuzz::host();
    host.resetToBaseline();

    host.processor->presetManager.applyPresetJson (BoundedParser::parseJson (data, size));
    host.checkParameters();

    // Whatever the tuning became must survive the saved state.
    juce::MemoryBlock saved;
    host.processor->getStateInformation (saved);
    host.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    host.checkParameters();
    return 0;
}
