#pragma once

/** Implemented by the standalone program's main window, which holds the audio device.

    The editor's "Audio setup" menu entry looks for it among the editor's parents and
    asks it to show the audio settings; a plug-in editor in a host finds none and so
    offers no entry. Message thread only.
*/
class KelvoAudioSetupHost
{
public:
    virtual ~KelvoAudioSetupHost() = default;

    /** Opens the audio settings dialog, or brings the open one to the front. */
    virtual void showAudioSettings() = 0;
};
