#pragma once

#include <juce_core/juce_core.h>

namespace wmk
{

/** The folders the framework reads and writes. This is the only place that asks the
    system where they are, so every other part agrees on them.

    Safe to call from any thread.
*/

/** The per-user configuration folder (settings, caches, logs, the user library):
    ~/.config/Wembrik/Kelvo. Created with its parents on every call; a failure to
    create it is ignored and shows up when a file in it cannot be written.
*/
juce::File getAppDataFolder();

/** The factory folder holding the read-only content installed with the product.
    $KELVO_INSTALL_DIR when that is set to an absolute path, else /opt/Wembrik/Kelvo.
    Never created.
*/
juce::File getSharedAppDataFolder();

/** The folder the streaming library and its add-ons are loaded from; the same
    place as the factory folder. Never created.
*/
juce::File getInstallationFolder();

/** The user's home folder ($HOME). */
juce::File getUserHomeFolder();

/** The user's documents folder: XDG_DOCUMENTS_DIR from ~/.config/user-dirs.dirs,
    else ~/Documents.
*/
juce::File getDocumentsFolder();

/** The standalone program's own settings file in the configuration folder. */
juce::File getStandaloneSettingsFile();

} // namespace wmk
