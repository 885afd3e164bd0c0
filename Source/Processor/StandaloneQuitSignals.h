#pragma once

/**
    Makes SIGTERM and SIGINT quit the Standalone application as its window's close button does
    (the plug-in's state and the settings are written, the web view's helper process is told to
    go, the exit status is 0) rather than end the process where it stands.

    The handler only writes a byte to a pipe, which is async-signal-safe; the message loop
    watches the pipe's other end and asks the application to quit, on the message thread. Once
    that has happened the signals end the process at once again, so a second one still works
    when quitting hangs.

    Only a process that is an application of its own may take these signals: inside a host
    (VST3, LV2) they are the host's, and install() does nothing. Calls after the first do
    nothing either.
*/
namespace StandaloneQuitSignals
{
    void install();
}
