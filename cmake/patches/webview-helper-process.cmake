# JUCE 7.0.5's Linux web view fork()s a plug-in's host and runs GTK and WebKit in the copy
# without exec. In a multi-threaded host the copy inherits locks that other threads held and the
# host's X connection: it spins for ever in the allocator (pluginval) or aborts inside xcb
# (jalv.gtk3). The web view now runs in a freshly started program in every format: a plug-in
# starts the helper shipped beside its binary (JUCE_WEB_BROWSER_HELPER names it), the Standalone
# starts itself again, both with posix_spawn. The helper ends when its channels close and when its
# host dies, however it dies. Its channels are sockets, so a write to a helper that is gone cannot
# raise SIGPIPE in the host; all four descriptors are closed with the browser, and the message
# thread never waits for the helper to start. Closing waits for the helper on a thread of its own,
# so the message thread never does; a helper that ends (or could not start) is told to the
# component through browserProcessEnded(), at once; and the helper quits its main loop only while
# that loop runs, as gtk_main_quit requires.
tollvane_patch_juce_module(MODULE juce_gui_extra
    FILE juce_gui_extra.cpp
    OLD cmake/patches/webview-helper-process/includes.old
    NEW cmake/patches/webview-helper-process/includes.new)
tollvane_patch_juce_module(MODULE juce_gui_extra
    FILE misc/juce_WebBrowserComponent.h
    OLD cmake/patches/webview-helper-process/ended-callback.old
    NEW cmake/patches/webview-helper-process/ended-callback.new)
foreach(part IN ITEMS send start-and-quit launch run commands wait messages main reader-end
                      helper-loop helper-quit helper-state)
    tollvane_patch_juce_module(MODULE juce_gui_extra
        FILE native/juce_linux_X11_WebBrowserComponent.cpp
        OLD cmake/patches/webview-helper-process/${part}.old
        NEW cmake/patches/webview-helper-process/${part}.new)
endforeach()
