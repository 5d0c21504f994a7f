/*
 * Implements the preset manager window: a folder tree beside a list of the current folder's
 * presets for one configuration target, with type-ahead search, keyboard and context-menu
 * commands, internal drag moves and external file drops. Work that needs a dialog runs as a
 * FileJob owned by the view's job list. Finishing a job marks it done, then either tells the
 * target the library changed or just refreshes the view. The target's refresh trigger calls
 * refresh, which rebuilds the tree, restores its openness and reselects the current folder and its
 * rows. The manager view swaps in a new list view when the open-manager message names a different
 * instance tag.
 */
#include "wmk_plugin/presets/configuration_view_manager.h"

#include "wmk_core/messages/MessageRouter.h"
#include "wmk_core/system_functions/desktop_services.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/xci/GenericDialog.h"
#include "wmk_plugin/xci/LookAndFeelWM.h"
#include "wmk_plugin/xci/LookColours.h"

namespace wmk
{

namespace
{
    using Manager = XciConfigurationManagerView;

    const char* const invalidName = "Invalid characters in name, or name too short.";
    const char* const fileItem = "FileItem";

    // resume clamps a dialog answer into 0..4 and stores it as the policy, so these values follow
    // the order in which the conflict dialog adds its buttons. ask is the starting state and is
    // never a button.
    enum Policy { stopped = 0, replaceOne = 1, replaceAll = 2, skipOne = 3, skipAll = 4, ask = 5 };

    /** A file's name without its exact "." + extension, or a folder's whole name. */
    juce::String nameForEditing (const LibraryFile& entry, const juce::String& extension)
    {
        // With extension "xml", a file "Lead.xml" edits as "Lead", while "Lead.xml.bak" and any
        // folder keep their whole name.
        const auto name = entry.getName();
        const auto suffix = "." + extension;
        return ! entry.isFolder() && name.endsWith (suffix) ? name.dropLastCharacters (suffix.length()) : name;
    }

    LibraryFile::Array only (LibraryFile::Ptr entry)
    {
        LibraryFile::Array entries;
        entries.add (std::move (entry));
        return entries;
    }

    bool isSameEntry (const LibraryFile* a, const LibraryFile* b)
    {
        // A null on either side counts as different.
        return a != nullptr && b != nullptr && a->isSameAs (*b);
    }

    /** Keeps the current preset current when it, or a folder it is in, moves: the
        previous and next presets are then found from its new place, and its name (the
        top line, the name a save offers) follows a rename. */
    void followCurrentPreset (ConfigurationTarget& target, const LibraryFile& from, LibraryFile::Ptr to)
    {
        auto current = target.getCurrentPreset();
        // Nothing happens unless the current preset lies within the moved entry and the move
        // produced a new entry.
        if (current == nullptr || to == nullptr || ! current->isInside (from))
            return;

        // The names from the moved entry down to the preset, found again below its new place.
        juce::StringArray below;
        // For a current preset /A/B/p moved via folder /A, this gives ["B", "p"]. The walk stops
        // at the moved entry itself, so a moved preset gives an empty list and the new entry is
        // used directly.
        for (auto e = current; e != nullptr && ! e->isSameAs (from); e = e->getParent())
            below.insert (0, e->getName());

        auto moved = to;
        for (int i = 0; i < below.size() && moved != nullptr; ++i)
            moved = moved->getChild (below[i]);

        if (moved == nullptr)
            return;

        // Display names are compared before setCurrentPreset, while the old entry is still at
        // hand.
        const bool renamed = current->getDisplayName() != moved->getDisplayName();
        target.setCurrentPreset (moved);

        if (renamed)
            target.getCurrentMetadata().setName (moved->getDisplayName());
    }

    //==============================================================================
    /** Rename and new folder: one name dialog, acted on inside its answer. */
    class NameJob : public Manager::FileJob
    {
    public:
        enum class Kind { rename, newFolder };

        NameJob (Manager::ListView& v, LibraryFile::Ptr e, Kind k)
            : FileJob (v), entry (std::move (e)), kind (k)
        {
        }

        void start() override
        {
            // The dialog opens pre-filled with the editable name; answer compares against this
            // text to detect no change.
            initialText = nameForEditing (*entry, view.getTarget().getFileExtension());
            dialog = kind == Kind::rename
                         ? GenericDialog::createNameEntryDialog ("RENAME", "Enter New Name", &view, initialText)
                         : GenericDialog::createNameEntryDialog ("NEW FOLDER", "Enter name for new folder", &view, initialText);

            // The weak reference drops an answer that arrives after the job is deleted, and isDone
            // drops a second answer to a finished job.
            juce::WeakReference<FileJob> self (this);
            dialog->setButtonCallback ([self] (int index)
            {
                if (auto* job = dynamic_cast<NameJob*> (self.get()); job != nullptr && ! job->isDone())
                    job->answer (index);
            });
        }

