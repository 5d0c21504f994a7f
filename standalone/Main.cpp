/*
 * The macro supplies the program's entry point, which creates a StandaloneKelvo and runs its
 * message loop.
 */
#include "StandaloneKelvo.h"

START_JUCE_APPLICATION (StandaloneKelvo)
