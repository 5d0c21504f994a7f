// The one module that says where the framework's folders are.

#include "support/TempHome.h"
#include "wmk_core/system_functions/folders.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace
{
    /** Sets or unsets KELVO_INSTALL_DIR for one case; the enclosing TempHome restores it. */
    void setInstallDir (const char* value)
    {
        // A null value unsets the variable. Any other value, including "", sets it.
        if (value == nullptr)
            unsetenv ("KELVO_INSTALL_DIR");
        else
            setenv ("KELVO_INSTALL_DIR", value, 1);
    }
}

TEST (Folders, ConfigurationFolderLiesBelowHomeAndIsCreated)
{
    kelvotest::TempHome home;
    const auto expected = home.getHome().getChildFile (".config/Wembrik/Kelvo");
    // The folder must not exist beforehand, so the isDirectory check below shows that
    // getAppDataFolder created it.
    ASSERT_FALSE (expected.exists());

    EXPECT_EQ (wmk::getAppDataFolder(), expected);
    EXPECT_TRUE (expected.isDirectory());
    EXPECT_EQ (wmk::getStandaloneSettingsFile(), expected.getChildFile ("Wembrik_Kelvo_Standalone.settings"));
    EXPECT_EQ (wmk::getUserHomeFolder(), home.getHome());
}

TEST (Folders, FactoryAndInstallationFolderFollowAnAbsoluteInstallDir)
{
    kelvotest::TempHome home;
    const juce::File opt ("/opt/Wembrik/Kelvo");
    const auto custom = home.getHome().getChildFile ("elsewhere");

    struct Case { const char* value; juce::File expected; };
    // An absolute path is followed. Unset, empty and relative values all fall back to the /opt
    // location.
    const Case cases[] = {
        { custom.getFullPathName().toRawUTF8(), custom },
        { nullptr,            opt },
        { "",                 opt },
        { "relative/install", opt },
    };

    for (const auto& c : cases)
    {
        setInstallDir (c.value);
        EXPECT_EQ (wmk::getSharedAppDataFolder(), c.expected) << (c.value ? c.value : "(unset)");
        EXPECT_EQ (wmk::getInstallationFolder(), c.expected);
    }

    // The absolute folder is returned but not created, unlike the configuration folder.
    EXPECT_FALSE (custom.exists());   // never created
}

TEST (Folders, DocumentsFollowTheUserDirsFile)
{
    kelvotest::TempHome home;
    EXPECT_EQ (wmk::getDocumentsFolder(), home.getHome().getChildFile ("Documents"));

    const auto dirs = home.getHome().getChildFile (".config/user-dirs.dirs");
    ASSERT_TRUE (dirs.getParentDirectory().createDirectory());
    ASSERT_TRUE (dirs.replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"));
    // user-dirs.dirs names Docs, but that folder does not exist yet, so the default Documents
    // folder is still returned.
    EXPECT_EQ (wmk::getDocumentsFolder(), home.getHome().getChildFile ("Documents"));   // named folder missing

    ASSERT_TRUE (home.getHome().getChildFile ("Docs").createDirectory());

    // Once Docs exists it is chosen, with $HOME expanded to the temporary home.
    EXPECT_EQ (wmk::getDocumentsFolder(), home.getHome().getChildFile ("Docs"));
}
