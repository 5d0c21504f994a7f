// Deleting and scanning instances of the real binaries while a request of theirs waits
// on the network: a station directory or crash-report endpoint whose name lookup never
// ends, whose connects are dropped, or that accepts and never answers. The host's
// thread must get control back at once whatever the request waits for. A thread of
// the plug-in that is stopped with a time-out and does not end in time is killed,
// which aborts the host process; so the cases pass only when every thread ends
// because it was asked to.

#include "HostSupport.h"
#include "support/CrashEndpointServer.h"
#include "support/HangingConnectPort.h"
#include "support/HangingNameLookup.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

namespace
{

using namespace hosttest;
using Reply = kelvotest::StationDirectoryServer::Reply;
using Mode = kelvotest::StationDirectoryServer::Mode;

// Stopping a request takes milliseconds in every phase, and a delete up to half a second
// on a loaded machine; a delete that waited on the network took 4 s (the crash endpoint's
// connect) to 30 s (the directory's), or never returned (a lookup).
constexpr juce::uint32 returnBoundMs = 1500;
// Creating an instance and reading its state waits on nothing either, but took 0.4 s on
// a loaded machine; one that waited for the network would take as long as a delete did.
constexpr juce::uint32 createBoundMs = 5000;
constexpr int waitMs = 20000;

// Each round creates the process's shared directory client and crash submitter anew and
// deletes them a little later into the request.
constexpr int rounds = 2;
constexpr int delayStepMs = 700;

/** The host's window around the editor, as the host cases make it: on the desktop from
    construction, the editor deleted before the window goes. */
class EditorWindow
{
public:
    explicit EditorWindow (juce::AudioPluginInstance& instance)
        : window ("Kelvo in a host", juce::Colours::black, 0)
    {
        editor.reset (instance.createEditorIfNeeded());
        if (editor == nullptr)
            return;

        window.setUsingNativeTitleBar (false);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }

    ~EditorWindow()
    {
        window.clearContentComponent();
        editor.reset();
    }

    bool hasEditor() const noexcept  { return editor != nullptr; }

private:
    juce::DocumentWindow window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

juce::uint32 millisecondsToDelete (std::unique_ptr<juce::AudioPluginInstance>& instance)
{
    const auto started = juce::Time::getMillisecondCounter();
    instance.reset();
    return juce::Time::getMillisecondCounter() - started;
}

/** A host's scan up to its delete: an instance created and its state read, timed. */
struct Scanned
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::uint32 createAndReadMs = 0;
};

Scanned createAndRead (Host& host, const juce::PluginDescription& description)
{
    const auto started = juce::Time::getMillisecondCounter();
    Scanned scanned { host.load (description) };
    if (scanned.instance != nullptr)
    {
        juce::MemoryBlock state;
        scanned.instance->getStateInformation (state);
    }
    scanned.createAndReadMs = juce::Time::getMillisecondCounter() - started;
    return scanned;
}

void setSetting (const char* name, const juce::String& value)
{
    const auto file = appDataFolder().getChildFile ("settings.dat");
    auto config = juce::parseXML (file);
    ASSERT_NE (config, nullptr);
    config->setAttribute (name, value);
    ASSERT_TRUE (config->writeTo (file));
}

/** Where the network hangs: the name lookup of a ".hang.test" host, or the connect to
    a port whose accept queue is full. */
class HangingNetwork
{
public:
    enum class Phase { lookup, connect };

    explicit HangingNetwork (Phase p) : phase (p) {}

    /** An address whose requests hang in this phase; the lookup's host is hostLabel.hang.test. */
    juce::String address (const char* hostLabel, const char* path) const
    {
        return (phase == Phase::lookup ? "http://" + juce::String (hostLabel) + ".hang.test:" + juce::String (port.getPort())
                                       : port.getAddress())
               + path;
    }

    /** Remembers what hangs now, so that reached() tells a new request from an old one. */
    void mark()
    {
        lookupsBefore = kelvotest::HangingNameLookup::started();
        connectsBefore = port.pendingConnects();
    }

    /** A request made since mark() hangs in this phase now. */
    bool reached() const
    {
        return phase == Phase::lookup ? kelvotest::HangingNameLookup::started() > lookupsBefore
                                      : port.pendingConnects() > connectsBefore;
    }

    bool isReady() const  { return phase == Phase::lookup || port.connectsHang(); }

    static const char* name (Phase p)  { return p == Phase::lookup ? "name lookup" : "connect"; }

private:
    const Phase phase;
    kelvotest::HangingConnectPort port;
    kelvotest::HangingNameLookup lookups;
    int lookupsBefore = 0, connectsBefore = 0;
};

constexpr HangingNetwork::Phase hangingPhases[] = { HangingNetwork::Phase::lookup, HangingNetwork::Phase::connect };

class DeleteWhileBusy : public ::testing::TestWithParam<PluginFile>
{
protected:
    Host host;
};

INSTANTIATE_TEST_SUITE_P (Formats, DeleteWhileBusy, ::testing::Values (vst3File(), vst2File()), formatLabel);

TEST_P (DeleteWhileBusy, TheDirectoryServerAcceptsAndNeverAnswers)
{
    LoopbackDirectory directory { closedStation ("/quiet.mp3") };
    for (auto* path : { "/kelvo/confirm_supported_version", "/kelvo/source/list" })
        directory.server.setReply (path, Reply { {}, Mode::neverAnswer });

    const auto description = host.scan (GetParam());
    ASSERT_NE (description, nullptr);

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        const auto before = directory.server.getRequestLines().size();

        auto instance = host.load (*description);
        ASSERT_NE (instance, nullptr);

        // The version check is in flight and held; the list download waits behind it.
        ASSERT_TRUE (kelvotest::pumpUntil ([&] { return directory.server.getRequestLines().size() > before; }, waitMs));
        kelvotest::pumpFor (round * delayStepMs);

        EXPECT_LT (millisecondsToDelete (instance), returnBoundMs);
    }
}