    private:
        void answer (int index)
        {
            // Only button 0 goes ahead; any other button cancels with a plain refresh.
            if (index != 0)
                return finish (false);

            const auto text = dialog->getEntryText().trim();
            auto& router = view.getManager().getRouter();

            if (text.isEmpty())
            {
                notifyError (router, invalidName);
                return finish (false);
            }

            if (kind == Kind::newFolder)
            {
                // A new folder goes inside a folder entry, or beside a file entry.
                auto folder = entry->isFolder() ? entry : entry->getParent();
                // A missing parent becomes a failed result with an empty message, so the error
                // still shows.
                auto made = folder != nullptr ? folder->getChild (text)->createFolder() : juce::Result::fail ({});
                if (made.failed())
                    notifyError (router, "Create Folder Failed " + made.getErrorMessage());
                return finish (made.wasOk());
            }

            // The untrimmed text is compared, so only an exact unchanged name is a no-op.
            if (dialog->getEntryText() == initialText)
                return finish (false);

            auto parent = entry->getParent();
            const auto& extension = view.getTarget().getFileExtension();
            // Never withExtension: "v1.3" would lose its tail.
            auto renamed = parent != nullptr ? parent->getChild (entry->isFolder() ? text : text + "." + extension) : nullptr;
            auto moved = renamed != nullptr ? entry->moveInto (*renamed) : juce::Result::fail ("Move or copy failed.");

            if (moved.failed())
            {
                notifyError (router, moved.getErrorMessage());
                return finish (false);
            }

            // Runs only after a successful move, so the current preset is redirected only to an
            // entry that now exists.
            followCurrentPreset (view.getTarget(), *entry, renamed);
            finish (true);
        }

        LibraryFile::Ptr entry;
        Kind kind;
        juce::String initialText;
    };

    //==============================================================================
    /** Moves entries dragged inside the manager, or copies files dropped from outside,
        asking before each one that would replace another.
    */
    class TransferJob : public Manager::FileJob
    {
    public:
        TransferJob (Manager::ListView& v, const LibraryFile::Array& entries, LibraryFile::Ptr folder, bool copy)
            : FileJob (v), queue (entries), isCopy (copy), destination (std::move (folder))
        {
        }

        void start() override
        {
            // A null destination is reported at level 2 and the job stops before touching the
            // queue.
            if (destination == nullptr)
            {
                reportError (2, "345", Manager::sourceName, "Error with destination.", {});
                policy = stopped;
                return finish (false);
            }

            if (destination->isReadOnly())
            {
                notifyError (view.getManager().getRouter(), "Destination folder is read-only");
                policy = stopped;
                return finish (false);
            }

            run();
        }

        // The Escape key answers the conflict dialog with button 0, which is Abort.
        int getEscapeButton() const noexcept override   { return 0; }

    private:
        void run()
        {
            // The loop leaves early when a conflict needs an answer. resume re-enters it with the
            // remaining queue, since entries are removed only once handled.
            while (! queue.isEmpty() && policy != stopped)
            {
                auto source = queue.getFirst();
                // Each entry keeps its own name in the destination.
                auto target = source != nullptr ? destination->getChild (source->getName()) : nullptr;

                if (source == nullptr || target == nullptr)
                    return fail ("Move or copy failed.");

                // Dropped on the folder it is already in.
                if (! isCopy && target->isSameAs (*source))
                {
                    queue.remove (0);
                    continue;
                }

                const bool exists = target->exists();

                // Skip applies to one conflict, then goes back to asking; Skip All stays for the
                // rest of the queue.
                if (exists && (policy == skipOne || policy == skipAll))
                {
                    if (policy == skipOne)
                        policy = ask;
                    queue.remove (0);
                    continue;
                }

                // Refuses to move a folder into itself or one of its descendants.
                if (! isCopy && target->isInside (*source))
                    return fail ("Move destination is the same as, or inside, the source location.");

                if (isCopy && source->isSameAs (*target))
                    return fail ("Source and destination are the same file.");

                // Replace and Replace All write over the existing target; any other policy stops
                // here to ask.
                if (exists && policy != replaceOne && policy != replaceAll)
                    return askAboutConflict();

                // A copy reads the source text and writes it to the target. A move passes whether
                // the target already exists.
                auto result = isCopy ? copy (*source, *target) : source->moveInto (*target, exists);
                if (result.failed())
                    return fail (result.getErrorMessage());

                changed = true;
                if (! isCopy)
                    followCurrentPreset (view.getTarget(), *source, target);

                // Replace, like Skip, covers one conflict only.
                if (policy == replaceOne)
                    policy = ask;

                queue.remove (0);
            }

            finish (changed);
        }

        static juce::Result copy (LibraryFile& source, LibraryFile& target)
        {
            juce::String text;
            auto result = source.read (text);
            return result.failed() ? result : target.write (text);
        }

        void fail (const juce::String& message)
        {
            notifyError (view.getManager().getRouter(), "Could not move or copy file. (" + message + ")");
            policy = stopped;
            // finish gets the changed flag, so entries moved before the failure still produce a
            // library change.
            finish (changed);
        }

