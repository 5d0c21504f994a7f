# The processor's parameters are legacy (index-based) ones, so JUCE's VST3 wrapper
# numbers them by the hash of "0", "1", "2": 48, 49 and 50. Those ids fall inside the
# block it gives the emulated MIDI controller parameters (from the parameter count
# up), so a host's changes to Volume, Mute and Vintage arrive as MIDI controllers and
# never reach the processor. Plain indices keep the two ranges apart.
target_compile_definitions(Kelvo_VST3 PRIVATE JUCE_FORCE_USE_LEGACY_PARAM_IDS=1)
