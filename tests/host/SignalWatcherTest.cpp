// The host's watch for the signals that end it: a signal calls the host's
// action on the watcher's thread; when that thread cannot start, the signal
// ends the host by its default action instead of waiting, blocked, for ever.
// Each case in a child process of its own, whose signals it is.
#include "SignalWatcher.h"

#include "IteratorFixtures.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <atomic>
#include <csignal>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

using e8host::SignalWatcher;

namespace {

// Exit codes of the child.
const int kActionCalled = 0;
const int kSignalMissed = 3;
const int kNoAction = 4;

// In the child: a watcher is started (with thread starts refused when
// refused) and the process is sent SIGTERM. The child exits with
// kActionCalled once the watcher called its action for it, once; with
// kSignalMissed when the signal neither called it nor ended the process.
int sendTermination(bool refused)
{
    ::signal(SIGTERM, SIG_DFL);
    SignalWatcher watcher;
    std::atomic<int> actions{0};
    {
        std::unique_ptr<HostTest::ThreadStartsRefused> refusal(refused ? new HostTest::ThreadStartsRefused : nullptr);
        watcher.start([&]() { ++actions; });
    }
    ::kill(::getpid(), SIGTERM);
    // Not blocked in this thread, the only one, the signal is delivered to
    // it before kill returns.
    if (refused || !TestSupport::waitFor([&]() { return actions.load() > 0; }))
        return kSignalMissed;
    watcher.stop();
    return actions.load() == 1 && watcher.received() == SIGTERM ? kActionCalled : kNoAction;
}

int watched()
{
    return sendTermination(false);
}

int notWatched()
{
    return sendTermination(true);
}

} // namespace

class SignalWatcherTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(SignalWatcherTest);
    CPPUNIT_TEST(testSignalCallsTheAction);
    CPPUNIT_TEST(testSignalEndsTheProcessWhenTheWatcherCannotStart);
    CPPUNIT_TEST_SUITE_END();

public:
    void testSignalCallsTheAction()
    {
        const int status = HostTest::endOfChild(watched);
        CPPUNIT_ASSERT_MESSAGE("the child died of a signal", WIFEXITED(status));
        CPPUNIT_ASSERT_EQUAL(kActionCalled, WEXITSTATUS(status));
    }

    // The signals the watcher blocked are unblocked again: SIGTERM ends the
    // process at once, as it would any process.
    void testSignalEndsTheProcessWhenTheWatcherCannotStart()
    {
        const int status = HostTest::endOfChild(notWatched);
        CPPUNIT_ASSERT_MESSAGE("the child was not ended by the signal", WIFSIGNALED(status));
        CPPUNIT_ASSERT_EQUAL(SIGTERM, WTERMSIG(status));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(SignalWatcherTest);