        void askAboutConflict()
        {
            // The dialog is built once and reused for every conflict in this job.
            if (dialog == nullptr)
            {
                dialog = std::make_unique<GenericDialog>();
                dialog->addButton ("Abort", juce::KeyPress::escapeKey);
                dialog->addButton ("Replace", 0);
                dialog->addButton ("Replace All", 0);
                dialog->addButton ("Skip", 0);
                dialog->addButton ("Skip All", 0);

                // The answer resumes the queue later, never inside the dialog's own click.
                juce::WeakReference<FileJob> self (this);
                dialog->setButtonCallback ([self] (int index)
                {
                    auto* job = dynamic_cast<TransferJob*> (self.get());
                    // The exchange lets only the first click per prompt act; waiting is set again
                    // for each new prompt.
                    if (job == nullptr || ! std::exchange (job->waiting, false))
                        return;

                    // The queue resumes on a later message-loop turn, outside the dialog's click
                    // handling.
                    juce::MessageManager::callAsync ([self, index]
                    {
                        if (auto* j = dynamic_cast<TransferJob*> (self.get()))
                            j->resume (index);
                    });
                });
            }

            waiting = true;
            GenericDialog::launch (*dialog, &view);
            dialog->setMessage ("A file with the same name was found in the target location. What do you want to do?");
        }

        void resume (int answer)
        {
            // Out-of-range answers are clamped: 7 becomes skipAll (4) and -1 becomes stopped (0).
            policy = juce::jlimit ((int) stopped, (int) skipAll, answer);
            if (policy == stopped)
                return finish (changed);
            run();
        }

        LibraryFile::Array queue;
        bool isCopy;
        LibraryFile::Ptr destination;
        int policy = ask;
        bool changed = false, waiting = false;
    };
}

//==============================================================================
Manager::FileJob::~FileJob() = default;

void Manager::FileJob::finish (bool changedSomething)
{
    // done is set first, so getJobWithOpenDialog no longer reports this job while the view
    // updates.
    done = true;

    if (changedSomething)
        view.libraryChanged();
    else
        view.refresh();
}

//==============================================================================
Manager::View::View (Manager& m, ConfigurationTarget& t)
    : manager (m), target (t), refreshTrigger (t, [this] { refresh(); })
{
}

Manager::View::~View()
{
    jobs.clear();
}

void Manager::View::addJob (std::unique_ptr<FileJob> job)
{
    // Finished jobs are pruned, walking backwards so each removal leaves the indexes still to
    // visit unchanged.
    for (int i = jobs.size(); --i >= 0;)
        if (jobs[i]->isDone())
            jobs.remove (i);

    auto* started = jobs.add (job.release());
    // The job is owned by the list before start, since start may finish it at once.
    started->start();
}

Manager::FileJob* Manager::View::getJobWithOpenDialog() const
{
    for (auto* job : jobs)
        if (! job->isDone() && job->getDialog() != nullptr && job->getDialog()->isVisible())
            return job;

    return nullptr;
}

//==============================================================================
Manager::LibraryFileOperations::LibraryFileOperations (LibraryFile::Ptr f, ListView& v)
    : file (std::move (f)), view (v)
{
}

juce::PopupMenu Manager::LibraryFileOperations::buildContextMenu() const
{
    // A null file counts as read-only. Non-zero flags mark a protected entry that can't be renamed
    // or trashed but can still receive a new folder.
    const bool readOnly = file == nullptr || file->isReadOnly();
    const bool protectedLocation = file != nullptr && file->getFlags() != 0;

    juce::PopupMenu menu;
    menu.addItem (renameId, "Rename", ! readOnly && ! protectedLocation);
    menu.addItem (newFolderId, "New Folder", ! readOnly);
    menu.addSeparator();
    menu.addItem (trashId, "Move to Trash", ! readOnly && ! protectedLocation);
    menu.addSeparator();
    menu.addItem (revealId, "Show in File Manager");
    menu.addItem (refreshId, "Refresh");
    return menu;
}

void Manager::LibraryFileOperations::handleContextMenuResult (int id)
{
    if (file == nullptr)
        return;

    switch (id)
    {
        case renameId:      view.rename (file); break;
        case newFolderId:   view.newFolder (file); break;
        case trashId:       view.trash (only (file)); break;
        case refreshId:     view.refresh(); break;

        case revealId:
            if (auto* disk = dynamic_cast<LibraryDiskFile*> (file.get()))
            {
                if (disk->exists())
                    DesktopServices::get().revealInFileManager (disk->getFile());
                else
                    view.refresh();
            }
            else
            {
                notifyError (view.getManager().getRouter(),
                             "This isn't a real disk file so you can't reveal it in the file manager");
            }
            break;

        default:
            break;
    }
}

void Manager::LibraryFileOperations::showContextMenu()
{
    juce::Component::SafePointer<ListView> safeView (&view);
    juce::WeakReference<juce::Component> manager (&view.getManager());
    // The callback captures copies and later builds a fresh LibraryFileOperations, because the row
    // item or temporary that showed the menu may no longer exist.
    auto entry = file;

    buildContextMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                      [safeView, manager, entry] (int id)
    {
        // Nothing runs if the list view or manager was deleted meanwhile, or the menu was
        // dismissed.
        if (safeView == nullptr || manager == nullptr || id == 0)
            return;

        LibraryFileOperations (entry, *safeView).handleContextMenuResult (id);
    });
}

