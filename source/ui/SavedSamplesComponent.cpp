/*
 * Keeps the list of WAV clips in the configured folder and writes new ones. The folder comes from
 * the "save_folder" property of the store's config child. Rescan runs when that property changes,
 * on a 10-second timer, after some row actions, and through triggerAsyncUpdate when a ClipWriter
 * is deleted. It compares the folder's paths with the entries, appends new files with a fading
 * highlight and drops vanished ones. createWriter picks a numbered name under the counter lock,
 * opens a stream and wraps a 16-bit stereo WAV writer in a ClipWriter, which converts float frames
 * in chunks. Auditioning sends the loaded sample to the router, and the state is cleared when the
 * router reports that sample's id as stopped.
 */
#include "SavedSamplesComponent.h"
#include "FilenameLabelComponent.h"

#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_core/system_functions/desktop_services.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/xci/LookColours.h"

#include <algorithm>
#include <set>

namespace
{
    const juce::String savedSamplesSource ("SavedSamplesComponent.cpp");
    const juce::Identifier saveFolderId ("save_folder");

    void reportClipFailure (const juce::String& line, const juce::String& path)
    {
        // Both fail() and createWriter report through here, so every failed clip gets the same
        // message and level.
        wmk::reportError (2, line, savedSamplesSource, "Could not save the clip to %s", path);
    }

    // Example: 1.0 gives 32768, clamped to 32767; -1.0 gives -32768, clamped to -32767; 0.5 gives
    // 16384.
    int toSample16 (float s) noexcept
    {
        // Symmetric range, so a full-scale sine stays symmetric in the clip.
        return juce::jlimit (-32767, 32767, (int) std::lround ((double) s * 32768.0));
    }
}

//==============================================================================
SavedSamplesComponent::ClipWriter::ClipWriter (std::unique_ptr<juce::AudioFormatWriter> w, juce::File f,
                                               std::function<void()> c)
    : writer (std::move (w)), file (std::move (f)), completion (std::move (c))
{
    // A ClipWriter built with no format writer is failed from the start, so write() returns false
    // at once; createWriter has already reported it, which is why fail() is not called here.
    if (writer == nullptr)
        failed = true;
}

SavedSamplesComponent::ClipWriter::~ClipWriter()
{
    // The file is closed before the completion runs, so the rescan it queues sees the finished
    // clip.
    writer.reset();   // rewrites the header with the final length and closes the file

    if (completion)
        completion();
}

void SavedSamplesComponent::ClipWriter::fail()
{
    // Repeated failures are reported only the first time.
    if (failed)
        return;

    failed = true;
    reportClipFailure ("62", file.getFullPathName());
}

bool SavedSamplesComponent::ClipWriter::write (const float* left, const float* right, int n)
{
    if (failed || writer == nullptr)
        return false;

    constexpr int chunk = 4096;
    // Two chunk-sized halves, left then right; after the first call resize keeps the same size, so
    // the buffer is allocated once per clip.
    scratch.resize ((size_t) chunk * 2);

    for (int done = 0; done < n;)
    {
        // Example: n = 10000 is written as 4096, 4096 and 1808 frames.
        const auto count = juce::jmin (chunk, n - done);
        int* l = scratch.data();
        int* r = scratch.data() + chunk;

        // JUCE's 16-bit writer keeps the upper half of each 32-bit value.
        for (int i = 0; i < count; ++i)
        {
            // Example: s = 0.5 gives 16384, stored as 16384 * 65536 = 1073741824; the largest
            // magnitude, 32767 * 65536, still fits in an int.
            l[i] = toSample16 (left[done + i]) * 65536;
            r[i] = toSample16 (right[done + i]) * 65536;
        }

        // The format writer takes a null-terminated array of channel pointers.
        const int* channels[] = { l, r, nullptr };
        if (! writer->write (channels, count))
        {
            fail();
            return false;
        }

        done += count;
    }

    return true;
}

