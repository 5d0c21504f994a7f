#include "ProductTestSupport.h"
#include "support/SlowState.h"

#include "wmk_core/messages/MessageThreadAccess.h"
#include "wmk_core/utils/debug_log.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace producttest;

namespace juce
{
    // JUCE's plug-in message thread runs its queue through this (juce_linux_Messaging.cpp).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    /** The message thread of JUCE's VST3 and VST 2 wrappers until the host attaches its
        own run loop: a thread of its own that runs the message queue, timers included.
        The test thread then plays the host's thread. */
    class PluginMessageThread
    {
    public:
        PluginMessageThread()
        {
            thread = std::thread ([this] { run(); });
            started.wait();
        }

        ~PluginMessageThread()
        {
            stopping = true;
            thread.join();
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        }

        /** Waits until the loop has dispatched n more messages, timer ticks among them,
            so the plug-in's timers have had their turn against what the host thread just
            did. A loop with nothing left to run is given a no-op now and then. Fails only
            when the loop dispatches nothing at all for a long while: on a loaded machine
            one message (a paint of the editor) can take seconds, so the count is slow but
            still moving. */
        bool waitForDispatches (int n)
        {
            const auto target = dispatched.load() + n;
            auto lastCount = dispatched.load();
            auto lastProgress = juce::Time::getMillisecondCounterHiRes();
            auto lastNudge = lastProgress;

            while (dispatched.load() < target)
            {
                // Sleeps rather than spins: a spinning host thread takes the time the
                // message thread needs on a busy machine.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                const auto now = juce::Time::getMillisecondCounterHiRes();
                const auto count = dispatched.load();

                if (count != lastCount)
                {
                    lastCount = count;
                    lastProgress = lastNudge = now;
                }
                else if (now - lastProgress > stallLimitMs)
                {
                    return false;
                }
                else if (now - lastNudge > 100)
                {
                    juce::MessageManager::callAsync ([] {});
                    lastNudge = now;
                }
            }

            return true;
        }

    private:
        void run()
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            started.signal();

            while (! stopping)
            {
                if (juce::dispatchNextMessageOnSystemQueue (true))
                    ++dispatched;
                else
                    juce::Thread::sleep (1);
            }
        }

        // A message thread stuck for this long is stuck for good (a lock taken against the
        // host thread): far above a loaded machine's slowest single dispatch.
        static constexpr double stallLimitMs = 30000.0;

        std::thread thread;
        juce::WaitableEvent started;
        std::atomic<bool> stopping { false };
        std::atomic<int> dispatched { 0 };
    };
}

