// Deleting instances of the real binaries while a request of theirs is held open: by a
// station directory that accepts and never answers, and by a crash-report endpoint that
// reads the report and never answers. A thread of the plug-in that is stopped with a
// time-out and does not end in time is killed, which aborts the host process; so the
// case passes only when every thread ends because it was asked to.

#include "HostSupport.h"
#include "support/CrashEndpointServer.h"
#include "support/JuceTestEnvironment.h"
#include "support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

namespace
{

using namespace hosttest;
using Reply = kelvotest::StationDirectoryServer::Reply;
using Mode = kelvotest::StationDirectoryServer::Mode;

// A cancelled request ends within one of curl's one-second ticks. Ten seconds is far
// above that on a loaded machine and far below the 30 s connection time-out that a
// request nobody cancels waits out.
constexpr juce::uint32 deleteBoundMs = 10000;
constexpr int waitMs = 20000;

// Each round creates the process's shared directory client and crash submitter anew and
// deletes them at another moment of curl's tick.
constexpr int rounds = 4;
constexpr int delayStepMs = 350;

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

        EXPECT_LT (millisecondsToDelete (instance), deleteBoundMs);
    }
}

TEST_P (DeleteWhileBusy, ACrashReportIsBeingSent)
{
    kelvotest::CrashEndpointServer endpoint (kelvotest::CrashEndpointServer::Mode::hang);
    const kelvotest::ScopedEnvironmentVariable crashEndpoint ("KELVO_CRASH_ENDPOINT", endpoint.getUrl().toString (false).toStdString());

    // A version reply that is not "Ok" is shown to the user, and so reported, by every
    // new directory client: each round has a report of its own to send.
    LoopbackDirectory directory { closedStation ("/quiet.mp3") };
    directory.server.setBody ("/kelvo/confirm_supported_version", "This version is no longer supported");
    directory.skipFirstOpeningQuestions();
    {
        const auto file = appDataFolder().getChildFile ("settings.dat");
        auto config = juce::parseXML (file);
        ASSERT_NE (config, nullptr);
        config->setAttribute ("send_crash_reports", 1);
        ASSERT_TRUE (config->writeTo (file));
    }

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
        EXPECT_LT (millisecondsToDelete (instance), deleteBoundMs);
    }
}

} // namespace