//==============================================================================
SavedSamplesComponent::SavedSamplesComponent (juce::ValueTree storeRoot, wmk::MessageRouter& r)
    : store (storeRoot), router (r)
{
    // Created when missing, so the listener added below has a tree to watch before any folder is
    // set.
    config = store.getOrCreateChildWithName ("config", nullptr);

    setComponentID ("saved_samples");

    dragStarter = [] (const juce::StringArray& uris, bool canMove, juce::Component* source)
    {
        return juce::DragAndDropContainer::performExternalDragDropOfFiles (uris, canMove, source);
    };

    // Picks up clips added or removed outside the plugin every 10 seconds.
    startTimer (rescanTimer, 10000);

    config.addListener (this);
    // The listener is attached before the first read, so a folder change made later is not missed.
    setFolderFromSetting();

    handler.addHandler ("notify/audition_status_stopped", [this] (const wmk::Msg& msg)
    {
        // Only an integer payload can carry a sample id; any other payload is ignored.
        if (! (msg.payload.isInt() || msg.payload.isInt64()))
            return;

        // Acts only on the id this list started; since -1 means nothing is auditioned, a payload
        // of -1 never clears anything.
        if ((juce::int64) msg.payload == auditionedId && auditionedId != -1)
        {
            auditionedFile = juce::File();
            auditionedId = -1;
            refreshRows();
        }
    });
}

SavedSamplesComponent::~SavedSamplesComponent()
{
    config.removeListener (this);
    stopTimer (rescanTimer);
    stopTimer (fadeTimer);
    // Stops both timers and any queued rescan, and detaches the model so the list box does not
    // call back into this object while it is being destroyed.
    cancelPendingUpdate();
    if (listBox != nullptr)
        listBox->setModel (nullptr);
}

juce::ListBox& SavedSamplesComponent::getListBox()
{
    if (listBox != nullptr)
        return *listBox;

    listBox = std::make_unique<juce::ListBox>();
    listBox->setModel (this);
    listBox->setRowHeight (16);
    listBox->getViewport()->setScrollBarThickness (10);
    listBox->setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff101010));
    auto& bar = listBox->getVerticalScrollBar();
    bar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    bar.setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff808080).withAlpha ((juce::uint8) 0x33));
    bar.setColour (juce::ScrollBar::thumbColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    addAndMakeVisible (*listBox);
    // resized() now finds the list box and places it below the header.
    resized();

    // As a list made at once would stand: the newest clip in view.
    listBox->updateContent();
    if (! entries.empty())
        listBox->scrollToEnsureRowIsOnscreen ((int) entries.size() - 1);

    return *listBox;
}

void SavedSamplesComponent::parentHierarchyChanged()
{
    // Being added to a parent means the panel is about to be shown, so the rows are built now.
    if (getParentComponent() != nullptr)
        getListBox();
}

void SavedSamplesComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only save_folder on the config child causes a re-read; any other property change is ignored.
    if (tree == config && property == saveFolderId)
        setFolderFromSetting();
}

void SavedSamplesComponent::setFolderFromSetting()
{
    // Example: " /clips " trims to "/clips" and is used; "clips" is relative, becomes the empty
    // File, and the rescan then empties the list.
    const auto path = config.getProperty (saveFolderId).toString().trim();

    // A relative path would depend on the host's working folder: treat it as no folder.
    folder = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    rescan();
}

juce::File SavedSamplesComponent::makeUniqueFile (const juce::String& baseName)
{
    // Locked because createWriter's no-folder path also takes numbers from the counter.
    const juce::ScopedLock sl (counterLock);

    for (;;)
    {
        // Taken before the folder check, so even a call that returns no file uses up a number.
        const auto number = fileCounter++;
        if (folder == juce::File())
            return {};

        // Example: base "Clip" with counter 7 gives "Clip 007.wav"; counter 1234 gives "Clip
        // 1234.wav", since padding only fills up to three digits.
        auto candidate = folder.getChildFile (baseName + " " + juce::String (number).paddedLeft ('0', 3) + ".wav");
        // Existing files are skipped, so clips left from earlier sessions are not overwritten.
        if (candidate.getFullPathName().isEmpty() || ! candidate.exists())
            return candidate;
    }
}