// As a VST3 host does it: the component (and so the processor) made on the host's
// thread with no lock, the editor made and deleted under the message-manager lock as
// the wrapper does, and the processor deleted with no lock, as the edit controller's
// terminate does when it holds the last reference.
TEST_F (ProductTest, HostThreadBuildsOpensClosesAndDestroysWithoutTouchingMessageThreadObjects)
{
    writeSettings ({ { "server", closedServer } });
    const auto failuresBefore = wmk::getMessageThreadAccessFailures();

    {
        PluginMessageThread messageThread;
        ASSERT_FALSE (juce::MessageManager::getInstance()->isThisTheMessageThread());

        std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
        ASSERT_NE (plugin, nullptr);
        EXPECT_TRUE (messageThread.waitForDispatches (20));

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        {
            const juce::MessageManagerLock lock;
            editor.reset (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        EXPECT_TRUE (messageThread.waitForDispatches (20));

        {
            const juce::MessageManagerLock lock;
            editor.reset();
        }
        EXPECT_TRUE (messageThread.waitForDispatches (20));

        plugin.reset();
        EXPECT_TRUE (messageThread.waitForDispatches (5));
    }

    EXPECT_EQ (wmk::getMessageThreadAccessFailures() - failuresBefore, 0)
        << "message-thread-only objects were touched from a thread without the message thread's access";
}

namespace
{
    juce::String twoDefaults()
    {
        return kelvotest::StationDirectoryServer::makePaddedStationList ({ { "Default Rock", "B", "http://127.0.0.1:9/rock" },
                                                                          { "Default Jazz", "A", "http://127.0.0.1:9/jazz" },
                                                                          { "Other", "A", "http://127.0.0.1:9/other" } });
    }

    /** The trace on while it lives: a restore call writes its line as it begins, so a test
        sees that a host's call has started while it is still running. */
    struct TraceOn
    {
        TraceOn()
        {
            file.create();
            wmk::DebugLog::deleteInstance();
        }

        ~TraceOn()
        {
            wmk::DebugLog::deleteInstance();
            file.deleteFile();
        }

        int countOf (const juce::String& text) const
        {
            juce::StringArray lines;
            lines.addLines (file.loadFileAsString());
            int n = 0;
            for (const auto& line : lines)
                n += line.contains (text) ? 1 : 0;
            return n;
        }

        juce::File file { wmk::getUserHomeFolder().getChildFile ("WembrikDebugLog.txt") };
    };
}

// A project's state carries the impulse response and takes a while to parse. A host's
// restore call that has begun when the grace after the prepare ends holds the default
// back, and only the restored station connects; one that turns out to carry no state lets
// the default connect as soon as it returns, as if it had never come.
TEST_F (ProductTest, ARestoreOnItsWayWhenTheGraceEndsHoldsTheDefaultBack)
{
    writeSettings ({ { "server", closedServer } });
    kelvotest::writeStationCache (cacheFile(), twoDefaults());
    const juce::String jazz ("http://127.0.0.1:9/jazz"), restored ("http://127.0.0.1:9/restored");

    const auto saved = savedStateWith (restored);

    // The restored tree keeps its padding, and the message thread copies it as it applies
    // it. The sanitizer slows both sides alike, so fewer nodes still outlast the grace's
    // end there without an apply that holds the message thread for seconds.
   #if defined (__SANITIZE_THREAD__)
    constexpr int paddingNodes = 50000;
   #else
    constexpr int paddingNodes = 300000;
   #endif

    TraceOn trace;
    struct Case { const char* name; bool broken; juce::String url; };
    const Case cases[] = {
        { "a state",                        false, restored },
        { "a state broken at its very end", true,  jazz },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto data = kelvotest::slowToParse (saved, paddingNodes, c.broken);
        ASSERT_GT (data.getSize(), saved.getSize());

        auto& p = make();
        auto& state = p.getPlayer().getState();
        const auto madeGeneration = state.getGeneration();

        // The grace starts on the message loop's next turn; its end then waits for the loop.
        p.prepareToPlay (48000.0, 512);
        kelvotest::pumpFor (50);
        std::this_thread::sleep_for (std::chrono::milliseconds (KelvoApplicationLogic::restoreGraceMs + 100));
        ASSERT_TRUE (p.getApplicationLogic().isHoldingConnections());

        const int begunBefore = trace.countOf ("** Host called setStateInformation()");
        std::atomic<bool> returned { false };
        std::thread host ([&] { p.setStateInformation (data.getData(), (int) data.getSize()); returned = true; });

        // Once the call has begun, the loop runs the grace's end while the call parses.
        while (trace.countOf ("** Host called setStateInformation()") == begunBefore && ! returned)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const bool begunFirst = ! returned;
        const bool callEnded = kelvotest::pumpUntil ([&] { return returned.load(); }, 60000);
        host.join();
        ASSERT_TRUE (callEnded);
        EXPECT_TRUE (begunFirst) << "the call ended before the loop ran: this case shows nothing";

        // Far above any apply, far below a hold that never ends.
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return ! p.getApplicationLogic().isHoldingConnections(); }, 20000));
        kelvotest::pumpFor (300);

        EXPECT_EQ (state.getGeneration() - madeGeneration, 1u) << "one connect, to " << c.url;
        EXPECT_EQ (juce::String (state.getRecordCopy().url), c.url);
        processor.reset();
    }
}