//==============================================================================
Manager::LibraryFileTreeItem::LibraryFileTreeItem (LibraryFile::Ptr folder, ListView& v, const LibraryFileTreeItem* enclosingItem)
    : LibraryFileOperations (std::move (folder), v)
{
    // Disk entries are keyed by full path; others by the enclosing item's key plus "/" and the
    // display name, so the root gives "/Name". These keys identify items when openness is
    // restored.
    if (dynamic_cast<LibraryDiskFile*> (file.get()) != nullptr)
        uniqueName = file->getFullPath();
    else
        uniqueName = (enclosingItem != nullptr ? enclosingItem->getUniqueName() : juce::String()) + "/" + file->getDisplayName();

    // Sub-folders are listed up front so mightContainSubItems can answer before the item is
    // opened.
    listSubFolders();
}

void Manager::LibraryFileTreeItem::listSubFolders()
{
    subFolders.clear();
    file->getSubFolders (subFolders);
}

void Manager::LibraryFileTreeItem::rebuildSubItems()
{
    clearSubItems();
    for (auto* sub : subFolders)
        addSubItem (new LibraryFileTreeItem (sub, view, this));
}

bool Manager::LibraryFileTreeItem::mightContainSubItems()
{
    return ! subFolders.isEmpty();
}

juce::String Manager::LibraryFileTreeItem::getUniqueName() const
{
    return uniqueName;
}

void Manager::LibraryFileTreeItem::itemOpennessChanged (bool isNowOpen)
{
    // Only opening rescans the disk; closing leaves the existing sub-items in place.
    if (! isNowOpen)
        return;

    listSubFolders();
    rebuildSubItems();
}

int Manager::LibraryFileTreeItem::getItemHeight() const
{
    return (int) view.getManager().getRowHeight();
}

void Manager::LibraryFileTreeItem::paintItem (juce::Graphics& g, int width, int height)
{
    if (isSelected())
        g.fillAll (LookColours::accent);

    g.setColour (LookColours::labelHighlight);
    g.setFont (12.0f);
    g.drawText (file->getDisplayName(), 5, 0, width, height, juce::Justification::centredLeft, true);
}

void Manager::LibraryFileTreeItem::itemSelectionChanged (bool isNowSelected)
{
    auto* tree = dynamic_cast<FolderTree*> (getOwnerView());
    // Selections the tree makes itself while updating are ignored. Otherwise setFolder, which
    // calls selectFolder, would loop back into setFolder.
    if (isNowSelected && tree != nullptr && ! tree->isUpdating())
        view.setFolder (file);
}

void Manager::LibraryFileTreeItem::itemClicked (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        showContextMenu();
}

LibraryFile::Ptr Manager::LibraryFileTreeItem::getFolder() const
{
    // A drop on a file's row targets the folder that holds it.
    return file->isFolder() ? file : file->getParent();
}

bool Manager::LibraryFileTreeItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    auto folder = getFolder();
    // Only internal drags carrying the fileItem description are accepted, and only onto an
    // existing writable folder.
    return folder != nullptr && folder->exists() && ! folder->isReadOnly()
        && details.description.toString() == fileItem;
}

void Manager::LibraryFileTreeItem::itemDropped (const juce::DragAndDropTarget::SourceDetails& details, int)
{
    if (details.description.toString() != fileItem)
        return;

    LibraryFile::Array entries;

    // A drag from the list carries the list's selected rows; a drag from the tree carries its
    // selected folders.
    if (details.sourceComponent == &view.getListBox())
    {
        entries = view.getSelectedEntries();
    }
    else if (auto* tree = dynamic_cast<FolderTree*> (details.sourceComponent.get()))
    {
        for (int i = 0; i < tree->getNumSelectedItems(); ++i)
            if (auto* item = dynamic_cast<LibraryFileTreeItem*> (tree->getSelectedItem (i)))
                entries.add (item->getFile());
    }

    view.moveInto (entries, getFolder(), false);
}

bool Manager::LibraryFileTreeItem::isInterestedInFileDrag (const juce::StringArray& paths)
{
    auto folder = getFolder();
    if (folder == nullptr || ! folder->exists() || folder->isReadOnly())
        return false;

    const auto suffix = "." + view.getTarget().getFileExtension();
    // Every path must end in "." plus the target's extension, or the whole drop is refused.
    for (auto& p : paths)
        if (! p.endsWith (suffix))
            return false;

    return true;
}

