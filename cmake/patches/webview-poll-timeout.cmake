# JUCE 7.0.5's Linux web view reads its helper process's messages on a thread that polls with a
# zero timeout, so it spins a whole core for as long as a browser exists. Its pipe and its
# stop pipe are both in the poll set, so waiting in poll loses nothing: a message or a stop
# request still wakes it at once.
tollvane_patch_juce_module(MODULE juce_gui_extra
    FILE native/juce_linux_X11_WebBrowserComponent.cpp
    OLD cmake/patches/webview-poll-timeout/poll.old
    NEW cmake/patches/webview-poll-timeout/poll.new)
