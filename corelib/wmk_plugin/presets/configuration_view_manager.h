#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/messages/MessageRouterProxy.h"
#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/presets/configuration_target.h"
#include "wmk_plugin/xci/BasicWindowHolder.h"
#include "wmk_plugin/xci/GenericDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace wmk
{

/** The "configuration_manager_view" window: a folder tree and the preset list of the
    chosen folder for one configuration target's library, in a window holder that stays
    hidden until "notify/open_preset_manager_with_instance_tag" names a target.

    The user loads, renames, makes folders, trashes (to the desktop trash), reveals,
    drags entries onto tree folders and drops preset files from outside. Every change
    is announced through the target, so every view of the library follows it. Menus and
    dialogs are asynchronous; nothing here enters a modal state. Message thread only.
*/
class XciConfigurationManagerView : public XmlComponentInterface,
                                    public juce::Component
{
public:
    class ListView;
    class FolderTree;
    class FileJob;

    //==============================================================================
    /** The part of the window that shows a folder; a drag-and-drop container so rows
        can be dragged onto tree items.
    */
    class View : public juce::Component,
                 public juce::DragAndDropContainer
    {
    public:
        View (XciConfigurationManagerView& manager, ConfigurationTarget& target);
        ~View() override;

        virtual void setFolder (LibraryFile::Ptr folder)   { currentFolder = std::move (folder); }
        virtual void refresh() {}

        /** Deletes the finished jobs, then keeps and starts the new one. */
        void addJob (std::unique_ptr<FileJob> job);

        /** The first unfinished job whose dialog is on screen, or null. */
        FileJob* getJobWithOpenDialog() const;

        const juce::OwnedArray<FileJob>& getJobs() const noexcept   { return jobs; }
        LibraryFile::Ptr getCurrentFolder() const noexcept           { return currentFolder; }
        XciConfigurationManagerView& getManager() const noexcept     { return manager; }
        ConfigurationTarget& getTarget() const noexcept              { return target; }

    protected:
        juce::OwnedArray<FileJob> jobs;
        LibraryFile::Ptr currentFolder;
        XciConfigurationManagerView& manager;
        ConfigurationTarget& target;
        ConfigurationTarget::RefreshTrigger refreshTrigger;

        JUCE_DECLARE_NON_COPYABLE (View)
    };

    //==============================================================================
    /** What a tree item and a list row can do with their entry: the context menu and
        the actions behind it, also reached by keys.
    */
    class LibraryFileOperations
    {
    public:
        enum MenuIds { renameId = 3, newFolderId = 4, trashId = 5, revealId = 8, refreshId = 9 };

        LibraryFileOperations (LibraryFile::Ptr file, ListView& view);
        virtual ~LibraryFileOperations() = default;

        juce::PopupMenu buildContextMenu() const;
        void handleContextMenuResult (int id);

        /** Shows the menu at the mouse; a result after the view is gone does nothing. */
        void showContextMenu();

        const LibraryFile::Ptr& getFile() const noexcept    { return file; }

    protected:
        LibraryFile::Ptr file;
        ListView& view;
    };

    //==============================================================================
    /** One folder of the tree. Its sub-folders are listed when it is made and when it
        opens, never while painting.
    */
    class LibraryFileTreeItem : public juce::TreeViewItem,
                                public LibraryFileOperations
    {
    public:
        LibraryFileTreeItem (LibraryFile::Ptr folder, ListView& view, const LibraryFileTreeItem* parentItem);

        bool mightContainSubItems() override;
        juce::String getUniqueName() const override;
        void itemOpennessChanged (bool isNowOpen) override;
        int getItemHeight() const override;
        int getItemWidth() const override                  { return -1; }
        bool canBeSelected() const override                { return true; }
        void paintItem (juce::Graphics&, int width, int height) override;
        void itemSelectionChanged (bool isNowSelected) override;
        void itemClicked (const juce::MouseEvent&) override;
        juce::var getDragSourceDescription() override      { return "FileItem"; }
        bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&) override;
        void itemDropped (const juce::DragAndDropTarget::SourceDetails&, int insertIndex) override;
        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void filesDropped (const juce::StringArray& files, int insertIndex) override;

        /** The entry itself when it is a folder, else its parent. */
        LibraryFile::Ptr getFolder() const;

    private:
        void listSubFolders();
        void rebuildSubItems();

        LibraryFile::Array subFolders;
        juce::String uniqueName;
    };

    //==============================================================================
    /** One row of the list. It takes no mouse clicks: selection, double clicks and the
        menu come through the list box's model.
    */
    class LibraryFileListItem : public juce::Component,
                                public LibraryFileOperations
    {
    public:
        explicit LibraryFileListItem (ListView& view);

        void setEntry (LibraryFile::Ptr entry, bool isSelected);
        bool isSelected() const noexcept                   { return selected; }
        void paint (juce::Graphics&) override;

    private:
        bool selected = false;
    };

    //==============================================================================
    class FolderTree : public juce::TreeView
    {
    public:
        FolderTree (ListView& view, ConfigurationTarget& target);
        ~FolderTree() override;

        /** Selects the item of the entry, opening the items that contain it; clears the
            selection when there is none.
        */
        void selectFolder (const LibraryFile& folder);

        /** Rebuilds the items from the library, keeping which folders are open. */
        void refreshTree();

        LibraryFileTreeItem* getRootLibraryItem() const noexcept   { return rootItem.get(); }

        /** True while the tree selects items itself, which must not move the list. */
        bool isUpdating() const noexcept                           { return updating; }

    private:
        bool updating = false;
        ListView& view;
        ConfigurationTarget& target;
        std::unique_ptr<LibraryFileTreeItem> rootItem;
    };

    //==============================================================================
    /** The tree on the left and the presets of the chosen folder on the right, with
        type-ahead search over the rows.
    */
    class ListView : public View,
                     public juce::ListBoxModel,
                     public juce::KeyListener,
                     public juce::Timer
    {
    public:
        ListView (XciConfigurationManagerView& manager, ConfigurationTarget& target);
        ~ListView() override;

        void setFolder (LibraryFile::Ptr folder) override;
        void refresh() override;

        /** Loads a preset or opens a folder; a failed load is shown. */
        void open (LibraryFile::Ptr entry);

        /** The entries of the selected rows in row order. */
        LibraryFile::Array getSelectedEntries() const;

        /** Starts moving (or, for entries from outside, copying) entries into a folder. */
        void moveInto (const LibraryFile::Array& entries, LibraryFile::Ptr destination, bool isCopy);

        /** Trashes the entries in order; the first failure is shown and stops. */
        void trash (const LibraryFile::Array& entries);

        /** Starts renaming, or shows why the entry cannot be renamed. */
        void rename (LibraryFile::Ptr entry);
        void newFolder (LibraryFile::Ptr entry);

        void typeAhead (juce::juce_wchar character);
        const juce::String& getSearchText() const noexcept   { return searchText; }

        /** Tells every view of the library that it changed. */
        void libraryChanged();

        juce::ListBox& getListBox() noexcept                   { return listBox; }
        FolderTree& getFolderTree() noexcept                   { return folderTree; }
        const LibraryFile::Array& getFiles() const noexcept    { return files; }

        void resized() override;
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;

        int getNumRows() override;
        void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
        juce::Component* refreshComponentForRow (int row, bool isSelected, juce::Component* existing) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
        juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

        bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;
        using juce::Component::keyPressed;
        void timerCallback() override;

        static constexpr int searchTimeoutMs = 1000;

    private:
        void clearSearch();
        void showError (const juce::String& text);

        FolderTree folderTree;
        juce::ListBox listBox;
        LibraryFile::Array files;
        juce::String searchText;

        JUCE_DECLARE_NON_COPYABLE (ListView)
    };

    //==============================================================================
    /** A change that may wait for the user: rename, new folder, or a move or copy
        queue. Owned by the view until a later job replaces it once it is done.
    */
    class FileJob
    {
    public:
        explicit FileJob (ListView& owner) : view (owner) {}
        virtual ~FileJob();

        virtual void start() = 0;

        /** The job's dialog when it has one. */
        GenericDialog* getDialog() const noexcept          { return dialog.get(); }

        /** The index of the button Escape answers with. */
        virtual int getEscapeButton() const noexcept       { return 1; }

        bool isDone() const noexcept                       { return done; }

    protected:
        /** Marks the job done; a job that changed something announces it once. */
        void finish (bool changedSomething);

        ListView& view;
        std::unique_ptr<GenericDialog> dialog;
        bool done = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (FileJob)
    };

    //==============================================================================
    explicit XciConfigurationManagerView (const ObjConfig& config);
    ~XciConfigurationManagerView() override;

    juce::Component* getComponent() override             { return &holder; }
    void update() override;
    void resized() override;

    /** Shows the window for the target with the instance tag; an unknown tag does nothing. */
    void openFor (const juce::String& instanceTag);

    BasicWindowHolder& getHolder() noexcept              { return holder; }
    ListView* getListView() const noexcept               { return listView.get(); }
    FolderTree* getFolderTree() const noexcept           { return listView != nullptr ? &listView->getFolderTree() : nullptr; }
    ConfigurationTarget* getTarget() const noexcept      { return target; }
    float getRowHeight() const noexcept                  { return rowHeight; }
    MessageRouter& getRouter() const noexcept            { return config.router->getRouter(); }

    static constexpr const char* sourceName = "corelib/wmk_plugin/presets/configuration_view_manager";

private:
    void makeListView();

    BasicWindowHolder holder;
    AutoMessageHandler<MessageRouterProxy> messageHandler;
    ConfigurationTarget* target = nullptr;
    float rowHeight = 16.0f;
    std::unique_ptr<ListView> listView;

    JUCE_DECLARE_NON_COPYABLE (XciConfigurationManagerView)
};

} // namespace wmk
