#include "session/DefaultCallBack.h"
#include "ErrorTestSupport.h"
#include "session/GeneralDataReceiver.h"
#include "TestSupport.h"
#include "ConnectionLoss.h"

#include "Common/Lock.h"
#include "Common/SmartPtr.h"
#include "Common/Time.h"

#include <cppunit/extensions/HelperMacros.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using ErrorTest::assertMessage;
using ErrorTest::internalMessages;

namespace {

// A receiver whose data are one flag, set by "call-backs" from other threads.
class FlagReceiver : public duzo4rar::GeneralDataReceiver {
public:
    FlagReceiver(varnu::ICallBack* const& slot, const char* name) : GeneralDataReceiver(slot, name) {}

    bool dataReceived() override { return m_ready; }
    void onTimeOut() override { ++m_timeOuts; }

    // What a call-back does: store under the lock, then wake the waiter.
    void deliver()
    {
        Common::ScopedLock guard(getLock());
        m_ready = true;
        getCondition().Broadcast();
    }
    void wakeWithoutData()
    {
        Common::ScopedLock guard(getLock());
        getCondition().Broadcast();
    }
    void deliverStatus(const DUVE::Status& status)
    {
        Common::ScopedLock guard(getLock());
        setStatus_nolock(status);
    }
    // A failure state that holds no message to raise.
    void failWithoutMessages()
    {
        Common::ScopedLock guard(getLock());
        storeMessages_nolock({});
    }

    bool m_ready = false; // guarded by the lock
    int m_timeOuts = 0;   // guarded by the lock
};

struct ExpiryCase {
    const char* name;
    int64_t timeoutUs;
    const char* what;
    const char* text;
};

} // namespace

class DataReceiverTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(DataReceiverTest);
    CPPUNIT_TEST(testWaitExpires);
    CPPUNIT_TEST(testDataAlreadyThere);
    CPPUNIT_TEST(testDataArrives);
    CPPUNIT_TEST(testHugeTimeoutStillWaits);
    CPPUNIT_TEST(testStoredErrorComesFirst);
    CPPUNIT_TEST(testFailedStatusWakesWaiter);
    CPPUNIT_TEST(testDeadlineFixedAtEntry);
    CPPUNIT_TEST(testFailureStateWithoutMessagesWaitsToItsDeadline);
    CPPUNIT_TEST(testConnectionLossEndsTheWait);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override { m_slot = &m_defaultCallBack; }

    // Expired waits run onTimeOut once and fail with one code-7 message; zero
    // and negative time-outs check once and fail at once.
    void testWaitExpires()
    {
        const std::vector<ExpiryCase> cases = {
            {"S", 100000, "set data", "S: Timeout while waiting for set data."},
            {"", 50000, "labels", ": Timeout while waiting for labels."},
            {"T", 0, "data for the iterator", "T: Timeout while waiting for data for the iterator."},
            {"U", -1000000, "flusher to finish flushing", "U: Timeout while waiting for flusher to finish flushing."},
        };
        for (const ExpiryCase& c : cases) {
            Common::SmartPtr<FlagReceiver> receiver(new FlagReceiver(m_slot, c.name));
            auto messages = internalMessages(
                [&] { receiver->waitForData(Common::TimeDelta::FromMicroseconds(c.timeoutUs), c.what); });
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.text, size_t(1), messages.size());
            assertMessage(7, c.text, messages[0]);
            Common::ScopedLock guard(receiver->getLock());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.text, 1, receiver->m_timeOuts);
            // The time-out is thrown, not stored.
            CPPUNIT_ASSERT(!receiver->hasError());
        }
    }

    void testDataAlreadyThere()
    {
        Common::SmartPtr<FlagReceiver> receiver(new FlagReceiver(m_slot, "S"));
        receiver->deliver();
        receiver->waitForData(Common::TimeDelta(), "set data"); // zero time-out, data there
        CPPUNIT_ASSERT_EQUAL(0, receiver->m_timeOuts);
    }

    void testDataArrives()
    {
        Common::SmartPtr<FlagReceiver> receiver(new FlagReceiver(m_slot, "S"));
        std::thread callBack([receiver] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            receiver->deliver();
        });
        receiver->waitForData(Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs), "set data");
        callBack.join();
        Common::ScopedLock guard(receiver->getLock());
        CPPUNIT_ASSERT(receiver->m_ready);
        CPPUNIT_ASSERT_EQUAL(0, receiver->m_timeOuts);
    }

    // A time-out at the far end of the 64-bit range must not wrap the
    // deadline into the past.
    void testHugeTimeoutStillWaits()
    {
        Common::SmartPtr<FlagReceiver> receiver(new FlagReceiver(m_slot, "S"));
        std::thread callBack([receiver] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            receiver->deliver();
        });
        receiver->waitForData(Common::TimeDelta::FromMicroseconds(std::numeric_limits<int64_t>::max()), "labels");
        callBack.join();
        Common::ScopedLock guard(receiver->getLock());
        CPPUNIT_ASSERT_EQUAL(0, receiver->m_timeOuts);
    }

    // A call-back that stored a failure together with its data: the wait
    // raises the failure.
    void testStoredErrorComesFirst()
    {
        Common::SmartPtr<FlagReceiver> receiver(new FlagReceiver(m_slot, "S"));
        receiver->deliver();
        receiver->storeLocalError(varnu::CommunicationError, "VARNU session does not respond.");
        auto messages = internalMessages(
            [&] { receiver->waitForData(Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs), "set data"); });
        CPPUNIT_ASSERT_EQUAL(size_t(1), messages.size());
        assertMessage(7, "S: VARNU session does not respond.", messages[0]);
        // Raised once: the next wait finds the data.
        receiver->waitForData(Common::TimeDelta(), "set data");
    }

    void testFailedStatusWakesWaiter()
    {
        Common::SmartPtr<FlagReceiver> receiver(new FlagReceiver(m_slot, "S"));
        std::thread callBack([receiver] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            receiver->deliverStatus(ErrorTest::makeStatus(1, {{666, "muhahahahahaha"}}));
        });
        auto messages = internalMessages(
            [&] { receiver->waitForData(Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs), "set data"); });
        callBack.join();
        CPPUNIT_ASSERT_EQUAL(size_t(1), messages.size());
        assertMessage(666, "S: muhahahahahaha", messages[0]);
    }

    // Wake-ups without data wait on towards the deadline fixed at entry:
    // with a fresh time-out per wake-up this wait would outlive the waker.
    void testDeadlineFixedAtEntry()
    {
        Common::SmartPtr<FlagReceiver> receiver(new FlagReceiver(m_slot, "S"));
        std::atomic<bool> stop(false);
        std::atomic<bool> wakerGaveUp(false);
        std::thread waker([&] {
            Common::Time end = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs);
            while (!stop && Common::Time::Now() < end) {
                receiver->wakeWithoutData();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            wakerGaveUp = !stop;
        });
        auto messages = internalMessages(
            [&] { receiver->waitForData(Common::TimeDelta::FromMilliseconds(300), "set data"); });
        stop = true;
        waker.join();
        CPPUNIT_ASSERT(!wakerGaveUp);
        assertMessage(7, "S: Timeout while waiting for set data.", messages.at(0));
        Common::ScopedLock guard(receiver->getLock());
        CPPUNIT_ASSERT_EQUAL(1, receiver->m_timeOuts);
    }

    // A failure state with no message to raise (nothing that a call-back
    // stored explains it) neither lets the wait succeed, even with the data
    // complete, nor ends it early: it waits on, asleep, to its deadline and
    // fails there with what it waited for. Were it to go round its loop
    // without sleeping it would never end: the test then clears the state
    // to free the wait, and fails.
    void testFailureStateWithoutMessagesWaitsToItsDeadline()
    {
        for (const bool dataThere : {true, false}) {
            const std::string what = dataThere ? "data complete" : "no data";
            Common::SmartPtr<FlagReceiver> receiver(new FlagReceiver(m_slot, "S"));
            if (dataThere)
                receiver->deliver();
            receiver->failWithoutMessages();
            std::atomic<bool> ended(false);
            bool returned = false;
            std::vector<varnu::VarnuMessage> messages;
            std::thread waiter([&] {
                try {
                    receiver->waitForData(Common::TimeDelta::FromMilliseconds(300), "set data");
                    returned = true;
                } catch (duzo4rar::InternalException& e) {
                    messages = e.getMessages();
                }
                ended = true;
            });
            const bool endedAlone = TestSupport::waitFor([&] { return ended.load(); });
            if (!endedAlone)
                receiver->resetError();
            waiter.join();
            CPPUNIT_ASSERT_MESSAGE(what, endedAlone);
            CPPUNIT_ASSERT_MESSAGE(what, !returned);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(1), messages.size());
            assertMessage(7, "S: Timeout while waiting for set data.", messages[0]);
            Common::ScopedLock guard(receiver->getLock());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, receiver->m_timeOuts);
        }
    }

    // Once the connection is lost, a wait whose data are not there ends at
    // once with code 9 and the transport's text, whether the loss came
    // before the wait began or while it waited (the time-out is far off:
    // only the loss ends these waits before it), and forgets its request
    // as an expired one does. Data that are complete are still taken, and a
    // failure a call-back stored still comes first. Without a watch the
    // loss is not seen. A view whose operation waited here through one of
    // its sets tells the loss and the time-out as its own, not the host's
    // stored failure.
    void testConnectionLossEndsTheWait()
    {
        enum State { Nothing, DataThere, FailureStored, FailureWithoutMessages };
        const std::string lostText = std::string("S: Connection lost while waiting for set data: ") + TestSupport::kLostText;
        const std::string claimedLost =
            std::string("P.getDouble: Connection lost while waiting for set data: ") + TestSupport::kLostText;
        const struct {
            const char* what;
            State state;
            bool lostWhileWaiting;
            bool watched;
            int code;        // 0: the wait returns
            std::string text;
            int timeOuts;
            std::string claimed; // the text once a view's operation claimed it
        } cases[] = {
            {"lost before the wait", Nothing, false, true, 9, lostText, 1, claimedLost},
            {"lost while waiting", Nothing, true, true, 9, lostText, 1, claimedLost},
            {"failure state without messages, data there", FailureWithoutMessages, true, true, 9, lostText, 1,
             claimedLost},
            {"data there", DataThere, false, true, 0, "", 0, ""},
            {"stored failure first", FailureStored, false, true, 666, "S: muhahahahahaha", 0, "S: muhahahahahaha"},
            {"no watch", Nothing, false, false, 7, "S: Timeout while waiting for set data.", 1,
             "P.getDouble: Timeout while waiting for set data."},
        };
        duzo4rar::ErrorHandler view(m_slot, "P");
        for (const auto& c : cases) {
            Common::SmartPtr<FlagReceiver> receiver(new FlagReceiver(m_slot, "S"));
            Common::SmartPtr<duzo4rar::ConnectionWatch> watch(new duzo4rar::ConnectionWatch());
            if (c.state == DataThere || c.state == FailureWithoutMessages)
                receiver->deliver();
            if (c.state == FailureStored)
                receiver->deliverStatus(ErrorTest::makeStatus(1, {{666, "muhahahahahaha"}}));
            if (c.state == FailureWithoutMessages)
                receiver->failWithoutMessages();
            TestSupport::ConnectionLoss loss(*watch, c.lostWhileWaiting);
            if (!c.lostWhileWaiting)
                watch->connectionLost("a second report changes nothing");
            // Without a watch nothing else can end the wait: it is short.
            const Common::TimeDelta timeout = c.watched ? Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs)
                                                        : Common::TimeDelta::FromMilliseconds(50);
            std::vector<varnu::VarnuMessage> messages;
            std::vector<varnu::VarnuMessage> claimed;
            const Common::Time deadline = Common::Time::Now() + timeout;
            try {
                receiver->waitForData(timeout, "set data", c.watched ? watch.get() : nullptr);
            } catch (duzo4rar::InternalException& e) {
                messages = e.getMessages();
                view.claimConnectionFailure(e, "getDouble");
                claimed = e.getMessages();
            }
            // Ended by the loss, not by the deadline.
            if (c.watched)
                CPPUNIT_ASSERT_MESSAGE(c.what, Common::Time::Now() < deadline);
            CPPUNIT_ASSERT_MESSAGE(c.what, loss.told());
            if (c.code == 0) {
                CPPUNIT_ASSERT_MESSAGE(c.what, messages.empty());
            } else {
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), messages.size());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.code, static_cast<int>(messages[0].code));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.text, messages[0].text);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), claimed.size());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.code, static_cast<int>(claimed[0].code));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.claimed, claimed[0].text);
            }
            Common::ScopedLock guard(receiver->getLock());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.timeOuts, receiver->m_timeOuts);
        }
    }

private:
    duzo4rar::DefaultCallBack m_defaultCallBack;
    varnu::ICallBack* m_slot = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(DataReceiverTest);
