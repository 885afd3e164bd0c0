# JUCE 7.0.5's VST3 client finds its private section (the host's bypass) at the end of the chunk by
# a 64-bit size that it takes on trust: a damaged size reads the section from outside the chunk
# and hands the processor a state size beyond it, and a damaged section makes JUCE's reader of
# value trees allocate whatever counts it reads. The plug-in now splits the chunk itself
# (SavedStateFormats::splitChunk): a chunk whose sizes, section or block do not agree is refused,
# said on stderr, and restores nothing, the bypass included.
foreach(part IN ITEMS include chunk)
    tollvane_patch_juce_module(MODULE juce_audio_plugin_client
        FILE VST3/juce_VST3_Wrapper.cpp
        OLD cmake/patches/vst3-state-chunk/${part}.old
        NEW cmake/patches/vst3-state-chunk/${part}.new)
endforeach()
