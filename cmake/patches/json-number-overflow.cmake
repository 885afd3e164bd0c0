# JSONParser::parseNumber accumulates an integer literal in an int64 without a bound, so a long
# run of digits in a preset file or a saved tuning state is signed overflow (undefined behaviour).
tollvane_patch_juce_module(MODULE juce_core
    FILE javascript/juce_JSON.cpp
    OLD cmake/patches/json-number-overflow/parseNumber.old
    NEW cmake/patches/json-number-overflow/parseNumber.new)
