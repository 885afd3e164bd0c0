// Feeds arbitrary bytes to setStateInformation, as a host restoring a damaged or hostile project
// would, then saves and restores the result once more.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tollvane::fuzz::host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& host = tollvane::fuzz::host();
    host.resetToBaseline();

    host.processor->setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
    host.checkParameters();

    juce::MemoryBlock saved;
    host.processor->getStateInformation (saved);
    host.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    host.checkParameters();
    return 0;
}
