# JUCE 7.0.5's VST3 wrapper sizes its scratch channels at the block size the host prepared with,
# then hands the plug-in the host's actual sample count. A host that sends a longer block makes
# every JUCE VST3 plug-in write past the end of those channels. The patched wrapper grows its
# scratch buffers for such a block. (The LV2 wrapper passes the host's own buffers and is fine.)
tollvane_patch_juce_module(MODULE juce_audio_processors
    FILE format_types/juce_VST3Common.h
    OLD cmake/patches/vst3-buffer-size/scratch-grow.old
    NEW cmake/patches/vst3-buffer-size/scratch-grow.new)

tollvane_patch_juce_module(MODULE juce_audio_processors
    FILE format_types/juce_VST3Common.h
    OLD cmake/patches/vst3-buffer-size/mapped-buffer.old
    NEW cmake/patches/vst3-buffer-size/mapped-buffer.new)
