#pragma once

#include <wmk_core/messages/AutoMessageHandler.h>
#include <wmk_core/utils/error_reporter.h>
#include <wmk_plugin/xci/GenericDialog.h>

#include <functional>

namespace wmk
{

/** Shows an editor's waiting errors and notices, one at a time, in a dialog over the
    plug-in editor that contains the owner component.

    Every 500 ms it picks the first waiting record: the process-wide error buffer
    first, then "notify/error" messages, then "notify/notice" messages (unless notices
    are held). A record leaves its queue only when the user presses "Ok". A record is
    counted as shown, and handed to the report sink, only once its dialog found an
    editor; otherwise the next tick tries again. Reports go out only while sendReports
    is set, which the editor does only after the user agreed.

    While the hold check answers true (another dialog or layer is open) nothing is
    shown and an open dialog is taken down; its record stays queued and comes back
    once the check answers false, so an error never covers another dialog. The
    dialog is centred in the editor. Message thread only.
*/
class ErrorMessageManager : public juce::Timer,
                            public GenericDialog::Listener
{
public:
    using ReportSink = std::function<void (const juce::String&)>;

    ErrorMessageManager (juce::Component& owner, MessageRouterProxy& proxy);
    ~ErrorMessageManager() override;

    void setNoticesHeld (bool shouldHold) noexcept      { noticesHeld = shouldHold; }
    bool areNoticesHeld() const noexcept                { return noticesHeld; }

    void setSendReports (bool shouldSend) noexcept      { sendReports = shouldSend; }
    bool isSendingReports() const noexcept              { return sendReports; }

    /** Set by the editor: true while errors must wait (a question, the tour or
        another dialog is open). */
    void setHoldCheck (std::function<bool()> check)     { holdCheck = std::move (check); }
    bool isHeld() const                                 { return holdCheck != nullptr && holdCheck(); }

    /** Replaces where reports go; by default the process-wide crash-report submitter. */
    void setReportSink (ReportSink newSink)             { sink = std::move (newSink); }

    /** The record that would be shown now (empty when nothing waits). */
    ErrorRecord pickNext() const;

    /** The dialog text for a record: title, message and, with a line, the source. */
    static juce::AttributedString buildMessage (const ErrorRecord& record);

    /** The text handed to the crash-report submitter for a record. */
    static juce::String reportTextFor (const ErrorRecord& record);

    GenericDialog* getDialog() const noexcept           { return dialog.get(); }
    const ErrorRecord& getShown() const noexcept        { return shown; }

    void timerCallback() override;
    void genericDialogButtonClicked (int buttonIndex) override;

private:
    void show (const ErrorRecord& record);

    juce::Component& owner;
    std::unique_ptr<GenericDialog> dialog;
    ErrorQueueBase errorQueue;
    AutoMessageHandler<MessageRouterProxy> errorHandler;
    ErrorQueueBase noticeQueue;
    AutoMessageHandler<MessageRouterProxy> noticeHandler;
    bool noticesHeld = false;
    ErrorRecord shown;
    bool sendReports = false;
    ReportSink sink;
    std::function<bool()> holdCheck;
    ErrorRecord reported;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ErrorMessageManager)
};

} // namespace wmk
