#include "wmk_core/system_functions/folders.h"

#include <cstdlib>

namespace wmk
{

namespace
{
    juce::File installRoot()
    {
        // Tests and installs without root point this elsewhere; anything that is not
        // an absolute path could resolve against the working folder, so it is ignored.
        if (const char* dir = std::getenv ("KELVO_INSTALL_DIR"))
        {
            const auto text = juce::String::fromUTF8 (dir);

            if (text.isNotEmpty() && juce::File::isAbsolutePath (text))
                return juce::File (text);
        }

        return juce::File ("/opt/Wembrik/Kelvo");
    }
}

juce::File getAppDataFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile ("Wembrik/Kelvo");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::File getSharedAppDataFolder()  { return installRoot(); }
juce::File getInstallationFolder()   { return installRoot(); }

juce::File getUserHomeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File getDocumentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

juce::File getStandaloneSettingsFile()
{
    return getAppDataFolder().getChildFile ("Wembrik_Kelvo_Standalone.settings");
}

} // namespace wmk
