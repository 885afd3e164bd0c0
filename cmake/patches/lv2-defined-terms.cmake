# JUCE 7.0.5's LV2 client uses terms in its bundle's description that LV2 defines otherwise or not
# at all, and a validator rejects them: the presets' program key is a property that nothing
# defines or labels, the plug-in carries a project's maintainer and release without being a
# doap:Project, and the UI lists noUserResize (a feature) as extension data and the options
# interface (extension data) as a feature. Each is now written as LV2 defines it.
foreach(part IN ITEMS program project extension-data features)
    tollvane_patch_juce_module(MODULE juce_audio_plugin_client
        FILE LV2/juce_LV2_Client.cpp
        OLD cmake/patches/lv2-defined-terms/${part}.old
        NEW cmake/patches/lv2-defined-terms/${part}.new)
endforeach()