void SavedSamplesComponent::setFileCounter (int next)
{
    const juce::ScopedLock sl (counterLock);
    fileCounter = next;
}

std::unique_ptr<SavedSamplesComponent::ClipWriter>
SavedSamplesComponent::createWriter (const juce::String& baseName, const juce::String& description, double sampleRate)
{
    // The completion can run after this panel is deleted, so it holds a SafePointer and queues a
    // rescan only while the panel still exists.
    juce::Component::SafePointer<SavedSamplesComponent> safeThis (this);
    auto completion = [safeThis]
    {
        if (auto* list = safeThis.getComponent())
            list->triggerAsyncUpdate();
    };

    // Every failure path reports here and still returns a ClipWriter, failed because its writer is
    // null, so callers never receive null.
    auto failedClip = [&] (const juce::String& line, const juce::File& file, const juce::String& shownPath)
    {
        reportClipFailure (line, shownPath);
        return std::make_unique<ClipWriter> (nullptr, file, completion);
    };

    // With no folder nothing is opened; the report shows the name the clip would have had, which
    // uses up a counter number.
    if (folder == juce::File())
    {
        const juce::ScopedLock sl (counterLock);
        return failedClip ("171", {}, baseName + " " + juce::String (fileCounter++).paddedLeft ('0', 3) + ".wav");
    }

    // A missing folder is created here; when that fails too, the report names the file that would
    // have been used.
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        auto file = makeUniqueFile (baseName);
        return failedClip ("178", file, file.getFullPathName());
    }

    // Another process may create the chosen name between the check and the open; the
    // stream would then append to its file, so a non-empty file means: take the next name.
    for (;;)
    {
        auto file = makeUniqueFile (baseName);
        if (file == juce::File())
            return failedClip ("187", {}, baseName);

        if (beforeOpen)
            beforeOpen (file);

        auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);
        if (stream->failedToOpen())
            return failedClip ("194", file, file.getFullPathName());

        if (stream->getPosition() != 0)
            continue;

        juce::WavAudioFormat wav;
        const auto metadata = juce::WavAudioFormat::createBWAVMetadata (baseName + description, "Kelvo", "",
                                                                        juce::Time::getCurrentTime(), 0, "");
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                              juce::AudioChannelSet::stereo(),
                                                                              16, metadata, 0));
        if (writer == nullptr)
        {
            stream.reset();   // the format does not take the stream when it refuses
            return failedClip ("208", file, file.getFullPathName());
        }

        stream.release();   // owned by the writer now
        return std::make_unique<ClipWriter> (std::move (writer), file, completion);
    }
}

//==============================================================================
void SavedSamplesComponent::rescan()
{
    juce::Array<juce::File> found;
    // A folder that is unset or missing gives an empty set, which removes every entry below; the
    // extension test ignores case, so both "a.WAV" and "b.wav" are listed.
    if (folder != juce::File() && folder.isDirectory())
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            if (f.getFileExtension().equalsIgnoreCase (".wav"))
                found.add (f);

    // The same set of exact paths: nothing to do. Counting would miss a replaced file.
    std::set<juce::String> foundPaths, knownPaths;
    for (const auto& f : found)
        foundPaths.insert (f.getFullPathName());
    for (const auto& e : entries)
        knownPaths.insert (e->file.getFullPathName());

    if (foundPaths == knownPaths)
        return;

    // Natural order puts "Clip 2.wav" before "Clip 10.wav", and case is ignored.
    std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFileName().compareNatural (b.getFileName(), false) < 0;
    });

    // On a scan that starts with no entries, new files get no highlight; on a later scan they
    // start fully lit and the fade timer dims them.
    const bool hadEntries = ! entries.empty();
    bool added = false;

    for (const auto& f : found)
    {
        if (knownPaths.count (f.getFullPathName()) != 0)
            continue;

        auto entry = std::make_unique<Entry>();
        entry->file = f;
        entry->highlight = hadEntries ? 1.0f : 0.0f;
        entries.push_back (std::move (entry));
        added = true;

        if (hadEntries)
            startTimer (fadeTimer, 50);
    }

    // Entries whose paths left the folder are dropped; the survivors keep their order, so new
    // clips stay at the end even when their names sort earlier.
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&] (const std::unique_ptr<Entry>& e) { return foundPaths.count (e->file.getFullPathName()) == 0; }),
                   entries.end());

    refreshRows();

    // Scrolls to the last row, where newly found clips were appended.
    if (added && ! entries.empty() && listBox != nullptr)
        listBox->scrollToEnsureRowIsOnscreen ((int) entries.size() - 1);
}

