#include "session/DefaultCallBack.h"
#include "ErrorTestSupport.h"
#include "session/GeneralDataReceiver.h"
#include "TestSupport.h"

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

private:
    duzo4rar::DefaultCallBack m_defaultCallBack;
    varnu::ICallBack* m_slot = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(DataReceiverTest);
