# JUCE 7.0.5's LV2 client declares a parameter's range in the parameter's own units but writes the
# values of its scale points normalised (0, 0.25, ... 1 for five choices). LV2 hosts send the scale
# point's value as the parameter value, so picking "Cast Iron" in a host's generic controls set
# "Brass", and every choice past the second was out of reach. Write the scale points in the
# parameter's own units, like the range.
tollvane_patch_juce_module(MODULE juce_audio_plugin_client
    FILE LV2/juce_LV2_Client.cpp
    OLD cmake/patches/lv2-scale-points/scale-point.old
    NEW cmake/patches/lv2-scale-points/scale-point.new)
