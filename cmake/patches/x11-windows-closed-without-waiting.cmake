# JUCE 7.0.5 waits for the X server each time it destroys a window (XSync): the plug-in's own
# window, its key proxy, and the embedding window of the web view with the helper's window in it;
# and before destroying a window it reads the window's hints back from the server, to free an
# icon that a window embedded in a host's never has. When a host closes the editor these waits add
# up on the closing thread, and an X server with every core of the machine busy (a dozen web views
# painting into it, say) answers in hundreds of milliseconds, or later. The requests are now only
# sent: nothing needs their answer, since each window has already left every table that could
# route an event to it, and the events already queued for it are still dropped. (This script runs
# after x11-queued-events, whose text around the icon it keeps.)
foreach(part IN ITEMS destroy-host remove-client)
    tollvane_patch_juce_module(MODULE juce_gui_extra
        FILE native/juce_linux_XEmbedComponent.cpp
        OLD cmake/patches/x11-windows-closed-without-waiting/${part}.old
        NEW cmake/patches/x11-windows-closed-without-waiting/${part}.new)
endforeach()
foreach(part IN ITEMS destroy-window delete-key-proxy icon)
    tollvane_patch_juce_module(MODULE juce_gui_basics
        FILE native/x11/juce_linux_XWindowSystem.cpp
        OLD cmake/patches/x11-windows-closed-without-waiting/${part}.old
        NEW cmake/patches/x11-windows-closed-without-waiting/${part}.new)
endforeach()
