/*
 * Tests that the preset manager and dropdown, built from the product's definition, show the cached
 * station directory as read-only folders, and that saving, renaming and trashing a user preset
 * show up in every view. The fixture writes settings and a two-genre station cache, then creates
 * the processor. It builds the definition's components into a dummy editor through an ObjConfig
 * that holds the processor's router proxy, store and target registry, and keeps the manager and
 * preset saver it finds among them. Messages on "notify/error" are recorded, so each test can
 * check exactly which errors were reported.
 */
#include "ManagerTestSupport.h"

#include "product/ProductTestSupport.h"
#include "wmk_plugin/common/XmlComponentContainer.h"
#include "wmk_plugin/common/XmlComponentFactory.h"
#include "wmk_plugin/presets/configuration_view_dropdown.h"
#include "wmk_plugin/presets/configuration_view_manager.h"
#include "wmk_plugin/xci/windows/preset_saver.h"

#include <gtest/gtest.h>

using kelvotest::StationDirectoryServer;
using viewtest::Manager;
using Ops = Manager::LibraryFileOperations;

namespace
{
    /** The product processor with a cached station list in "Jazz" and "Rock", and its
        definition built into an editor as the product editor does.
    */
    struct ProductViews : public producttest::ProductTest
    {
        void SetUp() override
        {
            // Settings and the station cache are written before make(), so both are on disk when
            // the processor is created.
            producttest::writeSettings ({ { "server", closedServer } });
            // Two stations in different genres give the directory two folders, Jazz and Rock, with
            // one entry each.
            kelvotest::writeStationCache (producttest::cacheFile(),
                                          StationDirectoryServer::makePaddedStationList ({ { "Night Jazz", "Jazz", "http://127.0.0.1:9/jazz" },
                                                                                           { "Hard Rock", "Rock", "http://127.0.0.1:9/rock" } }));
            auto& p = make();
            // Component types are registered before createChildren builds the definition's items.
            wmk::registerFrameworkComponentTypes();

            proxy = std::make_unique<wmk::MessageRouterProxy> (p.getRouter());
            master = std::make_unique<wmk::ObjConfig> (proxy.get(), &p.getStore(), &p, &p.getTargetRegistry(), nullptr);
            container->createChildren (p.getStore(), *master, editor);
            errors = std::make_unique<viewtest::MessageRecorder> (p.getRouter(), "notify/error");

            // If no item has the type, manager or saver stays nullptr, which is what each test
            // asserts against first; if several match, the last one wins.
            for (auto& item : container->getItems())
            {
                if (auto* m = dynamic_cast<Manager*> (item.get()))
                    manager = m;
                if (auto* s = dynamic_cast<wmk::wmk::XciPresetSaver*> (item.get()))
                    saver = s;
            }
        }

        void TearDown() override
        {
            // Teardown order is the recorder, then the built components, and only then the proxy's
            // handlers.
            errors.reset();
            container.reset();
            proxy->removeAllHandlers();
        }

        void openManager()
        {
            // The instance tag "plugin_presets" is the same one the save message uses in the
            // second test.
            processor->getRouter().send ({ processor->getRouter().getIdFor ("notify/open_preset_manager_with_instance_tag"),
                                           "plugin_presets" });
        }

        // Paths are folder display names joined by "/", for example "Kelvo Directory/Jazz"; the
        // result is null when no item matches, so callers assert before dereferencing.
        Manager::LibraryFileTreeItem* treeItem (const juce::String& path)
        {
            return viewtest::treeItemAt (*manager->getFolderTree(), path);
        }

        // Display names in the list view's current order, for the folder last set on it.
        juce::StringArray rows() const
        {
            juce::StringArray names;
            for (auto* f : manager->getListView()->getFiles())
                names.add (f->getDisplayName());
            return names;
        }

        // Returns the first row whose display name matches, or nullptr when none does.
        wmk::LibraryFile::Ptr row (const juce::String& name) const
        {
            for (auto* f : manager->getListView()->getFiles())
                if (f->getDisplayName() == name)
                    return f;
            return nullptr;
        }

        kelvotest::DummyEditor editor;
        std::unique_ptr<wmk::MessageRouterProxy> proxy;
        std::unique_ptr<wmk::ObjConfig> master;
        std::unique_ptr<wmk::XmlComponentContainer> container = std::make_unique<wmk::XmlComponentContainer>();
        std::unique_ptr<viewtest::MessageRecorder> errors;
        Manager* manager = nullptr;
        wmk::wmk::XciPresetSaver* saver = nullptr;
    };

    // Recurses into submenus and collects only items whose id is at least firstPresetId, so other
    // commands in the menu are left out of the names.
    juce::StringArray menuPresets (const juce::PopupMenu& menu)
    {
        juce::StringArray names;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            if (it.getItem().subMenu != nullptr)
                names.addArray (menuPresets (*it.getItem().subMenu));
            else if (it.getItem().itemID >= wmk::PresetMenuBuilder::firstPresetId)
                names.add (it.getItem().text);
        }
        return names;
    }
}

