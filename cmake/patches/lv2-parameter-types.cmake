# JUCE 7.0.5's LV2 client describes every parameter as an atom:Float and marks switches and choices
# with lv2:toggled and lv2:enumeration, which LV2 defines only for ports. A host offers 2.37 voices
# of unison and sends values the plug-in only rounds away, and a validator rejects the description.
# LV2 gives a parameter's type by its rdfs:range: a switch is now an atom:Bool, and a parameter
# whose range moves in whole steps from a whole number (unisonCount, the choices, the floats counted
# in whole milliseconds, hertz or semitones) an atom:Int with whole bounds. The values the plug-in
# sends are atoms of the same type.
foreach(part IN ITEMS types range enumeration value)
    tollvane_patch_juce_module(MODULE juce_audio_plugin_client
        FILE LV2/juce_LV2_Client.cpp
        OLD cmake/patches/lv2-parameter-types/${part}.old
        NEW cmake/patches/lv2-parameter-types/${part}.new)
endforeach()
