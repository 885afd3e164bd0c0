# JUCE 7.0.5's LV2 client sends patch:Set only for a parameter that changes, and ignores a host's
# patch:Get: a host's controls and automation lanes show every parameter at 0 (damping at 0, not
# 0.7), and touching one jumps the parameter from there. The plug-in now answers patch:Get, for
# one property or for all, with the current values on its output port, and announces every
# parameter's value once after instantiation and after a state or program is restored.
foreach(part IN ITEMS storage instantiate get program restore answer urids)
    tollvane_patch_juce_module(MODULE juce_audio_plugin_client
        FILE LV2/juce_LV2_Client.cpp
        OLD cmake/patches/lv2-announce-values/${part}.old
        NEW cmake/patches/lv2-announce-values/${part}.new)
endforeach()
