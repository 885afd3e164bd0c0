# JUCE 7.0.5's LV2 client makes and frees the processor on the host's thread while the plug-in's
# message thread may be running the processor's timers: the parameter state's timer writing its
# value tree while the state is being freed corrupts the heap. Instances are now made and freed
# with the message thread held, as the VST3 client frees its objects on Linux.
foreach(part IN ITEMS holder instantiate cleanup)
    tollvane_patch_juce_module(MODULE juce_audio_plugin_client
        FILE LV2/juce_LV2_Client.cpp
        OLD cmake/patches/lv2-message-thread-held/${part}.old
        NEW cmake/patches/lv2-message-thread-held/${part}.new)
endforeach()