void Manager::LibraryFileTreeItem::filesDropped (const juce::StringArray& paths, int)
{
    if (paths.isEmpty())
        return;

    LibraryFile::Array entries;
    // Each dropped path becomes a disk entry with a null second argument, and the transfer copies
    // it rather than moves it.
    for (auto& p : paths)
        entries.add (new LibraryDiskFile (juce::File (p), nullptr));

    view.moveInto (entries, getFolder(), true);
}

//==============================================================================
Manager::LibraryFileListItem::LibraryFileListItem (ListView& v)
    : LibraryFileOperations (nullptr, v)
{
    // Clicks pass through to the list box, which handles selection, menus and drags.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
}

void Manager::LibraryFileListItem::setEntry (LibraryFile::Ptr entry, bool isSelected)
{
    file = std::move (entry);
    selected = isSelected;
    repaint();
}

void Manager::LibraryFileListItem::paint (juce::Graphics& g)
{
    if (file == nullptr)
        return;

    const auto h = getHeight();

    if (selected)
    {
        setVerticalGradientFill (g, getLocalBounds(), LookColours::accent, 0.8f);
        g.fillAll();
    }

    g.setColour (file->isFolder() ? LookColours::labelHighlight.withMultipliedBrightness (0.7f)
                                  : LookColours::labelHighlight);
    // The dot's diameter is the row height minus 10 (a 16-pixel row gives 6 pixels), and the text
    // starts one row height in.
    g.fillEllipse (5.0f, 5.0f, (float) (h - 10), (float) (h - 10));
    g.drawText (file->getDisplayName(), h, 0, juce::jmax (0, getWidth() - h), h, juce::Justification::centredLeft, true);
}

//==============================================================================
Manager::FolderTree::FolderTree (ListView& v, ConfigurationTarget& t)
    : juce::TreeView (juce::String()), view (v), target (t)
{
    setIndentSize (10);
    setRootItemVisible (false);
    setColour (juce::TreeView::backgroundColourId, juce::Colours::transparentBlack);

    // While updating is set, item selection callbacks made during construction do not reach
    // setFolder.
    const juce::ScopedValueSetter<bool> busy (updating, true);
    rootItem = std::make_unique<LibraryFileTreeItem> (target.getLibrary(), view, nullptr);
    setRootItem (rootItem.get());
    rootItem->setOpen (true);
}

Manager::FolderTree::~FolderTree()
{
    // The tree drops its pointer to the root item before the item is deleted.
    setRootItem (nullptr);
    rootItem.reset();
}

// Descends from the root, selecting the sub-item that is the folder or opening the one that
// contains it. When no level holds a match, the selection is cleared.
void Manager::FolderTree::selectFolder (const LibraryFile& folder)
{
    const juce::ScopedValueSetter<bool> busy (updating, true);
    juce::TreeViewItem* item = rootItem.get();

    while (item != nullptr)
    {
        juce::TreeViewItem* next = nullptr;

        for (int i = 0; i < item->getNumSubItems(); ++i)
        {
            auto* sub = dynamic_cast<LibraryFileTreeItem*> (item->getSubItem (i));
            if (sub == nullptr)
                continue;

            if (sub->getFile()->isSameAs (folder))
            {
                sub->setSelected (true, true);
                return;
            }

            if (folder.isInside (*sub->getFile()))
            {
                sub->setOpen (true);
                next = sub;
                break;
            }
        }

        item = next;
    }

    clearSelectedItems();
}

void Manager::FolderTree::refreshTree()
{
    const juce::ScopedValueSetter<bool> busy (updating, true);
    // Openness is saved under each item's unique name, so it survives the items being rebuilt.
    auto openness = getOpennessState (false);

    // The old root is detached before the assignment below deletes it.
    setRootItem (nullptr);
    rootItem = std::make_unique<LibraryFileTreeItem> (target.getLibrary(), view, nullptr);
    setRootItem (rootItem.get());
    rootItem->setOpen (true);

    // Sub-items exist only once their parent is open, so each pass opens one more level.
    if (openness != nullptr)
        for (int pass = 0; pass < 10; ++pass)
            restoreOpennessState (*openness, false);
}

//==============================================================================
Manager::ListView::ListView (Manager& m, ConfigurationTarget& t)
    : View (m, t), folderTree (*this, t), listBox ({}, this)
{
    // The row height is kept at least 1 pixel.
    listBox.setRowHeight (juce::jmax (1, (int) m.getRowHeight()));
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox.setMultipleSelectionEnabled (true);

    addAndMakeVisible (folderTree);
    addAndMakeVisible (listBox);
    // Both children send their keys to this view's keyPressed.
    listBox.addKeyListener (this);
    folderTree.addKeyListener (this);

    // Selecting the first top-level item opens it in the list through itemSelectionChanged.
    if (auto* first = folderTree.getRootLibraryItem()->getSubItem (0))
        first->setSelected (true, true);
}

