/*
 * Answers save requests. The constructor's handler for savePresetMessageId calls open unless a
 * request is already running. open finds the target and shows a name dialog whose answer goes to
 * save. save checks the name, picks the first writable library root and resolves the folder chain
 * and file. It then writes at once, or asks about overwriting first. Each ending clears the busy
 * flag through finish, and the dialog callbacks hold weak references so that answers arriving
 * after destruction are ignored.
 */
#include "wmk_plugin/xci/windows/preset_saver.h"

#include "wmk_core/messages/MessageRouter.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/presets/configuration_target.h"
#include "wmk_plugin/xci/GenericDialog.h"
#include "wmk_plugin/xci/LookColours.h"

namespace wmk
{
namespace wmk
{

namespace
{
    const char* const presetSaverSource = "corelib/wmk_plugin/xci/windows/preset_saver";
    const char* const invalidName = "Invalid characters in name, or name too short.";

    /** The trimmed, non-empty segments of a name split at "/". */
    juce::StringArray segmentsOf (const juce::String& name)
    {
        juce::StringArray segments;
        // Splitting, trimming and dropping empties turn " Bank / /Pad 2" into "Bank" and "Pad 2".
        segments.addTokens (name, "/", {});
        segments.trim();
        segments.removeEmptyStrings();
        return segments;
    }