// The holder fills the editor and follows a resize. Opening a station sets its URL and name but
// leaves the params untouched. Editing commands are disabled, and both trashing and moving a
// station fail with one error each.
TEST_F (ProductViews, TheStationDirectoryIsReadOnlyInTheManager)
{
    ASSERT_NE (manager, nullptr);
    openManager();
    EXPECT_TRUE (manager->getHolder().isVisible());
    EXPECT_EQ (manager->getHolder().getBounds(), editor.getLocalBounds());
    editor.setSize (700, 400);
    EXPECT_EQ (manager->getHolder().getBounds(), editor.getLocalBounds());

    auto* root = manager->getFolderTree()->getRootLibraryItem();
    // The root has two sub-items: the user presets folder and the station directory.
    ASSERT_EQ (root->getNumSubItems(), 2);
    EXPECT_EQ (treeItem ("User Presets")->getFile()->getDisplayName(), "User Presets");
    ASSERT_NE (treeItem ("Kelvo Directory/Jazz"), nullptr);
    ASSERT_NE (treeItem ("Kelvo Directory/Rock"), nullptr);
    EXPECT_NE (treeItem ("Kelvo Directory/Jazz")->getUniqueName(), treeItem ("Kelvo Directory/Rock")->getUniqueName());

    // A made-up parameter value is stored before opening, so the comparison below proves that
    // loading a station leaves the params node as it was.
    auto params = current().getOrCreateChildWithName ("params", nullptr);
    params.setProperty ("mine", 7, nullptr);
    const auto paramsBefore = params.createCopy();

    auto& list = *manager->getListView();
    list.setFolder (treeItem ("Kelvo Directory/Jazz")->getFile());
    ASSERT_EQ (rows(), juce::StringArray ("Night Jazz"));
    list.open (row ("Night Jazz"));
    EXPECT_EQ (currentUrl(), "http://127.0.0.1:9/jazz");
    EXPECT_EQ (currentName(), "Night Jazz");
    EXPECT_TRUE (current().getChildWithName ("params").isEquivalentTo (paramsBefore));

    const auto station = row ("Night Jazz");
    const auto menu = Ops (station, list).buildContextMenu();
    // Every item whose id lies in the inclusive range renameId..trashId must be disabled for a
    // station.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (auto id = it.getItem().itemID; id >= Ops::renameId && id <= Ops::trashId)
        {
            EXPECT_FALSE (it.getItem().isEnabled) << id;
        }

    list.trash (viewtest::entries ({ station.get() }));
    EXPECT_FALSE (treeItem ("Kelvo Directory/Jazz")->isInterestedInFileDrag ({ "/tmp/a.preset" }));
    // Files under the user presets folder are counted recursively, so the refused move can be
    // shown to have copied nothing.
    const auto before = producttest::userPresets().findChildFiles (juce::File::findFilesAndDirectories, true).size();
    list.moveInto (viewtest::entries ({ station.get() }), treeItem ("User Presets")->getFile(), false);
    // The trash error is expected before the move error, in the order the two calls were made.
    EXPECT_EQ (errors->texts, juce::StringArray ({ "Read-only location cannot be erased",
                                                   "Could not move or copy file. (Read-only location cannot be moved)" }));
    EXPECT_EQ (producttest::userPresets().findChildFiles (juce::File::findFilesAndDirectories, true).size(), before);
}

TEST_F (ProductViews, SaveRenameAndTrashReachEveryView)
{
    ASSERT_NE (saver, nullptr);
    ASSERT_NE (manager, nullptr);
    auto& target = processor->getPresetTarget();
    wmk::XciPresetDropdown dropdown (&target, processor->getRouter());
    openManager();

    // Saving through the router opens the saver's name dialog; the name is entered and the
    // dialog's first button is clicked.
    processor->getRouter().send ({ wmk::savePresetMessageId, "plugin_presets" });
    auto* dialog = saver->getNameDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getEntry()->setText ("Night Drive", false);
    viewtest::click (*dialog, 0);

    const auto saved = producttest::userPresets().getChildFile ("Night Drive.preset");
    EXPECT_TRUE (saved.existsAsFile());
    // A single save must reach all three views: the file on disk, the dropdown menu and the
    // manager list.
    EXPECT_TRUE (menuPresets (dropdown.getMenu()).contains ("Night Drive"));
    EXPECT_EQ (rows(), juce::StringArray ("Night Drive"));

    auto& list = *manager->getListView();
    list.rename (row ("Night Drive"));
    // The rename queues a job; its dialog is the last one in the list.
    auto& jobs = list.getJobs();
    ASSERT_FALSE (jobs.isEmpty());
    jobs.getLast()->getDialog()->getEntry()->setText ("Night Ride", false);
    viewtest::click (*jobs.getLast()->getDialog(), 0);
    EXPECT_TRUE (producttest::userPresets().getChildFile ("Night Ride.preset").existsAsFile());
    EXPECT_TRUE (menuPresets (dropdown.getMenu()).contains ("Night Ride"));
    EXPECT_FALSE (menuPresets (dropdown.getMenu()).contains ("Night Drive"));

    list.trash (viewtest::entries ({ row ("Night Ride").get() }));
    // The trashed preset is moved under "files/" in the trash folder rather than deleted.
    EXPECT_TRUE (presettest::trashFolder().getChildFile ("files/Night Ride.preset").existsAsFile());
    EXPECT_FALSE (menuPresets (dropdown.getMenu()).contains ("Night Ride"));
    EXPECT_TRUE (rows().isEmpty());
    // None of the three operations may report an error.
    EXPECT_TRUE (errors->texts.isEmpty());
}
