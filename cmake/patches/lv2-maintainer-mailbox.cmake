# JUCE 7.0.5's LV2 client writes the company e-mail address as the maintainer's foaf:mbox IRI as it
# stands. A bare address is a relative IRI, which LV2 hosts resolve against the bundle's dsp.ttl
# and list as the author's e-mail ("file:///.../Tollvane.lv2/dsp.ttl" for an empty one); a mailbox
# is a mailto: IRI. The VST3 factory takes the bare address, so the prefix is added here only.
tollvane_patch_juce_module(MODULE juce_audio_plugin_client
    FILE LV2/juce_LV2_Client.cpp
    OLD cmake/patches/lv2-maintainer-mailbox/mbox.old
    NEW cmake/patches/lv2-maintainer-mailbox/mbox.new)
