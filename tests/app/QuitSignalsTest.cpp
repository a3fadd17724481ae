#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <unistd.h>

#include "app/AppHarness.h"
#include "app/QuitSignals.h"

namespace
{
std::atomic<int> caughtByTest { 0 };
void testHandler (int signal) { caughtByTest = signal; }
}

TEST (QuitSignals, EachQuitSignalBecomesACallOnTheMessageThreadAndTheOldHandlingComesBack)
{
    const int signals[] = { SIGTERM, SIGHUP, SIGINT };

    // A harmless handling to come back to, and to keep this process alive if a signal
    // were not taken.
    struct sigaction mine {}, before[3];
    mine.sa_handler = testHandler;
    sigemptyset (&mine.sa_mask);

    for (int i = 0; i < 3; ++i)
        ASSERT_EQ (::sigaction (signals[i], &mine, &before[i]), 0);

    for (int signal : signals)
    {
        SCOPED_TRACE (signal);
        caughtByTest = 0;
        int calls = 0;
        bool onMessageThread = false;
        {
            bexmoor::QuitSignals quitSignals ([&]
            {
                ++calls;
                onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            });

            // To the process, as `kill` sends it: any thread may take it.
            ASSERT_EQ (::kill (::getpid(), signal), 0);
            EXPECT_TRUE (apptest::pumpUntil ([&] { return calls == 1; }));
            EXPECT_TRUE (onMessageThread);
            EXPECT_EQ (caughtByTest.load(), 0);
        }

        ASSERT_EQ (::kill (::getpid(), signal), 0);
        EXPECT_TRUE (apptest::pumpUntil ([&] { return caughtByTest.load() == signal; }));
        EXPECT_EQ (calls, 1);
    }

    for (int i = 0; i < 3; ++i)
        ::sigaction (signals[i], &before[i], nullptr);
}