    /** Runs a dialog answer once: a button's own key-up shortcut may answer again. */
    std::function<void (int)> answerOnce (std::function<void (int)> answer)
    {
        // The flag is shared, so every copy of the returned callback sees the same answered state.
        auto answered = std::make_shared<bool> (false);
        return [answered, answer = std::move (answer)] (int index)
        {
            // std::exchange returns the old value while setting true, so only the first call
            // passes.
            if (! std::exchange (*answered, true))
                answer (index);
        };
    }
}

XciPresetSaver::XciPresetSaver (const ObjConfig& c)
    : ::wmk::XmlComponentInterface (c),
      handlers (*c.router)
{
    handlers.addHandlerForId (savePresetMessageId, [this] (const Msg& m)
    {
        // Requests arriving while a dialog is up are dropped, not queued.
        if (! busy)
            open (m.payload.toString());
    });
}

XciPresetSaver::~XciPresetSaver()
{
    // The dialogs are destroyed in the body while the whole saver is still intact, the
    // confirmation before the name dialog.
    confirmDialog.reset();
    nameDialog.reset();
}

void XciPresetSaver::update()
{
    // Hides itself on each update; the saver shows nothing of its own.
    setVisible (false);
}

void XciPresetSaver::paint (juce::Graphics& g)
{
    g.fillAll (LookColours::panel);
}

bool XciPresetSaver::isValidName (const juce::String& name)
{
    return name.isNotEmpty()
        && name.removeCharacters ("/").containsOnly (GenericDialog::allowedNameCharacters);
}

juce::String XciPresetSaver::toDefaultName (const juce::String& currentName)
{
    const auto allowed = juce::String (GenericDialog::allowedNameCharacters) + "/";
    // Characters outside the allowed set are removed and the result is cut to 64 characters. If
    // nothing is left, the default is "Untitled".
    const auto filtered = currentName.retainCharacters (allowed).substring (0, maxNameLength);
    return filtered.isEmpty() ? juce::String ("Untitled") : filtered;
}

void XciPresetSaver::open (const juce::String& instanceTag)
{
    busy = true;
    // The target is kept for save and write, which run after the dialog answers.
    target = config.targets != nullptr ? config.targets->find (instanceTag) : nullptr;

    if (target == nullptr)
    {
        reportError (4, "61", presetSaverSource, "Serious Error", {});
        // Clearing busy here keeps a failed lookup from blocking later requests.
        finish();
        return;
    }

    nameDialog = GenericDialog::createNameEntryDialog ("Save Preset", "Enter preset name", this,
                                                       toDefaultName (target->getCurrentMetadata().getName()));

    // Unlike the manager's dialogs, the saver's entry also takes "/" for sub-folders.
    if (auto* entry = nameDialog->getEntry())
        entry->setInputRestrictions (maxNameLength, juce::String (GenericDialog::allowedNameCharacters) + "/");

    juce::WeakReference<XciPresetSaver> self (this);
    // The raw dialog pointer is only used inside its own callback, to read the entry text.
    auto* dialog = nameDialog.get();
    nameDialog->setButtonCallback (answerOnce ([self, dialog] (int index)
    {
        if (self == nullptr)
            return;

        // Button 0 confirms; any other index ends the request without saving.
        if (index == 0)
            self->save (dialog->getEntryText());
        else
            self->finish();
    }));
}

void XciPresetSaver::save (const juce::String& name)
{
    auto& router = config.router->getRouter();
    const auto segments = segmentsOf (name);
    bool valid = ! segments.isEmpty();

    for (auto& s : segments)
        valid = valid && isValidName (s) && ! s.containsChar ('/');

    if (! valid || target == nullptr)
    {
        notifyError (router, invalidName);
        finish();
        return;
    }

    LibraryFile::Ptr root;
    // The first root that is not read-only receives the preset.
    if (auto superRoot = target->getSuperRoot())
        for (auto* r : superRoot->getRoots())
            if (! r->isReadOnly())
            {
                root = r;
                break;
            }

    if (root == nullptr)
    {
        reportError (2, "122", presetSaverSource, "no save location found", {});
        finish();
        return;
    }

    // The folders on the way, each a direct child of the one before.
    LibraryFile::Array folders;
    auto folder = root;
    // Walks all segments but the last: "Bank/Sub/Pad" records Bank and Bank/Sub, to be created
    // later by write. A null child ends the walk and leads to the error below.
    for (int i = 0; i < segments.size() - 1 && folder != nullptr; ++i)
    {
        folder = folder->getChild (segments[i]);
        folders.add (folder);
    }

    // The last segment plus the target's extension names the file inside the final folder.
    auto file = folder != nullptr ? folder->getChild (segments[segments.size() - 1] + "." + target->getFileExtension())
                                  : nullptr;
    if (file == nullptr)
    {
        reportError (2, "122", presetSaverSource, "no save location found", {});
        finish();
        return;
    }

    // An existing folder with the file's name is refused rather than replaced.
    if (file->exists() && file->isFolder())
    {
        notifyError (router, "You cannot overwrite a folder with a file of the same name.");
        finish();
        return;
    }

    // A new file is written without asking, and the request ends whether or not the write
    // succeeds.
    if (! file->exists())
    {
        const auto result = write (folders, file);
        if (result.failed())
            notifyError (router, result.getErrorMessage());
        finish();
        return;
    }

    // The request stays busy until this question is answered.
    confirmDialog = GenericDialog::createYesNoDialog ("SAVE", "Overwrite existing preset with this name?", this);

    juce::WeakReference<XciPresetSaver> self (this);
    // folders and file are captured by value, so the answer works on the same paths that save
    // resolved.
    confirmDialog->setButtonCallback (answerOnce ([self, folders, file] (int index)
    {
        if (self == nullptr)
            return;

        if (index == 0)
        {
            const auto result = self->write (folders, file);
            if (result.failed())
                notifyError (self->config.router->getRouter(), result.getErrorMessage());
        }

        // Both answers end the request.
        self->finish();
    }));
}

juce::Result XciPresetSaver::write (const LibraryFile::Array& folders, LibraryFile::Ptr file)
{
    for (auto* folder : folders)
    {
        // Folders are created parent first, in the order save recorded them; existing ones are
        // skipped.
        if (folder->exists())
            continue;

        const auto made = folder->createFolder();
        if (made.failed())
            return made.getErrorMessage().isNotEmpty() ? made : juce::Result::fail ("Could not save.  Disk space?");
    }

    return target->savePreset (file);
}

} // namespace wmk
} // namespace wmk