Manager::ListView::~ListView()
{
    // The timer and key listeners are removed and the jobs deleted while the children still exist.
    stopTimer();
    listBox.removeKeyListener (this);
    folderTree.removeKeyListener (this);
    jobs.clear();
    listBox.setModel (nullptr);
}

void Manager::ListView::setFolder (LibraryFile::Ptr folder)
{
    if (folder == nullptr)
        return;

    // Refreshing the same folder keeps the selection; moving to another folder clears the
    // type-ahead text.
    const bool sameFolder = isSameEntry (currentFolder.get(), folder.get());
    const auto wasSelected = sameFolder ? getSelectedEntries() : LibraryFile::Array();

    listBox.deselectAllRows();
    if (! sameFolder)
        clearSearch();

    currentFolder = folder;
    files.clear();
    folder->getFiles (files, target.getFileExtension());
    listBox.updateContent();

    // The selection stays on the same entries, wherever a change moved their rows.
    juce::SparseSet<int> rows;
    for (int row = 0; row < files.size(); ++row)
        for (auto* entry : wasSelected)
            if (files[row]->isSameAs (*entry))
                rows.addRange ({ row, row + 1 });

    if (! rows.isEmpty())
        listBox.setSelectedRows (rows, juce::dontSendNotification);

    // The tree follows the list, opening the path down to the folder.
    folderTree.selectFolder (*folder);
    repaint();
}

void Manager::ListView::refresh()
{
    // A folder that went away is replaced by its nearest existing parent.
    auto folder = currentFolder;
    // A folder that no longer exists is replaced by its nearest existing ancestor.
    while (folder != nullptr && ! folder->exists())
        folder = folder->getParent();

    // With no folder, or only the super root left, the view falls back to the first library root.
    if (folder == nullptr || dynamic_cast<LibrarySuperRoot*> (folder.get()) != nullptr)
        if (auto superRoot = target.getSuperRoot())
            folder = superRoot->getFirstRoot();

    folderTree.refreshTree();

    if (folder != nullptr)
        setFolder (folder);
}

void Manager::ListView::libraryChanged()
{
    // Only the target is told here; the view refreshes when the target's refresh trigger calls
    // back.
    target.notifyPresetsChanged();
}

void Manager::ListView::open (LibraryFile::Ptr entry)
{
    if (entry == nullptr)
        return;

    if (entry->isFolder())
    {
        listBox.deselectAllRows();
        setFolder (entry);
        return;
    }

    const auto result = target.loadPreset (entry);
    if (result.failed())
        showError ("Error loading (" + result.getErrorMessage() + ").");
}

LibraryFile::Array Manager::ListView::getSelectedEntries() const
{
    LibraryFile::Array entries;
    const auto rows = listBox.getSelectedRows();

    // Selected rows outside the current file list are skipped.
    for (int i = 0; i < rows.size(); ++i)
        if (juce::isPositiveAndBelow (rows[i], files.size()))
            entries.add (files[rows[i]]);

    return entries;
}

void Manager::ListView::moveInto (const LibraryFile::Array& entries, LibraryFile::Ptr destination, bool isCopy)
{
    addJob (std::make_unique<TransferJob> (*this, entries, std::move (destination), isCopy));
}

void Manager::ListView::trash (const LibraryFile::Array& entries)
{
    bool changed = false;

    // Trashing stops at the first failure, but entries already trashed still count as a change.
    for (auto* entry : entries)
    {
        const auto result = entry->moveToTrash();

        if (result.failed())
        {
            // The trash restores, so nothing is asked; a refusal names the real reason.
            const bool writableDiskEntry = dynamic_cast<LibraryDiskFile*> (entry) != nullptr
                                        && ! entry->isReadOnly() && entry->getFlags() == 0;
            showError (writableDiskEntry ? juce::String ("Delete failed. Trash full?") : result.getErrorMessage());
            break;
        }

        changed = true;
    }

    if (changed)
        libraryChanged();
    else
        refresh();
}

void Manager::ListView::rename (LibraryFile::Ptr entry)
{
    if (entry == nullptr)
        return;

    // Read-only and flagged entries are refused here, before any dialog opens.
    if (entry->isReadOnly())
        return showError ("Read-only location cannot be moved");

    if (entry->getFlags() != 0)
        return showError ("You cannot move this top level folder.");

    addJob (std::make_unique<NameJob> (*this, entry, NameJob::Kind::rename));
}

void Manager::ListView::newFolder (LibraryFile::Ptr entry)
{
    // A null or read-only entry is ignored without a message.
    if (entry != nullptr && ! entry->isReadOnly())
        addJob (std::make_unique<NameJob> (*this, entry, NameJob::Kind::newFolder));
}

void Manager::ListView::showError (const juce::String& text)
{
    notifyError (manager.getRouter(), text);
}

