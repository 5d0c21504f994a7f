#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>

namespace wmk
{

/** The two calls that hand something to the desktop session: showing entries in the
    file manager and opening an address with its default application.

    Both answer whether the desktop accepted the request. They run on the desktop
    services' background worker, never on the message thread, because they may wait
    for other processes.
*/
class DesktopLauncher
{
public:
    virtual ~DesktopLauncher() = default;

    /** Asks the file manager to show and select the entries given as URIs. */
    virtual bool showItems (const juce::StringArray& uris) = 0;

    /** Opens the URI with the application the desktop associates with it. */
    virtual bool launchDefaultForUri (const juce::String& uri) = 0;

    /** The launcher that talks to the session through GIO and D-Bus. */
    static std::shared_ptr<DesktopLauncher> createGioLauncher();
};

//==============================================================================
/** Trash, reveal and open-page for the whole program, over GIO.

    No operation builds a shell command: entries are named by URIs that GIO makes from
    their paths, and addresses other than http and https are refused. Moving to the
    trash is synchronous and writes the freedesktop trash information, so the file
    manager can restore the entry. Reveal and open-page only queue their launcher calls
    on one background worker and return at once. Destroying the instance drops the
    calls still queued, cancels the D-Bus wait of the one running and waits for it to
    end (it is never killed); a reveal whose call was cancelled opens no folder.

    Callers reach the module through get(); tests of callers replace the whole instance
    with a ScopedOverride, and this module's own tests replace the launcher with a
    ScopedLauncher. Safe to call from any thread.
*/
class DesktopServices
{
public:
    DesktopServices();
    virtual ~DesktopServices();

    /** The instance in use: the innermost ScopedOverride's, or the process-wide one. */
    static DesktopServices& get();

    /** Moves the file or folder to the user's trash. Any error from GIO is a failure
        whose message is GIO's text.
    */
    virtual juce::Result moveToTrash (const juce::File& entry);

    /** Shows the entry selected in the file manager, or opens its containing folder
        when no file manager answers. False when the entry does not exist.
    */
    virtual bool revealInFileManager (const juce::File& entry);

    /** Opens an http or https address in the default browser. Any other address is
        refused with false and nothing is launched.
    */
    virtual bool openWebPage (const juce::String& address);

    /** True for an absolute http or https address with a host. */
    static bool isWebAddress (const juce::String& address);

    //==============================================================================
    /** Makes get() return another instance while it lives. */
    class ScopedOverride
    {
    public:
        explicit ScopedOverride (DesktopServices& replacement);
        ~ScopedOverride();

    private:
        DesktopServices* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
    };

    /** Replaces the launcher of one instance while it lives. Calls already queued keep
        the launcher they were queued with.
    */
    class ScopedLauncher
    {
    public:
        explicit ScopedLauncher (std::shared_ptr<DesktopLauncher> replacement,
                                 DesktopServices& services = DesktopServices::get());
        ~ScopedLauncher();

    private:
        DesktopServices& services;
        std::shared_ptr<DesktopLauncher> previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedLauncher)
    };

private:
    std::shared_ptr<DesktopLauncher> getLauncher() const;
    std::shared_ptr<DesktopLauncher> setLauncher (std::shared_ptr<DesktopLauncher>);
    void runOnWorker (std::function<void()> job);

    mutable std::mutex launcherLock;
    std::shared_ptr<DesktopLauncher> launcher;
    class Worker;
    std::unique_ptr<Worker> worker;
    bool stopped = false;
    std::mutex workerLock;

    JUCE_DECLARE_NON_COPYABLE (DesktopServices)
};

} // namespace wmk
