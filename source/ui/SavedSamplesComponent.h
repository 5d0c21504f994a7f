#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/messages/MessageRouter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class FilenameLabelComponent;

/** The "SAVED CLIPS" panel: the WAV clips of the clips folder (the global setting
    "save_folder"), one row each, with audition, rename, reveal, trash and drag-out.

    It is also the maker of clip files: createWriter() names, opens and formats a new
    16-bit stereo broadcast-wave clip. A clip that cannot be written is reported once
    at level 2 ("Could not save the clip to <path>"), never dropped silently.

    The list reads the settings and the status from the processor's store tree (its
    children "config" and "status"). Its rows are made when it is first shown: a
    processor without an editor keeps only the entries. Message thread only; the lock
    guards the counter.
*/
class SavedSamplesComponent : public juce::ListBoxModel,
                              public juce::Component,
                              public juce::MultiTimer,
                              public juce::AsyncUpdater,
                              private juce::ValueTree::Listener
{
public:
    /** One file of the list; highlight runs from 1 (just found) down to 0. */
    struct Entry
    {
        juce::File file;
        float highlight = 0.0f;
    };

    /** A clip being written. Deleting it completes the WAV header, closes the file and
        then calls the completion callback.
    */
    class ClipWriter
    {
    public:
        ClipWriter (std::unique_ptr<juce::AudioFormatWriter> writer, juce::File file,
                    std::function<void()> completion);
        ~ClipWriter();

        /** Writes n frames, each sample as clamp (round (s * 32768), -32767, 32767).
            False when the clip has failed (reported once, on the first failure).
        */
        bool write (const float* left, const float* right, int n);

        const juce::File& getFile() const noexcept   { return file; }
        bool hasFailed() const noexcept              { return failed; }

        /** Marks the clip as failed and reports it, unless that was done already. */
        void fail();

        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::File file;
        std::function<void()> completion;

    private:
        bool failed = false;
        std::vector<int> scratch;

        JUCE_DECLARE_NON_COPYABLE (ClipWriter)
    };

    using DragStarter = std::function<bool (const juce::StringArray& uris, bool canMove, juce::Component* source)>;

    SavedSamplesComponent (juce::ValueTree store, wmk::MessageRouter& router);
    ~SavedSamplesComponent() override;

    //==============================================================================
    /** The next free "<base> NNN.wav" in the clips folder, or an empty File when there
        is no folder. Numbers are never reused within this instance.
    */
    juce::File makeUniqueFile (const juce::String& baseName);

    /** A writer for a new clip. Never null: a clip that cannot be opened comes back
        failed (already reported), and its writes do nothing.
    */
    std::unique_ptr<ClipWriter> createWriter (const juce::String& baseName, const juce::String& description,
                                              double sampleRate);

    /** Re-reads the folder; see the class comment for the rules. */
    void rescan();

    void startAudition (const juce::File& file);
    void stopAudition();
    bool isAuditioned (const juce::File& file) const noexcept   { return auditionedFile != juce::File() && auditionedFile == file; }
    juce::File getAuditionedFile() const                        { return auditionedFile; }
    juce::int64 getAuditionedId() const noexcept                { return auditionedId; }

    /** A row renamed its file: the clip playing keeps its play state under the new name. */
    void clipRenamed (const juce::File& from, const juce::File& to);

    juce::File getFolder() const                                { return folder; }
    int getNumEntries() const noexcept                          { return (int) entries.size(); }
    Entry* getEntry (int index) const noexcept;
    /** The list of rows, made on first use (see the class comment). */
    juce::ListBox& getListBox();
    FilenameLabelComponent* getRowComponent (int row) const;

    /** The row menu: 1 reveal, 2 trash, 3 refresh, 4 rename. */
    static juce::PopupMenu buildRowMenu();

    /** Acts on the menu's choice for the file (copied: its row may be gone by now). */
    void handleRowMenuResult (int id, juce::File file);

    /** "file://" + the path's UTF-8 bytes, all but A-Z a-z 0-9 - . _ ~ / as %XX. */
    static juce::String fileUriFor (const juce::File& file);

    /** Starts an external drag of the file (the rows call this). */
    void startDragOut (const juce::File& file, juce::Component* source);

    /** Replaces the call that hands a drag to the desktop (tests). */
    void setDragStarter (DragStarter starter)                   { dragStarter = std::move (starter); }

    /** Called with the chosen file just before it is opened (tests). */
    void setBeforeOpenHook (std::function<void (const juce::File&)> hook)   { beforeOpen = std::move (hook); }

    /** Sets the next counter value (tests). */
    void setFileCounter (int next);

    //==============================================================================
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void listBoxItemClicked (int, const juce::MouseEvent&) override {}
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void timerCallback (int timerId) override;
    void handleAsyncUpdate() override;

    static constexpr int rescanTimer = 0;
    static constexpr int fadeTimer = 1;

private:
    void setFolderFromSetting();
    void refreshRows();
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeRedirected (juce::ValueTree&) override    { setFolderFromSetting(); }

    juce::ValueTree store, config;
    wmk::MessageRouter& router;
    wmk::AutoMessageHandler<wmk::MessageRouter> handler { router };

    juce::File folder;
    std::vector<std::unique_ptr<Entry>> entries;
    juce::File auditionedFile;
    juce::int64 auditionedId = -1;

    int fileCounter = 1;
    juce::CriticalSection counterLock;

    // Made when the panel is first shown or asked for, not with the processor: any list
    // box starts JUCE's desktop, whose theme query forks a child process that stalls the
    // audio threads of every instance already playing in the host.
    std::unique_ptr<juce::ListBox> listBox;
    DragStarter dragStarter;
    std::function<void (const juce::File&)> beforeOpen;

    JUCE_DECLARE_NON_COPYABLE (SavedSamplesComponent)
};
