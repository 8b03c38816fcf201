// The session's write budget, flush admission, the two session-wide flushes
// and their order, the realisation of new labels with the renumbering of
// every temporary number, and the change query, against a fake host whose
// answers arrive on the caller's thread or when the test delivers them.
#include "ClientDoubles.h"
#include "SessionTestSupport.h"
#include "TestSupport.h"
#include "ConnectionLoss.h"
#include "UnreadableCall.h"

#include "sets/ElementSpace.h"
#include "sets/LabelElementSpace.h"

#include "TULK/Exceptions.h"

#include <log4cxx/level.h>
#include "TULK/Object.h"
#include "duveIds.h"

#include <algorithm>
#include <functional>
#include <map>
#include <atomic>
#include <memory>
#include <thread>

using duzo4rar::ElementSpace;
using duzo4rar::ElNr;
using duzo4rar::InternalException;
using duzo4rar::LabelElementSpace;
using duzo4rar::Session;
using duzo4rar::SessionTestAccess;
using duzo4rar::UnassignedElementNr;

namespace SessionTest {

namespace {

// A buffering identifier whose flush the host, when told to (refuseNext),
// answers at once by refusing its one entry: "5 <name>: 1 of 1 entries
// refused".
class RefusingBuffers : public RecordingBuffers {
public:
    RefusingBuffers(const char* name, EventLog& log, Session* session)
        : RecordingBuffers(name, log, session),
          m_session(session),
          m_handler(new duzo4rar::ErrorHandler(session->getUserCallBackSlot(), name))
    {
    }
    void flushBuffers(int requestNr, const Common::Time& deadline) override
    {
        RecordingBuffers::flushBuffers(requestNr, deadline);
        if (!refuseNext)
            return;
        refuseNext = false;
        m_session->increaseActiveFlushCount(deadline);
        Common::ScopedLock guard(m_handler->getLock());
        m_session->flushOK(requestNr, failedStatus(5, "1 of 1 entries refused"), m_handler.get());
    }

    bool refuseNext = false;

private:
    Session* m_session;
    Common::SmartPtr<duzo4rar::ErrorHandler> m_handler;
};

} // namespace

class FlushTest : public SessionFixtureBase {
    CPPUNIT_TEST_SUITE(FlushTest);
    CPPUNIT_TEST(testBudget);
    CPPUNIT_TEST(testMaxFlushAdmission);
    CPPUNIT_TEST(testHeldWritesGoWhateverTheBudgetCount);
    CPPUNIT_TEST(testWaitingFlushOrder);
    CPPUNIT_TEST(testBackgroundFlush);
    CPPUNIT_TEST(testRealisationTimeOutThenLateAnswer);
    CPPUNIT_TEST(testRealisationNumberedAsItsDeadlinePasses);
    CPPUNIT_TEST(testRealisationErrors);
    CPPUNIT_TEST(testRefusedLabelsInAnyOrderOfAnswers);
    CPPUNIT_TEST(testRefusalOfAnOldRequest);
    CPPUNIT_TEST(testSendFailsWhileRefusedLabelsAreFound);
    CPPUNIT_TEST(testLabelRefusedWhileItIsAdded);
    CPPUNIT_TEST(testRefusalsReportedOnce);
    CPPUNIT_TEST(testUnreadableNumbers);
    CPPUNIT_TEST(testLateAnswerWhileNewLabelsAreTaken);
    CPPUNIT_TEST(testFlushErrorsTogether);
    CPPUNIT_TEST(testTimeOutAndRefusedEntryInOneInnerFlush);
    CPPUNIT_TEST(testOneCauseIsOneMessage);
    CPPUNIT_TEST(testUpdateDataReportsChanged);
    CPPUNIT_TEST(testClearBuffers);
    CPPUNIT_TEST(testElementSpaceFlags);
    CPPUNIT_TEST(testSetLabelsChunks);
    CPPUNIT_TEST(testSetLabelsRefusals);
    CPPUNIT_TEST(testSetLabelsTheHostRefuses);
    CPPUNIT_TEST(testConnectionLossEndsTheSessionsWaits);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        SessionFixtureBase::setUp();
        SessionTestAccess::config(*m_session).setMaxTransmitSize(5120);
        SessionTestAccess::config(*m_session).setMaxBufferSize(8192);
        m_fake = new FakeElementSpace();
        m_fake->table = {"", "a", "b"};
        m_remote->elementSpaces["S0"] = m_fake;
    }

    void tearDown() override
    {
        closeSession();
        m_sets.clear();
        m_fake = nullptr;
        SessionFixtureBase::tearDown();
    }