//==============================================================================
void Manager::ListView::typeAhead (juce::juce_wchar character)
{
    searchText += juce::String::charToString (character);
    // Each key restarts the timeout; when it runs out, timerCallback clears the text.
    startTimer (searchTimeoutMs);

    // One pass, each name made once: the first row starting with the text, else the
    // first containing it.
    int found = -1, containing = -1;
    // With rows "Bass" and "Lead Bass", "ba" picks row 0 as a prefix match. "ass" has no prefix
    // match and falls back to the first row containing it, row 0.
    for (int row = 0; row < files.size() && found < 0; ++row)
    {
        const auto name = files[row]->getDisplayName();
        if (name.startsWithIgnoreCase (searchText))
            found = row;
        else if (containing < 0 && name.containsIgnoreCase (searchText))
            containing = row;
    }

    if (found < 0)
        found = containing;

    if (found >= 0)
    {
        // selectRow replaces the selection with the single found row.
        listBox.selectRow (found);
        listBox.scrollToEnsureRowIsOnscreen (found);
    }

    repaint();
}

void Manager::ListView::clearSearch()
{
    stopTimer();
    // A repaint is needed only when there was text to hide.
    if (searchText.isNotEmpty())
    {
        searchText.clear();
        repaint();
    }
}

void Manager::ListView::timerCallback()
{
    clearSearch();
}

bool Manager::ListView::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // A dialog lies over the window but takes no modal state: Escape answers it, and no
    // other key may act on the entries behind it.
    if (auto* job = getJobWithOpenDialog())
    {
        // Escape clicks the job's escape button as if it were pressed. Every key returns true, so
        // none reaches the entries behind the dialog.
        if (key.isKeyCode (juce::KeyPress::escapeKey))
            if (auto* button = job->getDialog()->getButton (job->getEscapeButton()))
                job->getDialog()->buttonClicked (button);
        return true;
    }

    const bool inList = origin == &listBox;
    const auto code = key.getKeyCode();
    LibraryFile::Ptr treeEntry;

    if (auto* item = dynamic_cast<LibraryFileTreeItem*> (folderTree.getSelectedItem (0)))
        treeEntry = item->getFile();

    // Tab without modifiers moves focus between the list and the tree.
    if (code == juce::KeyPress::tabKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        if (inList)
            folderTree.grabKeyboardFocus();
        else
            listBox.grabKeyboardFocus();
        return true;
    }

    if (code == juce::KeyPress::escapeKey)
    {
        // Escape first clears an active search and hides the window only when there is none.
        if (inList && searchText.isNotEmpty())
            clearSearch();
        else
            manager.getHolder().setVisible (false);
        return true;
    }

    if (code == juce::KeyPress::deleteKey)
    {
        if (inList)
            trash (getSelectedEntries());
        else if (treeEntry != nullptr)
            trash (only (treeEntry));
        return true;
    }

    if (code == juce::KeyPress::F2Key)
    {
        if (inList)
        {
            const auto selected = getSelectedEntries();
            if (! selected.isEmpty())
                rename (selected.getFirst());
        }
        else
        {
            rename (treeEntry);
        }
        return true;
    }

    // Return, Backspace and typed characters act only when the list has focus.
    if (! inList)
        return false;

    if (code == juce::KeyPress::returnKey)
    {
        open (files[listBox.getLastRowSelected()]);
        return true;
    }

    if (code == juce::KeyPress::backspaceKey)
    {
        // Never trashes, unlike the list box's own handling.
        if (searchText.isNotEmpty())
        {
            // The shorter text is replayed through typeAhead so the selection matches it again.
            // For "lea", "le" is typed anew.
            const auto shorter = searchText.dropLastCharacters (1);
            clearSearch();
            for (auto c : shorter)
                typeAhead (c);
        }
        return true;
    }

    const auto character = key.getTextCharacter();
    const auto& mods = key.getModifiers();
    // Accepts printable characters except DEL (127), and none typed with Command, Alt or Ctrl,
    // which are left as shortcuts.
    if (character >= ' ' && character != 127 && ! mods.isCommandDown() && ! mods.isAltDown() && ! mods.isCtrlDown())
    {
        typeAhead (character);
        return true;
    }

    return false;
}

//==============================================================================
void Manager::ListView::resized()
{
    const int w = getWidth(), h = getHeight();
    // The tree takes a third of the width less 5 pixels, and the list starts 5 pixels past that
    // third. At width 300 the tree spans 0–95 and the list 105–300. Below 6 pixels the tree gets
    // zero width.
    const int a = w / 3;

    folderTree.setBounds (0, 0, a < 6 ? 0 : a - 5, h);
    listBox.setBounds (a + 5, 0, juce::jmax (0, w - a - 5), h);
}

void Manager::ListView::paint (juce::Graphics& g)
{
    if (files.isEmpty())
    {
        g.setColour (LookColours::label);
        g.drawText ("Empty Folder", listBox.getBounds(), juce::Justification::centred, true);
    }

    g.setColour (LookColours::panel);
    const auto x = (float) (folderTree.getRight() + 4);
    g.drawLine (x, 0.0f, x, (float) getHeight(), 2.0f);
}

