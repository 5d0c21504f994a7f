/*
 * Carries out trash, reveal and open-page requests through GIO. moveToTrash and isWebAddress run
 * on the caller's thread. revealInFileManager and openWebPage capture the current launcher and
 * queue a job through runOnWorker on a Worker made at the first request. That Worker's
 * SerialWorker runs the jobs one at a time, with the Worker's GCancellable pushed as the thread's
 * current one. The GIO launcher reads that cancellable and passes it to its D-Bus calls, so
 * destroying DesktopServices, which sets stopped and destroys the Worker, cancels a pending wait.
 * Small holders release GObject references, GErrors and GLib strings on every return path.
 */
#include "wmk_core/system_functions/desktop_services.h"

#include <gio/gio.h>

#include "wmk_core/system_functions/SerialWorker.h"

#include <atomic>

namespace wmk
{

namespace
{
    // Upper bound in milliseconds on the wait for the file manager's D-Bus reply; a cancel can end
    // the wait sooner.
    constexpr int dbusTimeoutMs = 2000;

    /** Owns one GObject reference. */
    template <typename T>
    struct GObjectPtr
    {
        // Takes over a reference the caller already owns, such as the new reference a GIO
        // constructor returns; a null pointer is held and skipped at destruction.
        explicit GObjectPtr (T* p) noexcept : ptr (p) {}
        ~GObjectPtr()                             { if (ptr != nullptr) g_object_unref (ptr); }
        T* get() const noexcept                   { return ptr; }
        T* ptr;
        JUCE_DECLARE_NON_COPYABLE (GObjectPtr)
    };

    // Frees whatever GError a failed call stored through &error; message() is empty when none was
    // set, which moveToTrash relies on to fall back to its own text.
    struct GErrorHolder
    {
        ~GErrorHolder()                           { if (error != nullptr) g_error_free (error); }
        juce::String message() const              { return error != nullptr ? juce::String::fromUTF8 (error->message) : juce::String(); }
        GError* error = nullptr;
    };

    // Takes ownership of a GLib string and frees it after copying; null turns into an empty
    // String.
    juce::String takeGString (gchar* text)
    {
        auto result = juce::String::fromUTF8 (text != nullptr ? text : "");
        g_free (text);
        return result;
    }

    juce::String uriOf (GFile* file)
    {
        return takeGString (g_file_get_uri (file));
    }

    class GioLauncher final : public DesktopLauncher
    {
    public:
        bool showItems (const juce::StringArray& uris) override
        {
            // The worker's cancellable, so that shutting the worker down ends the wait.
            auto* cancellable = g_cancellable_get_current();
            GErrorHolder error;
            // The bus connection comes back as a new reference that GObjectPtr drops; with no
            // session bus, or after a cancel, it is null and the call reports failure.
            GObjectPtr<GDBusConnection> bus (g_bus_get_sync (G_BUS_TYPE_SESSION, cancellable, &error.error));
            if (bus.get() == nullptr)
                return false;

            GVariantBuilder list;
            // Collects the URIs as an array of strings; g_variant_new below ends the builder when
            // it reads it, so the builder needs no separate clear.
            g_variant_builder_init (&list, G_VARIANT_TYPE ("as"));
            for (auto& uri : uris)
                g_variant_builder_add (&list, "s", uri.toRawUTF8());

            // Blocks this worker thread until the reply, the time-out or the cancel; the call
            // consumes the floating parameter tuple, whose second member, the startup id, is left
            // empty.
            auto* reply = g_dbus_connection_call_sync (bus.get(),
                                                       "org.freedesktop.FileManager1",
                                                       "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1",
                                                       "ShowItems",
                                                       g_variant_new ("(ass)", &list, ""),
                                                       nullptr,
                                                       G_DBUS_CALL_FLAGS_NONE,
                                                       dbusTimeoutMs,
                                                       cancellable,
                                                       &error.error);
            // Null covers no file manager on the bus, a time-out, a D-Bus error and a cancel
            // alike; the caller tells a cancel apart itself.
            if (reply == nullptr)
                return false;

            g_variant_unref (reply);
            return true;
        }

