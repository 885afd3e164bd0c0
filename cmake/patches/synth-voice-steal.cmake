# JUCE 7.0.5's synthesiser empties its list of voices to steal with Array::clear(), which frees the
# list's storage, so every stolen voice frees and reallocates it on the audio thread. Emptying it
# with clearQuick() keeps the storage that addVoice reserved for it.
tollvane_patch_juce_module(MODULE juce_audio_basics
    FILE synthesisers/juce_Synthesiser.cpp
    OLD cmake/patches/synth-voice-steal/steal-list.old
    NEW cmake/patches/synth-voice-steal/steal-list.new)