    void testBudget()
    {
        // (Budget 8192, MaxTransmitSize 5120.) Each row starts from an empty
        // budget; a background flush shows as a new request number.
        const struct {
            const char* what;
            int reserved;  // reserved first
            int current;   // -1: reserveBuffer(bytes), else reserveBuffer(current, bytes)
            int bytes;
            bool answer;
            int bufferSize;
            int flushes;
        } cases[] = {
            {"exactly the free rest", 8000, -1, 192, true, 8192, 0},
            {"one byte more", 8000, -1, 193, false, 0, 1},
            {"asked again after the flush", 0, -1, 193, true, 193, 0},
            {"grown buffer at the transmit size", 0, 5000, 120, true, 120, 0},
            {"grown buffer past the transmit size", 100, 5000, 121, true, 121, 1},
        };
        for (const auto& c : cases) {
            SessionTestAccess::setBufferSize(*m_session, c.reserved);
            const int before = SessionTestAccess::requestNr(*m_session);
            const bool answer =
                c.current < 0 ? m_session->reserveBuffer(c.bytes) : m_session->reserveBuffer(c.current, c.bytes);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.answer, answer);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.bufferSize, m_session->getBufferSize());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, before + c.flushes, SessionTestAccess::requestNr(*m_session));
        }
        SessionTestAccess::setBufferSize(*m_session, 0);
        const auto messages = internalMessages([this] { m_session->reserveBuffer(10000); });
        CPPUNIT_ASSERT_EQUAL(size_t(1), messages.size());
        CPPUNIT_ASSERT_EQUAL(varnu::InternalError, messages[0].code);
        CPPUNIT_ASSERT_EQUAL(std::string("Session: The configured maximum size for buffers (8192) is too small for "
                                         "the first request (10000)."),
                             messages[0].text);
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

    // An identifier that holds buffered writes makes updateData flush,
    // whatever the budget count says (a flush that sent other writes set it
    // back to 0 while these waited in a buffer's room); its buffers are
    // deleted only once a flush sent them, and the budget count is freed
    // only by a flush that left no write unsent.
    void testHeldWritesGoWhateverTheBudgetCount()
    {
        typedef std::vector<std::string> Events;
        const struct {
            const char* what;
            bool holding;
            bool sends;
            int counted;  // the budget count before the first updateData
            Events first; // of the first updateData
            int left;     // the budget count after it
            Events next;  // of the second, the flush sending all
        } cases[] = {
            {"nothing held: nothing sent", false, true, 0, {"remove:P"}, 0, {}},
            {"held writes go", true, true, 0, {"buffers:P", "remove:P"}, 0, {}},
            {"counted writes go", true, true, 300, {"buffers:P", "remove:P"}, 0, {}},
            {"held writes the flush could not send stay", true, false, 0, {"buffers:P"}, 0, {"buffers:P", "remove:P"}},
            {"counted writes the flush could not send stay counted", true, false, 300, {"buffers:P"}, 300,
             {"buffers:P", "remove:P"}},
        };
        for (const auto& c : cases) {
            RecordingBuffers buffers("P", m_log, m_session);
            buffers.holding = c.holding;
            buffers.sendsHeld = c.sends;
            SessionTestAccess::setBufferSize(*m_session, c.counted);
            m_session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.first, m_log.take());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.left, m_session->getBufferSize());
            buffers.sendsHeld = true;
            m_session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.next, m_log.take());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(0), SessionTestAccess::bufferingCount(*m_session));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, m_session->getBufferSize());
        }
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

    void testMaxFlushAdmission()
    {
        SessionTestAccess::config(*m_session).setMaxFlush(1);
        RecordingBuffers buffers("P", m_log, m_session);
        m_session->increaseActiveFlushCount(Common::Time());
        const int requestNr = SessionTestAccess::requestNr(*m_session);

        // The second admission waits until the first flush is answered.
        std::thread answer([this, requestNr] {
            TestSupport::waitFor([] { return false; }, 50);
            m_session->flushOK(requestNr, DUVE::Status());
        });
        m_session->increaseActiveFlushCount(Common::Time::Now() + Common::TimeDelta::FromSeconds(60));
        answer.join();
        CPPUNIT_ASSERT_EQUAL(1, SessionTestAccess::activeFlushCount(*m_session));

        // The third one, never answered, meets its deadline.
        bool thrown = false;
        try {
            m_session->increaseActiveFlushCount(Common::Time::Now());
        } catch (Session::FlushException&) {
            thrown = true;
        }
        CPPUNIT_ASSERT(thrown);
        CPPUNIT_ASSERT_EQUAL(requestNr + 1, SessionTestAccess::requestNr(*m_session));
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::activeFlushCount(*m_session));
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"timeout:P"}, m_log.take());

        // The late answer of the abandoned flush changes nothing.
        m_session->flushOK(requestNr, failedStatus(5, "late"));
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::activeFlushCount(*m_session));
        const auto messages = internalMessages([this] { m_session->handleFlushErrors(); });
        CPPUNIT_ASSERT_EQUAL(size_t(1), messages.size());
        CPPUNIT_ASSERT_EQUAL(varnu::CommunicationError, messages[0].code);
        CPPUNIT_ASSERT_EQUAL(std::string("Session: Timeout while waiting for flushes to return."), messages[0].text);
        m_session->handleFlushErrors();
    }

    // One space S0 with a root set and a subset, both holding a new label;
    // two buffering identifiers; a tuple holding the new label's temporary
    // number; deletes pending.
    void testWaitingFlushOrder()
    {
        LabelElementSpace* space = labelSpace();
        RecordingRootSet& root = newRootSet("S0");
        RecordingSet& sub = newSet("T0");
        root.join(space);
        sub.join(space);
        CPPUNIT_ASSERT(space->obtainElement("New"));
        const ElNr temporary = ElementSpace::s_StackElementNr;
        CPPUNIT_ASSERT_EQUAL(-1, temporary);
        root.insertExplicit(temporary);
        sub.insertExplicit(temporary);
        sub.insertExplicit(2);
        space->signalInsert();
        space->signalDelete();
        RecordingBuffers first("A", m_log, m_session);
        RecordingBuffers second("B", m_log, m_session);
        first.numbers = {temporary, 1};
        duzo4rar::Tuple* tuple = heldTuple(sub, temporary);

        m_session->updateData(0);

        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
        const std::vector<std::string> expected = {
            "renumber:S0", "renumber:T0", "renumberBuffers:A", "renumberBuffers:B", "inserts:S0",
            "inserts:T0", "buffers:B", "buffers:A", "deletes:S0", "deletes:T0", "remove:A", "remove:B"};
        CPPUNIT_ASSERT_EQUAL(expected, m_log.take());
        // The host numbered the new label 3, everywhere in the client.
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"New"}, m_fake->newLabels.at(0));
        CPPUNIT_ASSERT_EQUAL(3, tuple->internalGetElement(0)->getElementNr());
        CPPUNIT_ASSERT_EQUAL(3, ElementSpace::s_StackElementNr);
        CPPUNIT_ASSERT_EQUAL((std::vector<ElNr>{3, 1}), first.numbers);
        CPPUNIT_ASSERT_EQUAL(size_t(1), root.sent.size());
        CPPUNIT_ASSERT_EQUAL(std::vector<ElNr>{3}, root.sent[0].numbers);
        CPPUNIT_ASSERT_EQUAL((std::vector<ElNr>{2, 3}), sub.sent.at(0).numbers);
        // One request number for the whole flush, the one its labels carried.
        CPPUNIT_ASSERT_EQUAL(m_fake->newLabelRequests.at(0), root.sent[0].requestNr);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>{root.sent[0].requestNr}, first.flushedWith);
        CPPUNIT_ASSERT_EQUAL(0, m_session->getBufferSize());
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::temporaryCount(*m_session));
        CPPUNIT_ASSERT(!space->hasInsert() && !space->hasDelete());
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::bufferingCount(*m_session));
        CPPUNIT_ASSERT_EQUAL(1, m_remote->changeQueries);
        // Numbering starts again at -1.
        CPPUNIT_ASSERT(space->obtainElement("Newer"));
        CPPUNIT_ASSERT_EQUAL(-1, ElementSpace::s_StackElementNr);
    }

    void testBackgroundFlush()
    {
        LabelElementSpace* space = labelSpace();
        RecordingRootSet& root = newRootSet("S0");
        root.join(space);
        root.insertExplicit(1);
        space->signalInsert();
        RecordingBuffers first("A", m_log, m_session);
        RecordingBuffers second("B", m_log, m_session);
        first.admitTo = second.admitTo = m_session;

        // Without deletes the value flushes stay in flight.
        m_session->flibAll();
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"inserts:S0", "buffers:B", "buffers:A"}), m_log.take());
        CPPUNIT_ASSERT_EQUAL(2, SessionTestAccess::activeFlushCount(*m_session));
        CPPUNIT_ASSERT_EQUAL(1, m_remote->changeQueries);
        const int requestNr = SessionTestAccess::requestNr(*m_session);
        m_session->flushOK(requestNr, DUVE::Status());
        m_session->flushOK(requestNr, DUVE::Status());
        m_session->waitForFlushes();

        // With deletes pending it waits for them, and the held answers make it
        // fail with the time-out.
        space->signalDelete();
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromMilliseconds(1));
        const auto messages = internalMessages([this] { m_session->flibAll(); });
        // (No insert was signalled since the last flush: no set is asked.)
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"buffers:B", "buffers:A"}), m_log.take());
        CPPUNIT_ASSERT_EQUAL(size_t(1), messages.size());
        CPPUNIT_ASSERT_EQUAL(std::string("Session: Timeout while waiting for flushes to return."), messages[0].text);
    }

    // The host's numbers are held back (a closed gate): the wait times out,
    // every temporary number held in the client is dropped, numbering starts
    // again, and the answer that comes later changes nothing.
    void testRealisationTimeOutThenLateAnswer()
    {
        LabelElementSpace* space = labelSpace();
        RecordingRootSet& root = rootSetWithNewLabel(space, "late");
        RecordingBuffers buffers("A", m_log, m_session);
        buffers.numbers = {-1, 2};
        duzo4rar::Element* element = heldElement(root, -1);
        m_fake->holdNewLabels = true;
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromMilliseconds(1));
        TestSupport::CapturedLog log("duzo4rar.Session", log4cxx::Level::WARN_INT);

        m_session->updateData(0);

        // The message says what went, as the log does.
        CPPUNIT_ASSERT_EQUAL(std::string("Session: Timeout while waiting for new elementnumbers: 1 new label was not "
                                         "realised and is dropped, with 1 buffered write that needed it."),
                             onlyMessage().text);
        CPPUNIT_ASSERT_EQUAL(varnu::CommunicationError, onlyMessage().code);
        const std::vector<std::string> warned = log.take();
        CPPUNIT_ASSERT_MESSAGE(warned.empty() ? "" : warned.back(),
                               std::count(warned.begin(), warned.end(),
                                          "WARN 1 new label was not realised and dropped, with 1 buffered write that "
                                          "needed them") == 1);
        CPPUNIT_ASSERT_EQUAL(UnassignedElementNr, element->getElementNr());
        CPPUNIT_ASSERT_EQUAL(UnassignedElementNr, ElementSpace::s_StackElementNr);
        CPPUNIT_ASSERT_EQUAL((std::vector<ElNr>{UnassignedElementNr, 2}), buffers.numbers);
        CPPUNIT_ASSERT(root.temporary.empty() && root.real.empty());
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::temporaryCount(*m_session));
        CPPUNIT_ASSERT_EQUAL(duzo4rar::NoElementNr, space->getElement("late"));

        // A new label gets -1 again; the late answer for the old -1 must not
        // touch it.
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromSeconds(60));
        CPPUNIT_ASSERT(space->obtainElement("next"));
        CPPUNIT_ASSERT_EQUAL(-1, ElementSpace::s_StackElementNr);
        root.insertExplicit(-1);
        m_fake->callBack->newElementNumbers(m_fake->newLabelRequests.at(0), m_fake->heldNumbers.at(0), DUVE::Status());
        CPPUNIT_ASSERT_EQUAL(-1, space->getElement("next"));
        CPPUNIT_ASSERT(root.real.empty());
        CPPUNIT_ASSERT_EQUAL(-1, SessionTestAccess::temporaryCount(*m_session));

        // The next flush realises "next" normally.
        m_fake->holdNewLabels = false;
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(1, m_callBack.calls);
        CPPUNIT_ASSERT_EQUAL(std::vector<ElNr>{4}, root.sent.at(0).numbers);
    }

    // The host numbers the new label in time, but its answer is still
    // renumbering the sets on the host's thread when the wait's deadline
    // passes: nothing is dropped, the message says so, and the write and
    // the insert go with the next flush under the host's number. (The
    // answer fills the numbers at once; the deadline, 2 s on, leaves it
    // ample room.)
    void testRealisationNumberedAsItsDeadlinePasses()
    {
        LabelElementSpace* space = labelSpace();
        RecordingRootSet& root = rootSetWithNewLabel(space, "late");
        RecordingBuffers buffers("A", m_log, m_session);
        buffers.numbers = {-1, 2};
        m_fake->holdRequests = 1;
        int answered = -1;
        // The sets take the numbers last: the answer waits there until the
        // session has given the realisation up.
        root.onRenumber = [&] {
            TestSupport::waitFor([&] { return SessionTestAccess::requestNr(*m_session) != answered; });
        };
        std::thread host([&] {
            if (TestSupport::waitFor([&] { return m_fake->heldRequests() == 1; })) {
                answered = m_fake->newLabelRequests.at(0);
                m_fake->answerHeld();
            }
        });
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromSeconds(2));

        m_session->updateData(0);
        host.join();

        CPPUNIT_ASSERT_EQUAL(std::string("Session: Timeout while waiting for new elementnumbers: the host numbered "
                                         "every new label in time, nothing was dropped; the writes go with the "
                                         "next flush."),
                             onlyMessage().text);
        takeCodedMessages();
        const ElNr late = space->getElement("late");
        CPPUNIT_ASSERT_MESSAGE(std::to_string(late), late >= 0);
        CPPUNIT_ASSERT_EQUAL((std::vector<ElNr>{late, 2}), buffers.numbers);
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromSeconds(60));
        m_log.take();
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
        CPPUNIT_ASSERT_EQUAL(std::vector<ElNr>{late}, root.sent.at(0).numbers);
        const std::vector<std::string> flushed = m_log.take();
        CPPUNIT_ASSERT_MESSAGE(flushed.empty() ? "" : flushed.back(),
                               std::count(flushed.begin(), flushed.end(), "buffers:A") == 1);
    }

    // After a realisation failed, the application goes on taking new labels
    // while an answer that passed its request check just before the failure
    // is still being renumbered on the host's thread: the two must not touch
    // the space's new-label lists unsynchronised (the thread sanitizer build
    // checks; the host's thread signals its end with a relaxed store, so
    // that only the library's own locking orders the two). No realisation
    // waits for the answer any more (the session holds no renumber array),
    // so it changes nothing.
    void testLateAnswerWhileNewLabelsAreTaken()
    {
        LabelElementSpace* space = labelSpace();
        // Eight new labels fill the room the lists have; the next one grows
        // them.
        std::vector<int> numbers;
        for (int i = 0; i < 8; ++i) {
            CPPUNIT_ASSERT(space->obtainElement(("held" + std::to_string(i)).c_str()));
            numbers.push_back(10 + i);
        }
        const int requestNr = SessionTestAccess::requestNr(*m_session);
        std::atomic<bool> answered(false);
        std::thread host([&] {
            m_fake->callBack->newElementNumbers(requestNr, numbers, DUVE::Status());
            answered.store(true, std::memory_order_relaxed);
        });
        while (!answered.load(std::memory_order_relaxed))
            std::this_thread::yield();
        for (int i = 0; i < 12; ++i)
            CPPUNIT_ASSERT(space->obtainElement(("next" + std::to_string(i)).c_str()));
        host.join();
        CPPUNIT_ASSERT_EQUAL(-1, space->getElement("held0"));
        CPPUNIT_ASSERT_EQUAL(-20, space->getElement("next11"));
        CPPUNIT_ASSERT_EQUAL(-20, SessionTestAccess::temporaryCount(*m_session));
        m_session->clearBuffers();
    }

    void testRealisationErrors()
    {
        FakeElementSpace* other = new FakeElementSpace();
        other->table = {"x"};
        m_remote->elementSpaces["S1"] = other;
        LabelElementSpace* s0 = labelSpace();
        LabelElementSpace* s1 = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace("S1"));

        // The host refuses the one new label: it is reported with the host's
        // message, dropped, and not sent again.
        s0->obtainElement("kept");
        m_fake->newLabelStatus = failedStatus(666, "no labels");
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"5 S0: The host refused the new label 'kept'; it is dropped "
                                                       "with the writes that need it.",
                                                       "666 S0: no labels"}),
                             takeCodedMessages());
        CPPUNIT_ASSERT_EQUAL(duzo4rar::NoElementNr, s0->getElement("kept"));
        m_fake->newLabelStatus = DUVE::Status();
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_fake->newLabels.size());
        CPPUNIT_ASSERT(takeCodedMessages().empty());
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::temporaryCount(*m_session));

        // S0 answered, S1 refused: what S0 realised is renumbered, S1's new
        // label is dropped, and numbering starts again.
        RecordingRootSet& root0 = newRootSet("S0");
        RecordingRootSet& root1 = newRootSet("S1");
        root0.join(s0);
        root1.join(s1);
        s0->obtainElement("s0new");
        duzo4rar::Element* a = heldElement(root0, ElementSpace::s_StackElementNr);
        s1->obtainElement("s1new");
        duzo4rar::Element* b = heldElement(root1, ElementSpace::s_StackElementNr);
        other->newLabelStatus = failedStatus(666, "S1 refused");
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"5 S1: The host refused the new label 's1new'; it is dropped "
                                                       "with the writes that need it.",
                                                       "666 S1: S1 refused"}),
                             takeCodedMessages());
        CPPUNIT_ASSERT_EQUAL(3, a->getElementNr());
        CPPUNIT_ASSERT_EQUAL(UnassignedElementNr, b->getElementNr());
        CPPUNIT_ASSERT_EQUAL(duzo4rar::NoElementNr, s1->getElement("s1new"));
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::temporaryCount(*m_session));

        // Malformed answers are refused with code 9 and keep the labels.
        const struct {
            const char* what;
            std::vector<int> numbers;
            const char* text;
        } cases[] = {
            {"too many", {7, 8}, "Session: Invalid answer to the new labels of S1: 2 numbers for 1 labels."},
            {"negative", {-7}, "Session: Invalid answer to the new labels of S1: 1 numbers for 1 labels, negative "
                               "numbers among them."},
        };
        other->newLabelStatus = DUVE::Status();
        s1->obtainElement("again");
        for (const auto& c : cases) {
            other->answerNumbers = c.numbers;
            m_callBack.received.clear();
            m_session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), m_callBack.received.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, varnu::InternalError, m_callBack.received[0].code);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(c.text), m_callBack.received[0].text);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, -1, s1->getElement("again"));
        }
    }

    // S0 holds six new labels, two of which its host refuses (as the
    // stand-in host does: the request that carries one is refused as a
    // whole); S1 one new label it takes. Whatever order the two spaces'
    // first answers come in, the refused labels are found, reported once
    // each with the host's message, and dropped with the inserts and the
    // buffered writes that hold them; every other label is realised once,
    // and nothing is sent again by the next flush.
    void testRefusedLabelsInAnyOrderOfAnswers()
    {
        const struct {
            const char* what;
            std::vector<int> order; // spaces whose held first answer goes first; none: answered at once
        } cases[] = {
            {"answered at once", {}},
            {"S0's refusal first", {0, 1}},
            {"S1's numbers first", {1, 0}},
        };
        const std::vector<std::string> labels = {"g1", "bad1", "g2", "g3", "bad2", "g4"};
        int k = 0;
        for (const auto& c : cases) {
            const std::string n0 = "R" + std::to_string(k) + "a";
            const std::string n1 = "R" + std::to_string(k++) + "b";
            FakeElementSpace* hosts[2] = {new FakeElementSpace(), new FakeElementSpace()};
            hosts[0]->table = {"", "x"};
            hosts[0]->refuses = [](const std::string& label) { return label.compare(0, 3, "bad") == 0; };
            hosts[1]->table = {"y"};
            m_remote->elementSpaces[n0] = hosts[0];
            m_remote->elementSpaces[n1] = hosts[1];
            auto* s0 = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace(n0.c_str()));
            auto* s1 = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace(n1.c_str()));
            RecordingRootSet& root0 = newRootSet(n0.c_str());
            RecordingSet& sub0 = newSet(("Sub" + n0).c_str());
            RecordingRootSet& root1 = newRootSet(n1.c_str());
            root0.join(s0);
            sub0.join(s0);
            root1.join(s1);
            std::map<std::string, ElNr> temporary;
            for (const std::string& label : labels) {
                CPPUNIT_ASSERT_MESSAGE(c.what, s0->obtainElement(label.c_str()));
                temporary[label] = ElementSpace::s_StackElementNr;
                root0.insertExplicit(temporary[label]);
            }
            sub0.insertExplicit(temporary["bad1"]);
            sub0.insertExplicit(temporary["g2"]);
            s0->signalInsert();
            CPPUNIT_ASSERT_MESSAGE(c.what, s1->obtainElement("h1"));
            const ElNr h1 = ElementSpace::s_StackElementNr;
            root1.insertExplicit(h1);
            s1->signalInsert();
            RecordingBuffers buffers(("P" + n0).c_str(), m_log, m_session);
            buffers.numbers = {temporary["bad1"], 1, temporary["g1"], temporary["bad2"], h1};
            duzo4rar::Element* refused = heldElement(root0, temporary["bad2"]);
            duzo4rar::Element* kept = heldElement(root0, temporary["g3"]);

            std::thread host;
            if (!c.order.empty()) {
                hosts[0]->holdRequests = hosts[1]->holdRequests = 1;
                host = std::thread([&] {
                    TestSupport::waitFor([&] { return hosts[0]->heldRequests() == 1 && hosts[1]->heldRequests() == 1; });
                    for (int i : c.order)
                        hosts[i]->answerHeld();
                });
            }
            m_session->updateData(0);
            if (host.joinable())
                host.join();

            const std::vector<std::string> expected = {
                "5 " + n0 + ": The host refused the new label 'bad1'; it is dropped with the writes that need it.",
                "5 " + n0 + ": label 0 of the request is refused",
                "5 " + n0 + ": The host refused the new label 'bad2'; it is dropped with the writes that need it.",
                "5 " + n0 + ": label 0 of the request is refused",
                "5 P" + n0 + ": 2 buffered writes held new labels the host refused and are dropped.",
            };
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, expected, takeCodedMessages());
            // Every label the host takes is in its table once, after the two
            // it had.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, (std::vector<std::string>{"", "x", "g1", "g2", "g3", "g4"}),
                                         hosts[0]->table);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, (std::vector<std::string>{"y", "h1"}), hosts[1]->table);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, (std::vector<ElNr>{2, 3, 4, 5}), root0.sent.at(0).numbers);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::vector<ElNr>{3}, sub0.sent.at(0).numbers);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::vector<ElNr>{1}, root1.sent.at(0).numbers);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, (std::vector<ElNr>{UnassignedElementNr, 1, 2, UnassignedElementNr, 1}),
                                         buffers.numbers);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, UnassignedElementNr, refused->getElementNr());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 4, kept->getElementNr());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, duzo4rar::NoElementNr, s0->getElement("bad1"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, SessionTestAccess::temporaryCount(*m_session));

            // Nothing is left to send again, and nothing more to report.
            const size_t requests = hosts[0]->newLabels.size();
            m_session->reserveBuffer(4);
            m_session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, requests, hosts[0]->newLabels.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), hosts[1]->newLabels.size());
            CPPUNIT_ASSERT_MESSAGE(c.what, takeCodedMessages().empty());
        }
    }

    // A refusal that answers a realisation given up (its wait timed out)
    // refuses nothing of the next one: here it arrives while the space
    // looks for the label the host refuses among "next" and "bad", before
    // the host's numbers for "next".
    void testRefusalOfAnOldRequest()
    {
        LabelElementSpace* space = labelSpace();
        RecordingRootSet& root = newRootSet("S0");
        root.join(space);
        abandonedRealisation(space, "late");
        m_fake->refuses = [](const std::string& label) { return label == "bad"; };
        for (const char* label : {"next", "bad"}) {
            CPPUNIT_ASSERT(space->obtainElement(label));
            root.insertExplicit(ElementSpace::s_StackElementNr);
        }
        space->signalInsert();
        // Held: the refusal of both, then the numbers of "next" alone.
        m_fake->holdRequests = 2;
        std::thread host([&] {
            TestSupport::waitFor([&] { return m_fake->heldRequests() == 1; });
            m_fake->answerHeld();
            TestSupport::waitFor([&] { return m_fake->heldRequests() == 1; });
            m_fake->callBack->newElementNumbers(m_fake->newLabelRequests.at(0), {},
                                                FakeElementSpace::refusal("late refusal"));
            m_fake->answerHeld();
        });
        m_session->updateData(0);
        host.join();
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"5 S0: The host refused the new label 'bad'; it is dropped "
                                                       "with the writes that need it.",
                                                       "5 S0: label 0 of the request is refused"}),
                             takeCodedMessages());
        CPPUNIT_ASSERT_EQUAL(std::vector<ElNr>{4}, root.sent.at(0).numbers);
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"", "a", "b", "late", "next"}), m_fake->table);
    }

    // The transport fails to send a half of a refused request while the
    // space looks for the label the host refuses: the realisation fails with
    // the transport's message. A label of the half the host numbered before
    // the failure keeps its number, and the set's insert of it goes with the
    // next flush; every other new label of the request is dropped (none is
    // left with a number the session no longer counts), and the next new
    // label is realised under its own number.
    void testSendFailsWhileRefusedLabelsAreFound()
    {
        const struct {
            const char* what;
            // The half whose send fails: "good" goes first, "bad" second.
            const char* failing;
            // The host's number of "good", or UnassignedElementNr.
            ElNr good;
        } cases[] = {
            {"the first half fails", "good", UnassignedElementNr},
            {"the second half fails", "bad", 3},
        };
        int k = 0;
        for (const auto& c : cases) {
            const std::string name = "F" + std::to_string(k++);
            FakeElementSpace* host = new FakeElementSpace();
            host->table = {"", "a", "b"};
            m_remote->elementSpaces[name] = host;
            auto* space = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace(name.c_str()));
            RecordingRootSet& root = newRootSet(name.c_str());
            root.join(space);
            host->refuses = [](const std::string& label) { return label == "bad"; };
            const std::string failing = c.failing;
            host->beforeNewLabels = [failing](const std::vector<std::string>& labels) {
                if (labels.size() == 1 && labels[0] == failing)
                    throw TULK::RuntimeException("the connection broke");
            };
            for (const char* label : {"good", "bad"}) {
                CPPUNIT_ASSERT_MESSAGE(c.what, space->obtainElement(label));
                root.insertExplicit(ElementSpace::s_StackElementNr);
            }
            space->signalInsert();
            duzo4rar::Element* good = heldElement(root, -1);
            m_session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::vector<std::string>{"9 Session.updateData: the connection broke"},
                                         takeCodedMessages());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.good, good->getElementNr());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, SessionTestAccess::temporaryCount(*m_session));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, duzo4rar::NoElementNr, space->getElement("bad"));

            host->beforeNewLabels = nullptr;
            CPPUNIT_ASSERT_MESSAGE(c.what, space->obtainElement("after"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, -1, ElementSpace::s_StackElementNr);
            root.insertExplicit(-1);
            space->signalInsert();
            m_session->updateData(0);
            CPPUNIT_ASSERT_MESSAGE(c.what, takeCodedMessages().empty());
            // "after" follows whatever the host numbered; the root set's
            // inserts of "good" (when numbered) and "after" go once.
            std::vector<ElNr> inserted;
            for (const auto& sent : root.sent)
                inserted.insert(inserted.end(), sent.numbers.begin(), sent.numbers.end());
            std::vector<ElNr> expected;
            if (c.good != UnassignedElementNr)
                expected.push_back(c.good);
            expected.push_back(static_cast<ElNr>(host->table.size()) - 1);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, expected, inserted);
            std::vector<std::string> table = {"", "a", "b"};
            if (c.good != UnassignedElementNr)
                table.push_back("good");
            table.push_back("after");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, table, host->table);
        }
    }

    // A label already new is added to a set while the budget is full: the
    // background flush that the set's reservation runs realises it, and the
    // host refuses it. The add fails naming the label (the write that
    // needs it goes no further) instead of answering a number that names
    // nothing; the refusal waits for the next waiting flush to report it.
    void testLabelRefusedWhileItIsAdded()
    {
        LabelElementSpace* space = labelSpace();
        RecordingRootSet& root = newRootSet("S0");
        root.join(space);
        m_fake->refuses = [](const std::string& label) { return label == "bad"; };
        CPPUNIT_ASSERT(space->obtainElement("bad"));
        SessionTestAccess::setBufferSize(*m_session, 8192);
        auto messages = internalMessages([&] { root.internalAddLabel("bad"); });
        CPPUNIT_ASSERT_EQUAL(size_t(1), messages.size());
        CPPUNIT_ASSERT_EQUAL(varnu::RuntimeError, messages[0].code);
        CPPUNIT_ASSERT_EQUAL(std::string("S0: The label 'bad' was dropped by the flush that ran while it was added."),
                             messages[0].text);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_fake->newLabels.size());
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"5 S0: The host refused the new label 'bad'; it is dropped "
                                                       "with the writes that need it.",
                                                       "5 S0: label 0 of the request is refused"}),
                             takeCodedMessages());
        m_session->clearBuffers();
    }

    // What the host refused is reported once, by the operation whose flush
    // found it, closeAllData as updateData: the next updateData, which
    // realises a label the host takes, reports nothing. closeAllData closes
    // every identifier, whatever was refused.
    void testRefusalsReportedOnce()
    {
        m_fake->refuses = [](const std::string& label) { return label == "bad"; };
        RefusingBuffers entries("P", m_log, m_session);
        const struct {
            const char* what;
            std::function<void()> refuse;
            std::vector<std::string> reported;
        } refusals[] = {
            {"nothing refused", [] {}, {}},
            {"a refused label", [this] { CPPUNIT_ASSERT(labelSpace()->obtainElement("bad")); },
             {"5 S0: The host refused the new label 'bad'; it is dropped with the writes that need it.",
              "5 S0: label 0 of the request is refused"}},
            // closeAllData closes the identifiers behind a refused entry
            // too, and reports it after. FAILS until closeAllData does so:
            // today its flush raises the refused entry before anything is
            // closed ("closeAllData, a refused entry": expected 1, actual 0).
            {"a refused entry",
             [&] {
                 // A write buffered: the flush sends it (updateData let the
                 // identifier's buffer go).
                 m_session->registerBuffering(&entries);
                 SessionTestAccess::setBufferSize(*m_session, 64);
                 entries.refuseNext = true;
             },
             {"5 P: 1 of 1 entries refused"}},
        };
        int k = 0;
        for (const FlushingCall& c : flushingCalls()) {
            for (const auto& r : refusals) {
                const std::string what = std::string(c.what) + ", " + r.what;
                const std::string name = "D" + std::to_string(++k);
                m_session->addLocal(new RecordingData(m_session, name.c_str(), &m_log));
                r.refuse();
                c.call(*m_session);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, r.reported, takeCodedMessages());
                const std::vector<std::string> closed = m_log.take();
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.closesIdentifiers,
                                             std::count(closed.begin(), closed.end(), "deleted:" + name) == 1);
                // The space again: closeAllData made a new one.
                const std::string good = "good " + what;
                CPPUNIT_ASSERT_MESSAGE(what, labelSpace()->obtainElement(good.c_str()));
                m_session->updateData(0);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::vector<std::string>(), takeCodedMessages());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, good, m_fake->table.back());
                m_session->updateData(0);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::vector<std::string>(), takeCodedMessages());
            }
        }
    }

    // An answer with the new labels' numbers that the transport cannot read
    // (a value it cannot convert): one of a realisation given up changes
    // nothing of the session's work from then on; one of the realisation
    // waiting fails it at once with code 9 and the transport's reason, and
    // the labels go with the next flush.
    void testUnreadableNumbers()
    {
        LabelElementSpace* space = labelSpace();
        RecordingRootSet& root = newRootSet("S0");
        root.join(space);
        TULK::ISkeletonObject* served = dynamic_cast<TULK::ISkeletonObject*>(m_fake->callBack.get());
        CPPUNIT_ASSERT(served);
        const int newElementNumbers = DUVE::ElementSpaceCallBackIds::Method::Info::newElementNumbers.id;
        const std::string reason = "a field the transport cannot read";

        abandonedRealisation(space, "late");

        TestSupport::UnreadableCall stale({m_fake->newLabelRequests.at(0)}, reason);
        CPPUNIT_ASSERT_THROW(served->notifyPacket(newElementNumbers, stale), TULK::RuntimeException);
        CPPUNIT_ASSERT(space->obtainElement("next"));
        root.insertExplicit(ElementSpace::s_StackElementNr);
        space->signalInsert();
        m_session->updateData(0);
        CPPUNIT_ASSERT(takeCodedMessages().empty());
        CPPUNIT_ASSERT_EQUAL(std::vector<ElNr>{4}, root.sent.at(0).numbers);

        CPPUNIT_ASSERT(space->obtainElement("unread"));
        root.insertExplicit(ElementSpace::s_StackElementNr);
        space->signalInsert();
        m_fake->holdRequests = 1;
        std::thread host([&] {
            TestSupport::waitFor([&] { return m_fake->heldRequests() == 1; });
            TestSupport::UnreadableCall current({m_fake->newLabelRequests.back()}, reason);
            CPPUNIT_ASSERT_THROW(served->notifyPacket(newElementNumbers, current), TULK::RuntimeException);
        });
        m_session->updateData(0);
        host.join();
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"9 Session: " + reason}, takeCodedMessages());
        CPPUNIT_ASSERT_EQUAL(-1, space->getElement("unread"));
        m_session->updateData(0);
        CPPUNIT_ASSERT(takeCodedMessages().empty());
        CPPUNIT_ASSERT_EQUAL(std::vector<ElNr>{6}, root.sent.at(1).numbers);
    }

    void testFlushErrorsTogether()
    {
        Common::SmartPtr<duzo4rar::ErrorHandler> p(new duzo4rar::ErrorHandler(m_session->getUserCallBackSlot(), "P"));
        Common::SmartPtr<duzo4rar::ErrorHandler> q(new duzo4rar::ErrorHandler(m_session->getUserCallBackSlot(), "Q"));
        const int requestNr = SessionTestAccess::requestNr(*m_session);
        for (int i = 0; i < 4; ++i)
            m_session->increaseActiveFlushCount(Common::Time());
        const auto answer = [&](duzo4rar::ErrorHandler* handler, const DUVE::Status& status) {
            Common::ScopedLock guard(handler->getLock());
            return m_session->flushOK(requestNr, status, handler);
        };
        CPPUNIT_ASSERT(answer(p.get(), failedStatus(5, "first")));
        CPPUNIT_ASSERT(answer(q.get(), failedStatus(5, "second")));
        CPPUNIT_ASSERT(answer(q.get(), failedStatus(5, "third")));
        DUVE::Status noMessage;
        noMessage.flags = 1;
        CPPUNIT_ASSERT(answer(p.get(), noMessage));
        CPPUNIT_ASSERT_EQUAL(size_t(4), SessionTestAccess::failedFlushCount(*m_session));
        m_session->flushOK(requestNr, failedStatus(7, "set flush"));

        // Q delivered its messages itself: both of its entries go.
        m_session->errorHandled(q.get());
        CPPUNIT_ASSERT_EQUAL(size_t(2), SessionTestAccess::failedFlushCount(*m_session));
        bool thrown = false;
        try {
            m_session->waitForFlushes();
        } catch (Session::FlushException&) {
            thrown = true;
        }
        CPPUNIT_ASSERT(thrown);
        const auto messages = internalMessages([this] { m_session->handleFlushErrors(); });
        const std::vector<std::string> expected = {"P: first", "P: Host answer reported a failure without a message.",
                                                   "Session: set flush"};
        std::vector<std::string> texts;
        for (const auto& m : messages)
            texts.push_back(m.text);
        CPPUNIT_ASSERT_EQUAL(expected, texts);
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::failedFlushCount(*m_session));
    }

    // An inner flush meets a refused entry and a time-out in the same wait:
    // the time-out is the session's own and stops it, and the receivers'
    // messages come first, the session's after them.
    void testTimeOutAndRefusedEntryInOneInnerFlush()
    {
        Common::SmartPtr<duzo4rar::ErrorHandler> p(new duzo4rar::ErrorHandler(m_session->getUserCallBackSlot(), "P"));
        SessionTestAccess::setBufferSize(*m_session, 64);
        const int requestNr = SessionTestAccess::requestNr(*m_session);
        m_session->increaseActiveFlushCount(Common::Time());
        m_session->increaseActiveFlushCount(Common::Time());
        {
            Common::ScopedLock guard(p->getLock());
            CPPUNIT_ASSERT(m_session->flushOK(requestNr, failedStatus(5, "1 of 1 entries refused"), p.get()));
        }
        // The other answer never comes.
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromMilliseconds(1));
        const auto messages = internalMessages(
            [this] { m_session->flush(duzo4rar::Flush::Waiting, duzo4rar::Flush::KeepForTheNextReport); });
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"5 P: 1 of 1 entries refused",
                                                       "7 Session: Timeout while waiting for flushes to return."}),
                             ErrorTest::codesAndTexts(messages));
        // Reported once: nothing is kept for later.
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::failedFlushCount(*m_session));
        CPPUNIT_ASSERT_EQUAL(size_t(0), m_session->keptRefusals());
    }

    // A flush cut into several calls gets an answer per call: the entries
    // one cause refused in each are told as one message with the totals, in
    // the place of the first, whichever policy reports them; another text
    // of the same identifier, and the counts of another identifier, stay
    // their own.
    void testOneCauseIsOneMessage()
    {
        const std::vector<std::string> expected = {
            "5 P: 4 of 306 entries refused; the first: element number 8 at position 0 is not in the set T0",
            "5 P: the host keeps this one",
            "7 P: 2 of 9 entries refused",
            "5 Q: 1 of 5 entries refused; the first: z"};
        const struct {
            const char* what;
            std::function<std::vector<std::string>()> report;
        } policies[] = {
            {"raise all",
             [this] {
                 return ErrorTest::codesAndTexts(internalMessages([this] { m_session->flushAll(false, 0); }));
             }},
            {"updateData",
             [this] {
                 m_session->updateData(0);
                 return takeCodedMessages();
             }},
            {"kept for the next report",
             [this] {
                 m_session->flush(duzo4rar::Flush::Waiting, duzo4rar::Flush::KeepForTheNextReport);
                 CPPUNIT_ASSERT_EQUAL(std::vector<std::string>(), takeCodedMessages());
                 m_session->updateData(0);
                 return takeCodedMessages();
             }},
        };
        for (const auto& policy : policies) {
            Common::SmartPtr<duzo4rar::ErrorHandler> p(
                new duzo4rar::ErrorHandler(m_session->getUserCallBackSlot(), "P"));
            Common::SmartPtr<duzo4rar::ErrorHandler> q(
                new duzo4rar::ErrorHandler(m_session->getUserCallBackSlot(), "Q"));
            SessionTestAccess::setBufferSize(*m_session, 64);
            const int requestNr = SessionTestAccess::requestNr(*m_session);
            const std::vector<std::pair<duzo4rar::ErrorHandler*, DUVE::Status> > answers = {
                {p.get(), failedStatus(5, "1 of 153 entries refused; the first: element number 8 at position 0 is "
                                          "not in the set T0")},
                {q.get(), failedStatus(5, "1 of 5 entries refused; the first: z")},
                {p.get(), failedStatus(5, "the host keeps this one")},
                {p.get(), failedStatus(5, "3 of 153 entries refused; the first: element number 9 at position 0")},
                {p.get(), failedStatus(7, "2 of 9 entries refused")},
            };
            for (size_t i = 0; i < answers.size(); ++i)
                m_session->increaseActiveFlushCount(Common::Time());
            for (const auto& answer : answers) {
                Common::ScopedLock guard(answer.first->getLock());
                CPPUNIT_ASSERT_MESSAGE(policy.what, m_session->flushOK(requestNr, answer.second, answer.first));
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(policy.what, expected, policy.report());
            m_session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(policy.what, std::vector<std::string>(), takeCodedMessages());
        }
    }

    // The session's own waits for the host's answers (the admission of one
    // more flush, the outstanding flushes, the numbers of new labels) end at
    // once when the connection is lost, before they began or while they
    // wait, with code 9 and the transport's text, and leave the flush state
    // as an expired wait does: nothing outstanding, the request number moved
    // on, no temporary number left. Each case on a session of its own.
    void testConnectionLossEndsTheSessionsWaits()
    {
        enum Wait { Admission, Flushes, NewNumbers };
        const struct {
            const char* what;
            Wait wait;
            bool whileWaiting;
            const char* awaited;
        } cases[] = {
            {"admission, lost before", Admission, false, "flushes to return"},
            {"admission, lost while waiting", Admission, true, "flushes to return"},
            {"outstanding flushes, lost before", Flushes, false, "flushes to return"},
            {"outstanding flushes, lost while waiting", Flushes, true, "flushes to return"},
            {"new numbers, lost before", NewNumbers, false, "new elementnumbers"},
            {"new numbers, lost while waiting", NewNumbers, true, "new elementnumbers"},
        };
        for (const auto& c : cases) {
            tearDown();
            setUp();
            m_callBack.received.clear();
            // Far off: only the loss ends these waits before it.
            const Common::TimeDelta timeout = Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs);
            SessionTestAccess::setTimeout(*m_session, timeout);
            const Common::Time deadline = Common::Time::Now() + timeout;
            const int requestNr = SessionTestAccess::requestNr(*m_session);
            TestSupport::ConnectionLoss loss(SessionTestAccess::connectionWatch(*m_session), c.whileWaiting);

            std::vector<varnu::VarnuMessage> messages;
            if (c.wait == NewNumbers) {
                m_fake->holdNewLabels = true;
                CPPUNIT_ASSERT_MESSAGE(c.what, labelSpace()->obtainElement("new"));
                m_session->updateData(0);
                messages = m_callBack.received;
            } else {
                SessionTestAccess::config(*m_session).setMaxFlush(1);
                m_session->increaseActiveFlushCount(Common::Time());
                bool thrown = false;
                try {
                    if (c.wait == Admission)
                        m_session->increaseActiveFlushCount(deadline);
                    else
                        m_session->waitForFlushes(deadline);
                } catch (Session::FlushException&) {
                    thrown = true;
                }
                CPPUNIT_ASSERT_MESSAGE(c.what, thrown);
                messages = internalMessages([this] { m_session->handleFlushErrors(); });
            }
            CPPUNIT_ASSERT_MESSAGE(c.what, Common::Time::Now() < deadline);
            CPPUNIT_ASSERT_MESSAGE(c.what, loss.told());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what,
                                         std::vector<std::string>{"9 Session: Connection lost while waiting for " +
                                                                  std::string(c.awaited) + ": " + TestSupport::kLostText},
                                         ErrorTest::codesAndTexts(messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, SessionTestAccess::activeFlushCount(*m_session));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, SessionTestAccess::temporaryCount(*m_session));
            CPPUNIT_ASSERT_MESSAGE(c.what, requestNr < SessionTestAccess::requestNr(*m_session));
        }
    }

    void testUpdateDataReportsChanged()
    {
        RecordingData* held = new RecordingData(m_session, "Held");
        RecordingData* internal = new RecordingData(m_session, "Internal");
        RecordingData* scalar = new RecordingData(m_session, "Scalar");
        for (RecordingData* data : {held, internal, scalar})
            m_session->addLocal(data);
        held->_addRef();
        scalar->_addRef();
        labelSpace();
        const size_t labelRequests = m_fake->labelRequests.size();

        // Nothing buffered or written: no request at all.
        std::vector<varnu::IData*> changed;
        m_session->updateData(changed, 0);
        CPPUNIT_ASSERT_EQUAL(0, m_remote->changeQueries);

        m_session->reserveBuffer(4);
        m_remote->changedData = {change("HELD", 3), change("internal", 4), change("gone", 1)};
        m_remote->changedSpaces = {"s0", "nosuch"};
        varnu::IData* before = held;
        changed = {before};
        m_session->updateData(changed, 0);
        CPPUNIT_ASSERT_EQUAL(1, m_remote->changeQueries);
        CPPUNIT_ASSERT_EQUAL((std::vector<varnu::IData*>{before, held}), changed);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>{3}, held->versions);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>{4}, internal->versions);
        CPPUNIT_ASSERT_EQUAL(labelRequests + 1, m_fake->labelRequests.size());

        // A written scalar is reported once, without a host change.
        m_session->setScalarDirty(scalar);
        changed.clear();
        m_session->updateData(changed, 0);
        CPPUNIT_ASSERT_EQUAL(std::vector<varnu::IData*>{scalar}, changed);
        CPPUNIT_ASSERT_EQUAL(2, m_remote->changeQueries);
        changed.clear();
        m_session->updateData(changed, 0);
        CPPUNIT_ASSERT(changed.empty());
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);

        // A failed change query tells nobody.
        m_session->setDirty();
        m_remote->changedData = {change("Held", 9)};
        m_remote->changeAnswer = failedStatus(5, "no changes");
        m_session->updateData(changed, 0);
        CPPUNIT_ASSERT_EQUAL(std::string("Session: no changes"), onlyMessage().text);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>{3}, held->versions);
    }

    void testClearBuffers()
    {
        LabelElementSpace* space = labelSpace();
        RecordingRootSet& root = newRootSet("S0");
        root.join(space);
        space->obtainElement("one");
        space->obtainElement("two");
        space->signalInsert();
        space->signalDelete();
        RecordingBuffers first("A", m_log, m_session);
        RecordingBuffers second("B", m_log, m_session);
        duzo4rar::Tuple* tuple = heldTuple(root, -2);
        duzo4rar::Element* element = heldElement(root, 7);
        const int requestNr = SessionTestAccess::requestNr(*m_session);

        m_session->clearBuffers();

        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"remove:B", "remove:A", "clear:S0"}), m_log.take());
        CPPUNIT_ASSERT_EQUAL(UnassignedElementNr, tuple->internalGetElement(0)->getElementNr());
        CPPUNIT_ASSERT_EQUAL(UnassignedElementNr, element->getElementNr());
        CPPUNIT_ASSERT(!space->hasInsert() && !space->hasDelete());
        CPPUNIT_ASSERT_EQUAL(0, m_session->getBufferSize());
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::bufferingCount(*m_session));
        CPPUNIT_ASSERT_EQUAL(requestNr, SessionTestAccess::requestNr(*m_session));
        CPPUNIT_ASSERT_EQUAL(duzo4rar::NoElementNr, space->getElement("one"));
        CPPUNIT_ASSERT(space->obtainElement("three"));
        CPPUNIT_ASSERT_EQUAL(-1, ElementSpace::s_StackElementNr);
        // Nothing was sent.
        CPPUNIT_ASSERT(m_fake->newLabels.empty());
    }

    void testElementSpaceFlags()
    {
        LabelElementSpace* space = labelSpace();
        RecordingRootSet& root = newRootSet("S0");
        RecordingSet& sub = newSet("T0");
        root.join(space);
        sub.join(space);
        sub.insertExplicit(1);
        // No insert signalled: no set is asked.
        CPPUNIT_ASSERT_EQUAL(0, space->flushSetInserts(1, Common::Time()));
        space->signalInsert();
        CPPUNIT_ASSERT_EQUAL(1, space->flushSetInserts(1, Common::Time()));
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"inserts:S0", "inserts:T0"}), m_log.take());
        // Inserts alone need no flush before a read.
        space->signalInsert();
        space->checkFlushNeeded();
        CPPUNIT_ASSERT_EQUAL(0, m_remote->changeQueries);
        // The second delete signal marks nothing new.
        space->signalDelete();
        CPPUNIT_ASSERT(SessionTestAccess::setDeletePending(*m_session));
        m_session->flibAll();
        CPPUNIT_ASSERT(!SessionTestAccess::setDeletePending(*m_session));
        space->signalDelete();
        CPPUNIT_ASSERT(SessionTestAccess::setDeletePending(*m_session));
        // Deleted root-set numbers; then the root set leaves, the subset stays.
        root.deleted.insert(2);
        CPPUNIT_ASSERT(space->rootSetDeleted(2));
        space->unregisterSet(&root);
        CPPUNIT_ASSERT(!space->getRootSet());
        CPPUNIT_ASSERT(!space->rootSetDeleted(2));
        CPPUNIT_ASSERT_EQUAL(std::vector<duzo4rar::BaseSet*>{&sub}, space->getSets());
        m_session->clearBuffers();
        m_log.take();
    }

    // MaxTransmitSize 5120, MaxBufferSize 8192: a chunk holds at most 1280
    // element numbers, 427 new labels (12 bytes each, 5124 >= 5120), and 512
    // labels that are all new (16 bytes each).
    void testSetLabelsChunks()
    {
        const struct {
            const char* what;
            int known; // labels the host has ("l0" ...)
            int asked; // labels written: "l0" ... ("l<known>" on are new)
            std::vector<size_t> chunks;
            std::vector<size_t> realised;
            // Every known label in the first call, which then replaces the
            // set; else no call clears (the host would drop the values of
            // the members a later call brings back), and the members the list
            // left out go after, every number sent kept.
            bool clears;
        } cases[] = {
            {"known labels", 2000, 2000, {1280, 720}, {}, false},
            {"new labels", 0, 500, {427, 73}, {427, 73}, true},
            {"both", 1000, 1300, {1262, 38}, {262, 38}, true}, // 4000 + 16 * 262 >= 8192
            {"one call", 100, 120, {120}, {20}, true},
        };
        int k = 0;
        for (const auto& c : cases) {
            const std::string name = "L" + std::to_string(k++);
            FakeElementSpace* fake = new FakeElementSpace();
            std::vector<std::string> texts;
            for (int i = 0; i < c.asked; ++i)
                texts.push_back("l" + std::to_string(i));
            fake->table.assign(texts.begin(), texts.begin() + c.known);
            m_remote->elementSpaces[name] = fake;
            LabelElementSpace* space = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace(name.c_str()));
            RecordingRootSet& set = newRootSet(name.c_str());
            set.join(space);
            std::vector<const char*> labels;
            for (const std::string& text : texts)
                labels.push_back(text.c_str());

            space->setLabels(&set, true, labels.data(), c.asked);

            std::vector<size_t> chunks;
            std::vector<ElNr> all;
            for (size_t i = 0; i < set.sent.size(); ++i) {
                chunks.push_back(set.sent[i].numbers.size());
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.clears && i == 0, set.sent[i].clearFirst);
                all.insert(all.end(), set.sent[i].numbers.begin(), set.sent[i].numbers.end());
            }
            std::sort(all.begin(), all.end());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.clears ? size_t(0) : size_t(1), set.kept.size());
            if (!c.clears)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, all, set.kept[0]);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.chunks, chunks);
            std::vector<size_t> realised;
            for (const auto& request : fake->newLabels)
                realised.push_back(request.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.realised, realised);
            // Every label went out under the host's number, which is its index.
            for (int i = 0; i < c.asked; ++i)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, i, all.at(static_cast<size_t>(i)));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, SessionTestAccess::temporaryCount(*m_session));
        }
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

    void testSetLabelsRefusals()
    {
        LabelElementSpace* space = labelSpace();
        RecordingRootSet& set = newRootSet("S0");
        set.join(space);
        // Nothing to write: nothing sent.
        space->setLabels(&set, true, nullptr, 0);
        // An empty label is refused before any number is taken.
        const char* withEmpty[] = {"x", "a", "", "y"};
        auto messages = internalMessages([&] { space->setLabels(&set, true, withEmpty, 4); });
        CPPUNIT_ASSERT_EQUAL(std::string("S0: Empty string is not a valid label."), messages.at(0).text);
        CPPUNIT_ASSERT_EQUAL(varnu::InvalidUse, messages[0].code);
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::temporaryCount(*m_session));
        CPPUNIT_ASSERT(set.sent.empty() && set.temporary.empty() && set.real.empty() && m_fake->newLabels.empty());
        // A failed wait for the label table fails the write.
        m_fake->tableStatus = failedStatus(666, "no table");
        space->onChanged();
        const char* labels[] = {"a", "new"};
        messages = internalMessages([&] { space->setLabels(&set, false, labels, 2); });
        CPPUNIT_ASSERT_EQUAL(std::string("S0: no table"), messages.at(0).text);
        CPPUNIT_ASSERT(set.sent.empty() && m_fake->newLabels.empty());
    }

    // A bulk write whose chunk holds labels the host refuses: the chunk's
    // other labels go, with the set's inserts; the refusals are kept for the
    // operation to report.
    void testSetLabelsTheHostRefuses()
    {
        LabelElementSpace* space = labelSpace();
        RecordingRootSet& set = newRootSet("S0");
        set.join(space);
        m_fake->refuses = [](const std::string& label) { return label == "no"; };
        const char* labels[] = {"new1", "a", "no", "new2"};
        space->setLabels(&set, true, labels, 4);
        CPPUNIT_ASSERT_EQUAL(size_t(1), set.sent.size());
        CPPUNIT_ASSERT_EQUAL((std::vector<ElNr>{1, 3, 4}), set.sent[0].numbers);
        CPPUNIT_ASSERT_EQUAL((std::vector<std::string>{"", "a", "b", "new1", "new2"}), m_fake->table);
        const auto messages = internalMessages([this] { m_session->raiseRefusals(); });
        CPPUNIT_ASSERT_EQUAL(size_t(2), messages.size());
        CPPUNIT_ASSERT_EQUAL(std::string("S0: The host refused the new label 'no'; it is dropped with the writes "
                                         "that need it."),
                             messages[0].text);
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::temporaryCount(*m_session));
        m_session->raiseRefusals();
    }

