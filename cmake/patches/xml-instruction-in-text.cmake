# XmlDocument::readChildElements loops for ever on a processing instruction followed by text inside
# an element ("<a><?x?>text</a>"): the whitespace skipper steps over the instruction, the text
# reader stops at it, and the loop starts again where it was. A project file can hold such a state.
tollvane_patch_juce_module(MODULE juce_core
    FILE xml/juce_XmlDocument.cpp
    OLD cmake/patches/xml-instruction-in-text/readChildElements.old
    NEW cmake/patches/xml-instruction-in-text/readChildElements.new)