void SavedSamplesComponent::refreshRows()
{
    if (listBox != nullptr)
    {
        listBox->updateContent();
        // After the rows are rebuilt, each visible row component takes its selected look from the
        // list box again.
        for (int row = 0; row < getNumRows(); ++row)
            if (auto* c = getRowComponent (row))
                c->setSelected (listBox->isRowSelected (row));
        listBox->repaint();
    }
    repaint();
}

SavedSamplesComponent::Entry* SavedSamplesComponent::getEntry (int index) const noexcept
{
    // An out-of-range index, negative included, gives nullptr instead of reading the vector.
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? entries[(size_t) index].get() : nullptr;
}

FilenameLabelComponent* SavedSamplesComponent::getRowComponent (int row) const
{
    // Null when there is no list box yet, the row has no component on screen, or that component is
    // of another type.
    return listBox != nullptr ? dynamic_cast<FilenameLabelComponent*> (listBox->getComponentForRowNumber (row)) : nullptr;
}

//==============================================================================
void SavedSamplesComponent::startAudition (const juce::File& file)
{
    // A file that fails to load is ignored, and any current audition stays as it is.
    wmk::AudioSampleFile::Ptr sample (new wmk::AudioSampleFile());
    if (! sample->loadFromFile (file))
        return;

    auditionedFile = file;
    auditionedId = sample->getId();
    // The router receives the loaded sample itself; its id is kept so a later stopped notice can
    // be matched to it.
    router.send ({ router.getIdFor ("notify/audition_attached"), juce::var (sample.get()) });
    refreshRows();
}

void SavedSamplesComponent::clipRenamed (const juce::File& from, const juce::File& to)
{
    // The id stays: the player reports the clip it was given, not its file's new name.
    if (isAuditioned (from))
        auditionedFile = to;
}

void SavedSamplesComponent::stopAudition()
{
    // Local state is cleared at once without waiting for the stopped notice; when that notice
    // arrives, auditionedId is already -1 and the notice is ignored.
    router.sendMessage ("notify/audition_stop");
    auditionedFile = juce::File();
    auditionedId = -1;
    refreshRows();
}

//==============================================================================
juce::PopupMenu SavedSamplesComponent::buildRowMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Show in File Manager");
    menu.addItem (2, "Move To Trash");
    menu.addItem (3, "Refresh");
    menu.addItem (4, "Rename");
    return menu;
}

void SavedSamplesComponent::handleRowMenuResult (int id, juce::File file)
{
    switch (id)
    {
        case 1:
            wmk::DesktopServices::get().revealInFileManager (file);
            break;

        case 2:
            wmk::DesktopServices::get().moveToTrash (file);
            // Rescanned at once so the trashed clip's row disappears without waiting for the
            // timer.
            rescan();
            break;

        case 3:
            rescan();
            break;

        case 4:
            // The row is found by file, because rows may have shifted since the menu opened; if
            // the file is no longer listed, nothing happens.
            for (int row = 0; row < getNumRows(); ++row)
            {
                if (entries[(size_t) row]->file == file)
                {
                    // The row is selected without scrolling, so the rename starts only if that row
                    // currently has a component on screen.
                    getListBox().selectRow (row, true, true);
                    if (auto* c = getRowComponent (row))
                        c->startRename();
                    break;
                }
            }
            break;

        default:
            break;
    }
}