private:
    static DUVE::DataChange change(const char* name, int version)
    {
        DUVE::DataChange c;
        c.DataName = name;
        c.DataVersion = version;
        return c;
    }

    // A realisation of label whose numbers the host holds back: its wait
    // times out, and waits have the usual time-out again afterwards.
    void abandonedRealisation(LabelElementSpace* space, const char* label)
    {
        CPPUNIT_ASSERT(space->obtainElement(label));
        m_fake->holdNewLabels = true;
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromMilliseconds(1));
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(std::string("Session: Timeout while waiting for new elementnumbers: 1 new label was not "
                                         "realised and is dropped; no buffered write needed it."),
                             onlyMessage().text);
        takeCodedMessages();
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromSeconds(60));
        m_fake->holdNewLabels = false;
    }

    LabelElementSpace* labelSpace()
    {
        LabelElementSpace* space = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace("S0"));
        CPPUNIT_ASSERT(space);
        return space;
    }

    // Sets that live until the session is closed.
    RecordingRootSet& newRootSet(const char* name) { return keep(new RecordingRootSet(m_session, name, m_log)); }

    // S0 joined to space, with label new to the host (temporary number -1)
    // inserted and the insert signalled.
    RecordingRootSet& rootSetWithNewLabel(LabelElementSpace* space, const char* label)
    {
        RecordingRootSet& root = newRootSet("S0");
        root.join(space);
        space->obtainElement(label);
        root.insertExplicit(-1);
        space->signalInsert();
        return root;
    }
    RecordingSet& newSet(const char* name) { return keep(new RecordingSet(m_session, name, m_log)); }
    template <class T>
    T& keep(T* set)
    {
        m_sets.emplace_back(set);
        return *set;
    }

    EventLog m_log;
    Common::SmartPtr<FakeElementSpace> m_fake;
    std::vector<std::unique_ptr<duzo4rar::BaseSet> > m_sets;
};

CPPUNIT_TEST_SUITE_REGISTRATION(FlushTest);

} // namespace SessionTest
