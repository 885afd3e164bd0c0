// The web view's own process. A plug-in's editor starts this program afresh (never a fork of the
// host) and shows its GTK window inside the editor; it serves nothing but JUCE's web view main.

#include <juce_gui_extra/juce_gui_extra.h>

namespace juce
{
    extern int juce_gtkWebkitMain (int argc, const char* argv[]);
}

int main (int argc, char* argv[])
{
    return juce::juce_gtkWebkitMain (argc, const_cast<const char**> (argv));
}
