# JUCE 7.0.5's XEmbedComponent answers a configure event of its client, when it does not let the
# client resize it, with an asynchronous call that holds the bare Pimpl. A component deleted
# before that call comes, as when a JUCE host closes a plug-in's window right after opening it,
# leaves the call running on freed memory: the host crashed. The call now checks that its
# component is still there. The plug-in's web view embeds its helper's window the same way.
tollvane_patch_juce_module(MODULE juce_gui_extra
    FILE native/juce_linux_XEmbedComponent.cpp
    OLD cmake/patches/xembed-async-resize/resize.old
    NEW cmake/patches/xembed-async-resize/resize.new)
