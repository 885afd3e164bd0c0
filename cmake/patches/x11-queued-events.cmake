# JUCE 7.0.5 dispatches X events only when the connection's socket turns readable, but Xlib moves
# waiting events into its own queue whenever it waits for a reply; those then sit there until the
# next event comes. In a JUCE host on a still screen the LV2 editor's embedding window never learnt
# its size (it stayed 1x1) and the editor showed black. A timer now hands queued events on, while
# the process has a window.
foreach(part IN ITEMS include watcher start create destroy stop)
    tollvane_patch_juce_module(MODULE juce_gui_basics
        FILE native/x11/juce_linux_XWindowSystem.cpp
        OLD cmake/patches/x11-queued-events/${part}.old
        NEW cmake/patches/x11-queued-events/${part}.new)
endforeach()
