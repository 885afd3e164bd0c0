# CharacterFunctions::readDoubleValue accumulates the exponent of a number in an int without a
# bound, so "1e99999999999" in a preset file or saved state is signed overflow (undefined
# behaviour) and can wrap to a small exponent.
tollvane_patch_juce_module(MODULE juce_core
    FILE text/juce_CharacterFunctions.h
    OLD cmake/patches/number-exponent-overflow/readDoubleValue.old
    NEW cmake/patches/number-exponent-overflow/readDoubleValue.new)