// The directory's name server never answers, or its address drops every connect (a
// firewall that drops packets): deleting the last instance, and a host's scan (create,
// read the state, delete), return at once.
TEST_P (DeleteWhileBusy, TheDirectoryNeverAnswersALookupOrAConnect)
{
    for (const auto phase : hangingPhases)
    {
        SCOPED_TRACE (HangingNetwork::name (phase));
        LoopbackDirectory directory { closedStation ("/quiet.mp3") };
        HangingNetwork network (phase);
        ASSERT_TRUE (network.isReady());
        setSetting ("server", network.address ("directory", ""));

        const auto description = host.scan (GetParam());
        ASSERT_NE (description, nullptr);

        for (int round = 0; round < rounds; ++round)
        {
            SCOPED_TRACE ("delete, round " + juce::String (round));
            network.mark();
            auto instance = host.load (*description);
            ASSERT_NE (instance, nullptr);
            ASSERT_TRUE (kelvotest::pumpUntil ([&] { return network.reached(); }, waitMs));
            kelvotest::pumpFor (round * delayStepMs);

            EXPECT_LT (millisecondsToDelete (instance), returnBoundMs);
        }

        {
            SCOPED_TRACE ("scan");
            network.mark();
            auto scanned = createAndRead (host, *description);
            ASSERT_NE (scanned.instance, nullptr);

            // A host that takes its time over the scan deletes well into the request.
            ASSERT_TRUE (kelvotest::pumpUntil ([&] { return network.reached(); }, waitMs));
            kelvotest::pumpFor (delayStepMs);
            EXPECT_LT (scanned.createAndReadMs, createBoundMs);
            EXPECT_LT (millisecondsToDelete (scanned.instance), returnBoundMs);
        }
    }
}

/** Settings and a directory under which every new instance with its window open sends
    a crash report: a version reply that is not "Ok" is shown to the user, and so
    reported, by every new directory client. */
void reportOnEveryNewClient (LoopbackDirectory& directory)
{
    directory.server.setBody ("/kelvo/confirm_supported_version", "This version is no longer supported");
    directory.skipFirstOpeningQuestions();
    setSetting ("send_crash_reports", "1");
}

TEST_P (DeleteWhileBusy, ACrashReportIsBeingSent)
{
    kelvotest::CrashEndpointServer endpoint (kelvotest::CrashEndpointServer::Mode::hang);
    const kelvotest::ScopedEnvironmentVariable crashEndpoint ("KELVO_CRASH_ENDPOINT", endpoint.getUrl().toString (false).toStdString());

    LoopbackDirectory directory { closedStation ("/quiet.mp3") };
    reportOnEveryNewClient (directory);

    const auto description = host.scan (GetParam());
    ASSERT_NE (description, nullptr);

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        const auto before = endpoint.getNumRequests();

        auto instance = host.load (*description);
        ASSERT_NE (instance, nullptr);
        {
            EditorWindow window (*instance);
            ASSERT_TRUE (window.hasEditor());
            ASSERT_TRUE (kelvotest::pumpUntil ([&] { return endpoint.getNumRequests() > before; }, waitMs))
                << "no report reached the endpoint";
        }

        // The editor's share of the submitter went with it; the instance holds the last.
        kelvotest::pumpFor (round * delayStepMs);
        EXPECT_LT (millisecondsToDelete (instance), returnBoundMs);
    }
}

// The crash-report endpoint's name server never answers, or its address drops every
// connect: a host's scan of another instance while the report hangs, and deleting the
// instance that holds the submitter last, return at once.
TEST_P (DeleteWhileBusy, TheCrashEndpointNeverAnswersALookupOrAConnect)
{
    for (const auto phase : hangingPhases)
    {
        SCOPED_TRACE (HangingNetwork::name (phase));
        HangingNetwork network (phase);
        ASSERT_TRUE (network.isReady());
        const kelvotest::ScopedEnvironmentVariable crashEndpoint ("KELVO_CRASH_ENDPOINT",
                                                                  network.address ("crash", "/report").toStdString());
        LoopbackDirectory directory { closedStation ("/quiet.mp3") };
        reportOnEveryNewClient (directory);

        const auto description = host.scan (GetParam());
        ASSERT_NE (description, nullptr);

        for (int round = 0; round < rounds; ++round)
        {
            SCOPED_TRACE ("round " + juce::String (round));
            network.mark();

            auto instance = host.load (*description);
            ASSERT_NE (instance, nullptr);
            {
                EditorWindow window (*instance);
                ASSERT_TRUE (window.hasEditor());
                ASSERT_TRUE (kelvotest::pumpUntil ([&] { return network.reached(); }, waitMs))
                    << "no report is waiting on the network";
            }
            kelvotest::pumpFor (round * delayStepMs);

            {
                SCOPED_TRACE ("scan");
                auto scanned = createAndRead (host, *description);
                ASSERT_NE (scanned.instance, nullptr);
                EXPECT_LT (scanned.createAndReadMs, createBoundMs);
                EXPECT_LT (millisecondsToDelete (scanned.instance), returnBoundMs);
            }

            EXPECT_LT (millisecondsToDelete (instance), returnBoundMs);
        }
    }
}

} // namespace
