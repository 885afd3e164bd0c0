# JUCE 7.0.5's Linux web view talks to its helper process over two pipes, and the reader on each
# side retries a read that returns 0. Once the other side is gone (the helper quit, or the
# plug-in's host or the Standalone died without closing the browser) that read returns 0 at once
# for ever: the helper is left behind with no parent, spinning a core. End of file now counts
# as the error it is: the helper ends (its error handler exits) and the browser's reader thread
# stops instead of polling a pipe that will never carry anything again.
tollvane_patch_juce_module(MODULE juce_gui_extra
    FILE native/juce_linux_X11_WebBrowserComponent.cpp
    OLD cmake/patches/webview-child-end-of-file/read.old
    NEW cmake/patches/webview-child-end-of-file/read.new)
tollvane_patch_juce_module(MODULE juce_gui_extra
    FILE native/juce_linux_X11_WebBrowserComponent.cpp
    OLD cmake/patches/webview-child-end-of-file/parent.old
    NEW cmake/patches/webview-child-end-of-file/parent.new)
