# JUCE 7.0.5's Linux web view loads GTK and WebKitGTK by their unversioned names, which only
# the -dev packages install; on a user's machine it then shows nothing. The versioned sonames
# are what the runtime packages (libgtk-3-0, libwebkit2gtk-4.0-37) provide.
tollvane_patch_juce_module(MODULE juce_gui_extra
    FILE native/juce_linux_X11_WebBrowserComponent.cpp
    OLD cmake/patches/webview-library-names/libraries.old
    NEW cmake/patches/webview-library-names/libraries.new)
