# JUCE 7.0.5's LV2 client decodes the saved StateString with MemoryBlock::fromBase64Encoding, which
# sizes its block by the number before the dot as it stands: a damaged project or preset with
# "-5." or "3000000000." there throws std::bad_alloc and aborts the host. The plug-in now reads the
# text whole first (SavedStateFormats::decodeStateString): a text whose count, characters or length
# do not agree is refused, said on stderr, and restores nothing.
foreach(part IN ITEMS include decode)
    tollvane_patch_juce_module(MODULE juce_audio_plugin_client
        FILE LV2/juce_LV2_Client.cpp
        OLD cmake/patches/lv2-state-string/${part}.old
        NEW cmake/patches/lv2-state-string/${part}.new)
endforeach()
