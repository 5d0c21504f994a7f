#pragma once

/** Sends libjack's own error and information lines to the trace file instead of the
    terminal.

    JUCE loads libjack at run time and hands it an error handler only once a JACK client
    is open, so without a server libjack prints "Cannot connect to server socket..." and
    its shared-memory complaints on stderr for every attempt. Opening a JACK device
    replaces the error handler with JUCE's own again, so the holder routes the lines
    anew whenever a JACK device starts. JUCE never lets libjack start a server
    (JackNoStartServer on every client it opens).

    Message thread; does nothing when libjack is not installed.
*/
struct JackMessages
{
    /** Installs the handlers; call before anything asks JACK for its devices. */
    static void routeToTrace();
};