void Manager::ListView::paintOverChildren (juce::Graphics& g)
{
    if (searchText.isEmpty())
        return;

    const juce::Font font (14.0f);
    // The badge is the text width plus 12 by 20 pixels, drawn 4 pixels inside the list's
    // bottom-right corner.
    const int w = font.getStringWidth (searchText) + 12, h = 20;
    const juce::Rectangle<int> box (listBox.getRight() - w - 4, listBox.getBottom() - h - 4, w, h);

    g.setColour (LookColours::panelDark.withAlpha (0.9f));
    g.fillRoundedRectangle (box.toFloat(), 4.0f);
    g.setColour (LookColours::labelHighlight);
    g.setFont (font);
    g.drawText (searchText, box, juce::Justification::centred, false);
}

int Manager::ListView::getNumRows()
{
    return files.size();
}

juce::Component* Manager::ListView::refreshComponentForRow (int row, bool isSelected, juce::Component* existing)
{
    // Rows past the file list get no component, and any existing one is deleted.
    if (! juce::isPositiveAndBelow (row, files.size()))
    {
        delete existing;
        return nullptr;
    }

    // An existing list item is reused; any other component is replaced.
    auto* item = dynamic_cast<LibraryFileListItem*> (existing);
    if (item == nullptr)
    {
        delete existing;
        item = new LibraryFileListItem (*this);
    }

    item->setEntry (files[row], isSelected);
    return item;
}

void Manager::ListView::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && juce::isPositiveAndBelow (row, files.size()))
        LibraryFileOperations (files[row], *this).showContextMenu();
}

void Manager::ListView::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (juce::isPositiveAndBelow (row, files.size()))
        open (files[row]);
}

juce::var Manager::ListView::getDragSourceDescription (const juce::SparseSet<int>&)
{
    // This is the description the tree items accept in isInterestedInDragSource.
    return fileItem;
}

//==============================================================================
XciConfigurationManagerView::XciConfigurationManagerView (const ObjConfig& c)
    : XmlComponentInterface (c),
      messageHandler (*c.router)
{
    // The row height defaults to 16; update accepts only values above 8.
    definition->declareAttribute ("row_height", 16.0, "The height of the rows in pixels (above 8)");

    messageHandler.addHandler ("notify/open_preset_manager_with_instance_tag", "Open the manager",
                               [this] (const Msg& m) { openFor (m.payload.toString()); });

    holder.setContent (this);
    // Until a manager message names another instance tag, the view shows the "plugin_presets"
    // target.
    target = c.targets != nullptr ? c.targets->find ("plugin_presets") : nullptr;
    holder.setTitle (target != nullptr ? target->getDisplayName() : juce::String());
    holder.colour = LookColours::panel.withMultipliedBrightness (0.2f);
    holder.repaint();

    makeListView();
}

XciConfigurationManagerView::~XciConfigurationManagerView()
{
    // The list view goes first, while the holder still contains this component.
    listView.reset();
    holder.setContent (nullptr);
}

void XciConfigurationManagerView::update()
{
    const auto text = getDefinition().getProperty ("row_height").toString().trim();

    // Only digits and dots above 8 are taken: "12.5" sets 12.5, while "8" and "-3" leave the
    // height unchanged.
    if (text.isNotEmpty() && text.containsOnly ("0123456789.") && text.getFloatValue() > 8.0f)
        rowHeight = text.getFloatValue();

    // The list view may exist already: the attribute applies to it at once.
    if (listView != nullptr)
    {
        listView->getListBox().setRowHeight (juce::jmax (1, (int) rowHeight));
        // The tree is rebuilt so its items pick up the new row height.
        listView->getFolderTree().refreshTree();
    }
}

void XciConfigurationManagerView::resized()
{
    if (listView != nullptr)
        listView->setBounds (getLocalBounds());
}

void XciConfigurationManagerView::makeListView()
{
    listView.reset();

    // Without a target no list view exists; resized and update both allow for that.
    if (target == nullptr)
        return;

    listView = std::make_unique<ListView> (*this, *target);
    addAndMakeVisible (*listView);
    listView->setBounds (getLocalBounds());
}

void XciConfigurationManagerView::openFor (const juce::String& instanceTag)
{
    auto* found = config.targets != nullptr ? config.targets->find (instanceTag) : nullptr;
    if (found == nullptr)
        return;

    // The list view is rebuilt only for a different target or when none exists yet.
    if (found != target || listView == nullptr)
    {
        target = found;
        makeListView();
    }

    holder.setTitle (target->getDisplayName());
    holder.setVisible (true);

    listView->refresh();
    // Focus moves to the list only once the window is actually showing.
    if (listView->isShowing())
        listView->getListBox().grabKeyboardFocus();
}

} // namespace wmk
