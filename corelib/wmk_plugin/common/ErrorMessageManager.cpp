/*
 * Drives the error dialog from a 500 ms timer. Message handlers fill two queues, pickNext chooses
 * the record, show builds and launches the dialog and passes new records to the report sink, and
 * Ok removes the shown record from the queue that owns it. shown tracks the record on screen and
 * reported the last one sent, so a repeat is neither rebuilt nor sent again.
 */
#include "ErrorMessageManager.h"

#include <wmk_core/system_functions/CrashSubmitter.h>
#include <wmk_plugin/xci/LookAndFeelWM.h>

namespace wmk
{

namespace
{
    // Every routed message becomes a level-2 NOTICE record with only text, level and owner set,
    // whichever queue receives it. The owner is what lets the Ok handler remove it from that
    // queue.
    ErrorRecord recordFromMessage (const Msg& msg, ErrorQueueBase& queue)
    {
        ErrorRecord r;
        r.text = msg.payload.toString();
        r.levelName = "NOTICE";
        r.level = 2;
        r.owner = &queue;
        return r;
    }

    ErrorMessageManager::ReportSink sharedSubmitterSink()
    {
        // Held for the manager's life, so a report is not cancelled by the holder's release.
        auto submitter = std::make_shared<juce::SharedResourcePointer<CrashSubmitter>>();
        // The lambda holds a shared copy of the pointer, so the submitter stays alive as long as
        // any copy of the sink does.
        return [submitter] (const juce::String& report) { (*submitter)->send (report); };
    }
}

ErrorMessageManager::ErrorMessageManager (juce::Component& ownerComponent, MessageRouterProxy& proxy)
    : owner (ownerComponent),
      errorHandler (proxy),
      noticeHandler (proxy),
      sink (sharedSubmitterSink())
{
    errorHandler.addHandler ("notify/error", "Error message queue.",
                             [this] (const Msg& m) { errorQueue.add (recordFromMessage (m, errorQueue)); });
    noticeHandler.addHandler ("notify/notice", "Error message queue.",
                              [this] (const Msg& m) { noticeQueue.add (recordFromMessage (m, noticeQueue)); });
    startTimer (500);
}

ErrorMessageManager::~ErrorMessageManager()
{
    // Stopping the timer first keeps a tick from rebuilding the dialog while the manager is being
    // destroyed.
    stopTimer();
    dialog.reset();
}

ErrorRecord ErrorMessageManager::pickNext() const
{
    if (auto* buffer = SystemErrorBuffer::getInstance())
    {
        auto r = buffer->pending.first();

        if (! r.isEmpty())
            return r;
    }

    auto r = errorQueue.first();

    if (! r.isEmpty())
        return r;

    if (! noticesHeld)
        return noticeQueue.first();

    return {};
}

void ErrorMessageManager::timerCallback()
{
    if (isHeld())
    {
        // Taken down, not dismissed: the record stays queued and is shown again later.
        shown = {};
        dialog.reset();
        return;
    }

    const auto next = pickNext();

    if (next.isEmpty())
    {
        shown = {};
        dialog.reset();
        return;
    }

    // The same record is already on screen, so the dialog stays as it is rather than being rebuilt
    // every tick.
    if (! shown.isEmpty() && next == shown)
        return;

    show (next);
}

void ErrorMessageManager::show (const ErrorRecord& record)
{
    // No editor above the owner yet: nobody could dismiss a dialog, so try again next tick.
    if (GenericDialog::findEditorAbove (&owner) == nullptr)
        return;

    dialog.reset();

    auto d = std::make_unique<GenericDialog>();
    d->setMessage (buildMessage (record));
    d->addButton ("Ok", 0);
    d->setListener (this);
    d->setAlwaysOnTop (true);
    GenericDialog::launch (*d, &owner);

    // launch found nowhere to attach the dialog, so it is dropped and nothing is recorded as shown
    // or reported.
    if (d->getParentComponent() == nullptr)
        return;

    // Centred, so that it never sits over the editor's corner items alone.
    d->setBounds (d->getBounds().withSizeKeepingCentre (juce::jmin (d->getWidth(), 400), juce::jmin (d->getHeight(), 400)));
    dialog = std::move (d);
    shown = record;

    // A record taken down by a hold and shown again is reported once.
    if (sendReports && sink && ! (record == reported))
        sink (reportTextFor (record));

    reported = record;
}

void ErrorMessageManager::genericDialogButtonClicked (int)
{
    if (shown.isEmpty())
        return;

    if (shown.owner != nullptr)
        shown.owner->remove (shown);

    shown = {};
    // Clearing reported lets the same text be reported again if it is queued again later.
    reported = {};
}

juce::AttributedString ErrorMessageManager::buildMessage (const ErrorRecord& record)
{
    auto title = record.levelName;
    auto message = record.text;

    // Text "Title**Body" shows "Title" as the heading and "Body" as the message; without "**" the
    // level name is the heading.
    if (message.contains ("**"))
    {
        title = record.text.upToFirstOccurrenceOf ("**", false, false);
        message = record.text.fromFirstOccurrenceOf ("**", false, false);
    }

    juce::AttributedString s;
    s.append (title + "\n\n", getLookFont (10.0f), juce::Colour (0xFFE0E0E0));
    s.append (message + "\n", getLookFont (5.0f), juce::Colour (0xFFC0C0C0));

    if (record.line.isNotEmpty())
    {
        const auto name = record.sourceFile.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
        s.append ("\n\n" + name + " " + record.line, juce::Font (11.0f), juce::Colour (0xFFC0C0C0));
    }

    return s;
}

juce::String ErrorMessageManager::reportTextFor (const ErrorRecord& record)
{
    if (record.sourceFile.isEmpty())
        return record.text;

    // e.g. level NOTICE, file "src\a.cpp", line "12" and text "x" give "NOTICE [src/a.cpp/12] x".
    return record.levelName + " [" + record.sourceFile.replaceCharacter ('\\', '/') + "/" + record.line + "] " + record.text;
}

} // namespace wmk
