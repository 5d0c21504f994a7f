#include "QuitSignalHandler.h"

#include "support/JuceTestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
    void (*currentHandler (int signal)) (int)
    {
        struct sigaction action {};
        ::sigaction (signal, nullptr, &action);
        return action.sa_handler;
    }
}

// Both signals arrive as a call on the message thread, and the handlers in place
// before are back once the handler is gone.
TEST (QuitSignalHandler, TurnsInterruptAndTerminateIntoACallOnTheMessageThread)
{
    auto* const before = currentHandler (SIGTERM);
    const auto beforeInt = currentHandler (SIGINT);
    {
        int calls = 0;
        bool onMessageThread = true;
        QuitSignalHandler handler ([&]
        {
            ++calls;
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        ASSERT_TRUE (handler.isActive());

        for (const int signal : { SIGTERM, SIGINT })
        {
            const int expected = calls + 1;
            ASSERT_EQ (::raise (signal), 0);
            EXPECT_TRUE (kelvotest::pumpUntil ([&] { return calls == expected; }, 5000)) << "signal " << signal;
        }

        // A burst of signals before the loop runs is one request: the first arrives however
        // late a loaded machine runs the loop, a second would come with it.
        ::raise (SIGTERM);
        ::raise (SIGTERM);
        EXPECT_TRUE (kelvotest::pumpUntil ([&] { return calls >= 3; }, 5000));
        kelvotest::pumpFor (100);
        EXPECT_EQ (calls, 3);
        EXPECT_TRUE (onMessageThread);
    }

    EXPECT_EQ (currentHandler (SIGTERM), before);
    EXPECT_EQ (currentHandler (SIGINT), beforeInt);
}
