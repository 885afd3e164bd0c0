# JUCE 7.0.5's LV2 client describes every parameter that is no enumeration as a continuous float,
# so a host offers 2.37 voices of unison and sends values the plug-in only rounds away. A parameter
# whose range moves in whole steps from a whole number (unisonCount, and the floats counted in whole
# milliseconds, hertz or semitones) takes only whole numbers: mark it lv2:integer, as LV2 hosts
# expect. Discrete parameters stay enumerations with their scale points.
tollvane_patch_juce_module(MODULE juce_audio_plugin_client
    FILE LV2/juce_LV2_Client.cpp
    OLD cmake/patches/lv2-integer-parameters/whole-steps.old
    NEW cmake/patches/lv2-integer-parameters/whole-steps.new)
