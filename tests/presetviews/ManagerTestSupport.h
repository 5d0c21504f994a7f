/*
 * ManagerFixture assembles a manager view for the tests. It builds a library fixture, a component
 * record for "configuration_manager_view" and a recorder of "notify/error" messages, then creates
 * the manager hidden inside the editor and stretched over it. open() asks for the manager through
 * the router. The other helpers reach into its list and folder tree, name rows by display name,
 * and find tree items by a path of display names. Members are declared in build order with the
 * manager last, since it is built from the record's config.
 */
#pragma once

#include "PresetViewsTestSupport.h"

#include "wmk_plugin/presets/configuration_view_manager.h"
#include "support/JuceTestEnvironment.h"

namespace viewtest
{

using Manager = wmk::XciConfigurationManagerView;

/** A manager window filling a 900 x 290 editor over the library fixture. */
struct ManagerFixture
{
    // Hiding the definition before construction makes the holder start invisible, so tests show it
    // only through open(). The holder's bounds are set after addToParent so it covers the whole
    // editor.
    explicit ManagerFixture (LibraryFixture::Roots roots = LibraryFixture::Roots::userThenFactory)
        : fx (roots), record (fx, "configuration_manager_view"), errors (fx.router, "notify/error")
    {
        wmk::UiDefinition (record.config.definition).hide();    // as the built-in window starts
        manager = std::make_unique<Manager> (record.config);
        manager->addToParent (&editor);
        manager->getHolder().setBounds (editor.getLocalBounds());
    }

    // The manager goes first, before the recorder, record, fixture and editor it was built on.
    ~ManagerFixture()
    {
        manager.reset();
    }

    // The tag picks the instance to open: the manager here answers the default "plugin_presets"
    // and stays hidden for others such as "nope".
    void open (const juce::String& tag = "plugin_presets")
    {
        fx.router.send ({ fx.router.getIdFor ("notify/open_preset_manager_with_instance_tag"), tag });
    }

    Manager::ListView& list()              { return *manager->getListView(); }
    Manager::FolderTree& tree()            { return *manager->getFolderTree(); }

    /** The display names of the listed files. */
    juce::StringArray rows()
    {
        juce::StringArray names;
        // Names come in the list view's own order, which select() relies on to turn names into
        // list box row indices.
        for (auto* f : list().getFiles())
            names.add (f->getDisplayName());
        return names;
    }

    juce::StringArray selectedRows()
    {
        juce::StringArray names;
        for (auto* f : list().getSelectedEntries())
            names.add (f->getDisplayName());
        return names;
    }

    /** The tree item showing the path of display names ("User Presets/A"), opening on the way. */
    Manager::LibraryFileTreeItem* treeItem (const juce::String& path)
    {
        juce::TreeViewItem* item = tree().getRootLibraryItem();
        for (auto& name : juce::StringArray::fromTokens (path, "/", {}))
        {
            // Every level on the way is opened, so the whole path is left expanded after the call.
            item->setOpen (true);
            juce::TreeViewItem* next = nullptr;
            // Only LibraryFileTreeItem children are compared. If display names repeat, the last
            // match wins, and any name not found makes the whole lookup return nullptr.
            for (int i = 0; i < item->getNumSubItems(); ++i)
                if (auto* sub = dynamic_cast<Manager::LibraryFileTreeItem*> (item->getSubItem (i)))
                    if (sub->getFile()->getDisplayName() == name)
                        next = sub;
            if (next == nullptr)
                return nullptr;
            item = next;
        }
        return dynamic_cast<Manager::LibraryFileTreeItem*> (item);
    }

    /** Shows the folder of the tree path in the list. */
    void show (const juce::String& path)
    {
        // A failed ASSERT_NE only returns from this helper, and the path is printed with the
        // failure.
        auto* item = treeItem (path);
        ASSERT_NE (item, nullptr) << path;
        list().setFolder (item->getFile());
    }

    /** Selects the listed rows with these display names. */
    void select (const juce::StringArray& names)
    {
        // Names not listed are skipped, and each name adds a one-row range at its first index. For
        // example, {"x", "y"} over rows x, y gives [0,1) and [1,2).
        juce::SparseSet<int> set;
        auto all = rows();
        for (auto& n : names)
            if (all.contains (n))
                set.addRange ({ all.indexOf (n), all.indexOf (n) + 1 });
        list().getListBox().setSelectedRows (set);
    }

    wmk::LibraryFile::Ptr entry (const juce::String& displayName)
    {
        for (auto* f : list().getFiles())
            if (f->getDisplayName() == displayName)
                return f;
        return nullptr;
    }

    /** The dialog of the newest job. */
    wmk::GenericDialog* jobDialog()
    {
        // Only the newest job is checked. The result is null when the list has run no jobs, and
        // whatever getDialog() returns otherwise, which may also be null.
        auto& jobs = list().getJobs();
        return jobs.isEmpty() ? nullptr : jobs.getLast()->getDialog();
    }

    kelvotest::DummyEditor editor;
    LibraryFixture fx;
    ComponentRecord record;
    MessageRecorder errors;
    std::unique_ptr<Manager> manager;
};

} // namespace viewtest