        bool launchDefaultForUri (const juce::String& uri) override
        {
            GErrorHolder error;
            // No launch context is passed and the GError is only dropped, so the caller learns
            // just success or failure.
            return g_app_info_launch_default_for_uri (uri.toRawUTF8(), nullptr, &error.error) != FALSE;
        }
    };

    // Read by get() and swapped by ScopedOverride from any thread without a lock.
    std::atomic<DesktopServices*> overrideInstance { nullptr };
}

std::shared_ptr<DesktopLauncher> DesktopLauncher::createGioLauncher()
{
    // Shared, so jobs already queued keep the launcher they captured alive after setLauncher
    // replaces it.
    return std::make_shared<GioLauncher>();
}

//==============================================================================
/** Runs the queued launcher calls one at a time. Its cancellable is the thread's
    current one (GLib's per-thread stack) during each call, which the GIO launcher
    hands to its D-Bus calls; stopping cancels it.
*/
class DesktopServices::Worker
{
public:
    Worker() = default;

    // stop() must come before the unref: the interrupt and any running job still use the
    // cancellable.
    ~Worker()
    {
        // A D-Bus wait ends at the cancel; an application launch ends by itself.
        serial.stop();
        g_object_unref (cancellable);
    }

    void add (std::function<void()> job)
    {
        serial.add ([this, job = std::move (job)]
        {
            // Push and pop bracket exactly one job, so while it runs g_cancellable_get_current on
            // this thread returns this cancellable and the launcher finds it without being handed
            // it.
            g_cancellable_push_current (cancellable);
            job();
            g_cancellable_pop_current (cancellable);
        });
    }

private:
    // Declared before serial, so it exists before serial's interrupt can run and is still alive
    // when serial is destroyed.
    GCancellable* const cancellable = g_cancellable_new();
    // Runs once, on the stopping thread; the cancel makes any GIO call waiting on this cancellable
    // return at once with a cancelled error.
    SerialWorker serial { "Desktop Services", [this] { g_cancellable_cancel (cancellable); } };
};

//==============================================================================
DesktopServices::DesktopServices()
    : launcher (DesktopLauncher::createGioLauncher())
{
}

DesktopServices::~DesktopServices()
{
    // The Worker is taken out under the lock but destroyed after it, because destroying it joins
    // the thread; a runOnWorker racing with this then sees stopped and returns instead of blocking
    // on the join.
    std::unique_ptr<Worker> stopping;
    {
        std::lock_guard<std::mutex> lock (workerLock);
        stopped = true;
        std::swap (stopping, worker);
    }
    stopping.reset();
}

DesktopServices& DesktopServices::get()
{
    // An active ScopedOverride wins; otherwise the static instance is built on the first such
    // call, and the language makes that first construction thread-safe.
    if (auto* replacement = overrideInstance.load())
        return *replacement;

    static DesktopServices instance;
    return instance;
}

juce::Result DesktopServices::moveToTrash (const juce::File& entry)
{
    // A default-constructed File has an empty path, so GIO is never asked to trash it.
    if (entry == juce::File())
        return juce::Result::fail ("No file given");

    GObjectPtr<GFile> file (g_file_new_for_path (entry.getFullPathName().toRawUTF8()));
    GErrorHolder error;

    // No cancellable is passed, so the caller blocks until GIO finishes; any failure, such as a
    // file system without a trash, comes back with GIO's message.
    if (! g_file_trash (file.get(), nullptr, &error.error))
        return juce::Result::fail (error.message().isNotEmpty() ? error.message() : juce::String ("Move to trash failed"));

    return juce::Result::ok();
}

bool DesktopServices::revealInFileManager (const juce::File& entry)
{
    if (entry == juce::File() || ! entry.exists())
        return false;

    GObjectPtr<GFile> file (g_file_new_for_path (entry.getFullPathName().toRawUTF8()));
    GObjectPtr<GFile> parent (g_file_get_parent (file.get()));

    const auto itemUri = uriOf (file.get());
    const auto folderUri = parent.get() != nullptr ? uriOf (parent.get()) : itemUri;

    // The launcher is captured now, not when the job runs, and its answer is never passed back, so
    // the true returned below only means the entry exists.
    runOnWorker ([l = getLauncher(), itemUri, folderUri]
    {
        // A call that failed because it was cancelled means the program is closing:
        // no file manager window may open then.
        if (! l->showItems (juce::StringArray (itemUri))
            && g_cancellable_is_cancelled (g_cancellable_get_current()) == FALSE)
            l->launchDefaultForUri (folderUri);
    });

    return true;
}

bool DesktopServices::openWebPage (const juce::String& address)
{
    if (! isWebAddress (address))
        return false;

    // Validated before queuing, so the launcher is never handed anything but an http or https
    // address with a host.
    runOnWorker ([l = getLauncher(), address] { l->launchDefaultForUri (address); });
    return true;
}

bool DesktopServices::isWebAddress (const juce::String& address)
{
    GErrorHolder error;
    // g_uri_parse accepts only absolute URIs, so a bare host name without a scheme fails here.
    auto* uri = g_uri_parse (address.toRawUTF8(), G_URI_FLAGS_NONE, &error.error);
    if (uri == nullptr)
        return false;

    const auto scheme = juce::String::fromUTF8 (g_uri_get_scheme (uri)).toLowerCase();
    const auto* host = g_uri_get_host (uri);
    const bool ok = (scheme == "http" || scheme == "https") && host != nullptr && *host != 0;
    g_uri_unref (uri);
    return ok;
}

std::shared_ptr<DesktopLauncher> DesktopServices::getLauncher() const
{
    // Returns a copy of the shared pointer taken under the lock, so the caller's reference stays
    // valid however the launcher is swapped afterwards.
    std::lock_guard<std::mutex> lock (launcherLock);
    return launcher;
}

std::shared_ptr<DesktopLauncher> DesktopServices::setLauncher (std::shared_ptr<DesktopLauncher> replacement)
{
    std::lock_guard<std::mutex> lock (launcherLock);
    // Hands back the launcher it replaced, which ScopedLauncher keeps so it can put it back.
    std::swap (launcher, replacement);
    return replacement;
}

void DesktopServices::runOnWorker (std::function<void()> job)
{
    // Checking stopped and creating the Worker under the lock the destructor takes means no Worker
    // is made once destruction began.
    std::lock_guard<std::mutex> lock (workerLock);
    if (stopped)
        return;

    // Started with the first request: the process-wide instance is destroyed at exit,
    // and a thread that was never needed must not be starting up while the process ends.
    if (worker == nullptr)
        worker = std::make_unique<Worker>();
    worker->add (std::move (job));
}

//==============================================================================
DesktopServices::ScopedOverride::ScopedOverride (DesktopServices& replacement)
    : previous (overrideInstance.exchange (&replacement))
{
}

DesktopServices::ScopedOverride::~ScopedOverride()
{
    // Restores whatever was current before this override, so nested overrides must end in the
    // reverse order of their start.
    overrideInstance.store (previous);
}

DesktopServices::ScopedLauncher::ScopedLauncher (std::shared_ptr<DesktopLauncher> replacement,
                                                 DesktopServices& s)
    : services (s),
      previous (s.setLauncher (std::move (replacement)))
{
}

DesktopServices::ScopedLauncher::~ScopedLauncher()
{
    // Puts back the launcher that was current at construction; jobs queued in between keep the
    // replacement they captured.
    services.setLauncher (std::move (previous));
}

} // namespace wmk
