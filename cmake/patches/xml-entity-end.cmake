# XmlDocument::readEntity steps past the text's terminating zero when a hexadecimal character
# reference ("&#x1") runs into the end of the text, and the parser then reads beyond the string.
# Saved plug-in states come from the host's project file, so any bytes can reach the parser.
tollvane_patch_juce_module(MODULE juce_core
    FILE xml/juce_XmlDocument.cpp
    OLD cmake/patches/xml-entity-end/readEntity.old
    NEW cmake/patches/xml-entity-end/readEntity.new)