juce::String SavedSamplesComponent::fileUriFor (const juce::File& file)
{
    juce::String uri ("file://");
    const auto utf8 = file.getFullPathName().toUTF8();

    for (auto* p = utf8.getAddress(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                             || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain)
            uri << (char) c;
        else
            uri << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
    }

    return uri;
}

void SavedSamplesComponent::startDragOut (const juce::File& file, juce::Component* source)
{
    // With no starter set, a drag does nothing; the move flag is passed as true.
    if (dragStarter)
        dragStarter (juce::StringArray (fileUriFor (file)), true, source);
}

//==============================================================================
int SavedSamplesComponent::getNumRows()
{
    return (int) entries.size();
}

juce::Component* SavedSamplesComponent::refreshComponentForRow (int row, bool selected, juce::Component* existing)
{
    // The list box hands over the old row component, which is deleted, and a fresh one is made
    // every time, so a row never keeps state from another row.
    delete existing;

    auto* entry = getEntry (row);
    // A row past the end of the entries gets no component.
    if (entry == nullptr)
        return nullptr;

    // Each row receives its entry's current highlight and a callback that rescans the folder.
    auto* c = new FilenameLabelComponent (*this, getListBox(), row, entry->file, entry->highlight, [this] { rescan(); });
    c->setSelected (selected);
    return c;
}

void SavedSamplesComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (auto* c = getRowComponent (row))
        c->startRename();
}

void SavedSamplesComponent::paint (juce::Graphics& g)
{
    // The header is 25 pixels, or the whole height when the panel is shorter than that.
    const auto headerHeight = juce::jmin (getHeight(), 25);
    g.fillAll (juce::Colour (0xff2e2e2e));

    g.setColour (wmk::LookColours::labelHighlight);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText ("SAVED CLIPS", juce::Rectangle<int> (0, 0, getWidth(), headerHeight).withTrimmedLeft (5).withTrimmedTop (1),
                juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::black);
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());
    g.setColour (juce::Colour (0xff3b3b3b));
    g.drawHorizontalLine (1, 0.0f, (float) getWidth());
    g.setColour (juce::Colour (0xff252525));
    g.drawHorizontalLine (headerHeight, 0.0f, (float) getWidth());
}

void SavedSamplesComponent::resized()
{
    // The list fills everything below the header and is one pixel narrower than the panel.
    const auto headerHeight = juce::jmin (getHeight(), 25);
    // Laid out means about to be shown: the list is made now if not yet.
    if (listBox == nullptr && ! getLocalBounds().isEmpty())
        getListBox();   // lays it out
    else if (listBox != nullptr)
        listBox->setBounds (0, headerHeight, juce::jmax (0, getWidth() - 1), getHeight() - headerHeight);
}

void SavedSamplesComponent::timerCallback (int timerId)
{
    if (timerId == rescanTimer)
    {
        rescan();
        return;
    }

    if (timerId == fadeTimer)
    {
        bool anyLit = false;
        for (auto& e : entries)
        {
            if (e->highlight > 0.0f)
            {
                anyLit = true;
                // 0.03 per 50 ms tick: a clip found at 1.0 fades out over 34 ticks, about 1.7
                // seconds.
                e->highlight = juce::jmax (0.0f, e->highlight - 0.03f);
            }
        }

        // The timer stops on the first tick that finds nothing lit, which is one tick after the
        // last entry reaches zero.
        if (! anyLit)
            stopTimer (fadeTimer);

        if (listBox != nullptr)
            listBox->repaint();
    }
}

void SavedSamplesComponent::handleAsyncUpdate()
{
    // Queued by a finished ClipWriter, so the new clip appears without waiting for the 10-second
    // timer.
    rescan();
}
