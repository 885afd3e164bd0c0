# JUCE 7.0.5's plug-in clients hand their own message loop to the host's thread while an editor
# is open and start their message thread again when the last one closes. The restart waited for
# the new thread to run before the host's close could return, and on a loaded machine the
# scheduler can keep a new thread waiting for seconds. The new thread is now made the message
# thread the moment it is started, before it first runs: the close returns at once, and no
# message can run on the host's thread and the new one at the same time. Only the very first
# start still waits, so that the X connection is made on the message thread.
tollvane_patch_juce_module(MODULE juce_events
    FILE messages/juce_MessageManager.h
    OLD cmake/patches/message-thread-handover/declare.old
    NEW cmake/patches/message-thread-handover/declare.new)
tollvane_patch_juce_module(MODULE juce_events
    FILE messages/juce_MessageManager.cpp
    OLD cmake/patches/message-thread-handover/define.old
    NEW cmake/patches/message-thread-handover/define.new)
# In this order: the first start's wait must not be taken for the restart's.
foreach(part IN ITEMS restart first-start)
    tollvane_patch_juce_module(MODULE juce_audio_plugin_client
        FILE utility/juce_LinuxMessageThread.h
        OLD cmake/patches/message-thread-handover/${part}.old
        NEW cmake/patches/message-thread-handover/${part}.new)
endforeach()
