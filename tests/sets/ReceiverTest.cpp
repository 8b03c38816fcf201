// The receivers of what the host sends on its own: the chunks of a label
// table (malformed ones above all) and a set's contents and flush answers.
#include "ClientDoubles.h"
#include "SessionTestSupport.h"
#include "UnreadableCall.h"
#include "ConnectionLoss.h"

#include "sets/LabelElementSpace.h"
#include "sets/LabelRootSetCallBack.h"
#include "sets/SharedElementArray.h"
#include "testhost/LabelElementSpaceDataTestAccess.h"

#include "TULK/Object.h"
#include "duveIds.h"

#include <atomic>
#include <set>
#include <string>
#include <thread>

using duzo4rar::ElNr;
using duzo4rar::InternalException;
using duzo4rar::LabelElementSpace;
using duzo4rar::SharedElementArray;
using duzo4rar::SessionTestAccess;

namespace SessionTest {

namespace {

DUVE::Status flagsOnly()
{
    DUVE::Status status;
    status.flags = 1;
    return status;
}

// The messages the wait raises.
std::vector<varnu::VarnuMessage> waitFails(duzo4rar::GeneralDataReceiver& receiver, const char* what)
{
    return internalMessages([&] { receiver.waitForData(Common::TimeDelta::FromSeconds(60), what); });
}

} // namespace

// One chunk of a label table from the host: every non-empty label an
// element of the root set, unless members says otherwise.
void sendNames(DUVE::IElementSpaceCallBack& callBack, int requestNr, int total, int first,
               const std::vector<std::string>& names, const DUVE::Status& status = DUVE::Status(),
               const std::vector<bool>* members = nullptr)
{
    std::vector<bool> flags;
    for (const std::string& name : names)
        flags.push_back(!name.empty());
    callBack.onElementNames(requestNr, total, first, names, members ? *members : flags, status);
}

class ReceiverTest : public SessionFixtureBase {
    CPPUNIT_TEST_SUITE(ReceiverTest);
    CPPUNIT_TEST(testMalformedLabelChunks);
    CPPUNIT_TEST(testLabelChunksOfOldRequests);
    CPPUNIT_TEST(testUnreadableLabelChunks);
    CPPUNIT_TEST(testAnnouncedTableSizeCostsNoMemory);
    CPPUNIT_TEST(testLabelWaitEndsWhenTheConnectionIsLost);
    CPPUNIT_TEST(testNumbersArriveWhileLabelsAreTaken);
    CPPUNIT_TEST(testSetContentsInAnyOrder);
    CPPUNIT_TEST(testFailedSetContents);
    CPPUNIT_TEST(testEmptyWaitsForCopy);
    CPPUNIT_TEST(testChunksOfAnAbandonedRequestDuringTheNext);
    CPPUNIT_TEST(testSetFlushAnswers);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        SessionFixtureBase::setUp();
        m_fake = new FakeElementSpace();
        m_fake->holdLabels = true;
        m_remote->elementSpaces["S0"] = m_fake;
    }

    void tearDown() override
    {
        closeSession();
        m_set.reset();
        m_fake = nullptr;
        SessionFixtureBase::tearDown();
    }

    // Every chunk below belongs to the space's current request, for a table
    // of 4 labels unless the first chunk says otherwise. A refused chunk
    // fails the wait with code 9, and the next read asks the host again.
    void testMalformedLabelChunks()
    {
        struct Chunk {
            int total;
            int first;
            std::vector<std::string> names;
            // Empty: one flag per name.
            std::vector<bool> members;
        };
        const struct {
            const char* what;
            std::vector<Chunk> chunks;
            const char* text;
        } cases[] = {
            {"past the end", {{4, 2, {"c", "d", "e"}, {}}},
             "S0: Invalid label table from the host: 3 labels (3 membership flags) at 2 of 4 (table of 4, 0 received)."},
            {"negative first", {{4, -1, {"x"}, {}}},
             "S0: Invalid label table from the host: 1 labels (1 membership flags) at -1 of 4 (table of 4, 0 "
             "received)."},
            {"negative total", {{-2, 0, {}, {}}},
             "S0: Invalid label table from the host: 0 labels (0 membership flags) at 0 of -2 (table of -2, 0 "
             "received)."},
            {"total changes", {{4, 0, {"", "a"}, {}}, {6, 2, {"b", "c"}, {}}},
             "S0: Invalid label table from the host: 2 labels (2 membership flags) at 2 of 6 (table of 4, 2 "
             "received)."},
            {"more than the table", {{4, 0, {"", "a", "b"}, {}}, {4, 1, {"a", "b"}, {}}},
             "S0: Invalid label table from the host: 2 labels (2 membership flags) at 1 of 4 (table of 4, 3 "
             "received)."},
            {"a flag short", {{4, 0, {"", "a", "b", "c"}, {false, true, true}}},
             "S0: Invalid label table from the host: 4 labels (3 membership flags) at 0 of 4 (table of 4, 0 "
             "received)."},
        };
        LabelElementSpace* space = labelSpace();
        for (const auto& c : cases) {
            space->onChanged();
            const int requestNr = m_fake->labelRequests.back();
            for (const Chunk& chunk : c.chunks) {
                sendNames(*m_fake->callBack, requestNr, chunk.total, chunk.first, chunk.names, DUVE::Status(),
                          chunk.members.empty() ? nullptr : &chunk.members);
            }
            const auto messages = waitFails(*space->getData(), "labels");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), messages.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, varnu::InternalError, messages[0].code);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(c.text), messages[0].text);
        }
        // A failure without a message is no silent time-out.
        space->onChanged();
        sendNames(*m_fake->callBack, m_fake->labelRequests.back(), 4, 0, {""}, flagsOnly());
        CPPUNIT_ASSERT_EQUAL(std::string("S0: Host answer reported a failure without a message."),
                             waitFails(*space->getData(), "labels").at(0).text);
        // Asked again, a sound table loads.
        const size_t requests = m_fake->labelRequests.size();
        m_fake->table = {"", "a", "b", "c"};
        m_fake->holdLabels = false;
        CPPUNIT_ASSERT_EQUAL(3, space->getElement("C"));
        CPPUNIT_ASSERT_EQUAL(requests + 1, m_fake->labelRequests.size());
    }

    void testLabelChunksOfOldRequests()
    {
        LabelElementSpace* space = labelSpace();
        const int old = m_fake->labelRequests.back();
        space->onChanged();
        const int current = m_fake->labelRequests.back();
        CPPUNIT_ASSERT(current != old);
        sendNames(*m_fake->callBack, old, 2, 0, {"", "old"}, DUVE::Status());
        sendNames(*m_fake->callBack, current, 3, 2, {"new"}, DUVE::Status());
        sendNames(*m_fake->callBack, current, 3, 0, {"", "x"}, DUVE::Status());
        CPPUNIT_ASSERT_EQUAL(duzo4rar::NoElementNr, space->getElement("old"));
        CPPUNIT_ASSERT_EQUAL(2, space->getElement("new"));
        // A chunk for a table already complete writes nothing.
        sendNames(*m_fake->callBack, current, 3, 0, {"y", "z", "w"}, DUVE::Status());
        CPPUNIT_ASSERT_EQUAL(std::string("x"), space->getLabel(1));
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

    // A chunk the transport cannot read (a label the session's encoding
    // cannot hold) ends the wait for its request at once, with code 9 and
    // the transport's reason, and the exception goes on to the transport;
    // one of an old request changes nothing. Asked again, a table loads.
    void testUnreadableLabelChunks()
    {
        LabelElementSpace* space = labelSpace();
        TULK::ISkeletonObject* served = dynamic_cast<TULK::ISkeletonObject*>(m_fake->callBack.get());
        CPPUNIT_ASSERT(served);
        const int onElementNames = DUVE::ElementSpaceCallBackIds::Method::Info::onElementNames.id;
        const std::string reason = "received string cannot be converted from UTF-8 to ISO-8859-1";
        const int old = m_fake->labelRequests.back();
        space->onChanged();
        const int current = m_fake->labelRequests.back();

        TestSupport::UnreadableCall late({old}, reason);
        CPPUNIT_ASSERT_THROW(served->notifyPacket(onElementNames, late), TULK::RuntimeException);
        sendNames(*m_fake->callBack, current, 3, 0, {"", "x", "y"}, DUVE::Status());
        CPPUNIT_ASSERT_EQUAL(2, space->getElement("y"));
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);

        space->onChanged();
        TestSupport::UnreadableCall unreadable({m_fake->labelRequests.back()}, reason);
        CPPUNIT_ASSERT_THROW(served->notifyPacket(onElementNames, unreadable), TULK::RuntimeException);
        const auto messages = waitFails(*space->getData(), "labels");
        CPPUNIT_ASSERT_EQUAL(size_t(1), messages.size());
        CPPUNIT_ASSERT_EQUAL(varnu::InternalError, messages[0].code);
        CPPUNIT_ASSERT_EQUAL("S0: " + reason, messages[0].text);

        const size_t requests = m_fake->labelRequests.size();
        m_fake->table = {"", "a", "b"};
        m_fake->holdLabels = false;
        CPPUNIT_ASSERT_EQUAL(2, space->getElement("b"));
        CPPUNIT_ASSERT_EQUAL(requests + 1, m_fake->labelRequests.size());
    }

    // The size a table's first chunk announces bounds its chunks; it does
    // not size the client's table, which grows with the labels that arrive.
    void testAnnouncedTableSizeCostsNoMemory()
    {
        LabelElementSpace* space = labelSpace();
        space->onChanged();
        const int requestNr = m_fake->labelRequests.back();
        sendNames(*m_fake->callBack, requestNr, 1 << 22, 0, {"", "a", "b"}, DUVE::Status());
        CPPUNIT_ASSERT(duzo4rar::LabelElementSpaceDataTestAccess::room(*space->getData()) < size_t(1 << 20));
        // A sound table loads after it, in chunks.
        m_fake->table = {"", "a", "b", "c"};
        m_fake->holdLabels = false;
        space->onChanged();
        CPPUNIT_ASSERT_EQUAL(3, space->getElement("C"));
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

    // A label table the host holds back: once the connection is lost, the
    // wait for it ends at once with code 9 and the transport's text, whether
    // the loss came before the wait or while it waited. Each case on a
    // session of its own.
    void testLabelWaitEndsWhenTheConnectionIsLost()
    {
        for (const bool whileWaiting : {false, true}) {
            const char* what = whileWaiting ? "lost while waiting" : "lost before";
            tearDown();
            setUp();
            // Far off: only the loss ends the wait before it.
            const Common::TimeDelta timeout = Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs);
            SessionTestAccess::setTimeout(*m_session, timeout);
            const Common::Time deadline = Common::Time::Now() + timeout;
            LabelElementSpace* space = labelSpace();
            TestSupport::ConnectionLoss loss(SessionTestAccess::connectionWatch(*m_session), whileWaiting);

            const auto messages = internalMessages([&] { space->getElement("a"); });
            CPPUNIT_ASSERT_MESSAGE(what, Common::Time::Now() < deadline);
            CPPUNIT_ASSERT_MESSAGE(what, loss.told());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what,
                                         std::vector<std::string>{"9 S0: Connection lost while waiting for labels: " +
                                                                  std::string(TestSupport::kLostText)},
                                         ErrorTest::codesAndTexts(messages));
        }
    }

    // Numbers for new labels arrive on a call-back thread (an answer the
    // session no longer waits for, of the current request) while the
    // application takes new labels: the answer reads the lists the labels
    // go to under the receiver's lock, and so must every writer of them (the
    // thread sanitizer build checks). The answer, for none of them, is
    // refused and changes nothing.
    void testNumbersArriveWhileLabelsAreTaken()
    {
        LabelElementSpace* space = labelSpace();
        m_fake->table = {"", "a"};
        m_fake->holdLabels = false;
        space->onChanged();
        CPPUNIT_ASSERT_EQUAL(1, space->getElement("a"));
        const int requestNr = SessionTestAccess::requestNr(*m_session);
        std::atomic<bool> done{false};
        std::atomic<int> answers{0};
        std::thread host([&] {
            while (!done.load(std::memory_order_relaxed)) {
                m_fake->callBack->newElementNumbers(requestNr, {}, DUVE::Status());
                answers.fetch_add(1, std::memory_order_relaxed);
            }
        });
        const int labels = 40;
        for (int i = 0; i < labels; ++i) {
            // Each label is taken while answers come: the next ones are
            // awaited (relaxed, which orders nothing for the sanitizer).
            const int seen = answers.load(std::memory_order_relaxed);
            space->obtainElement(("new" + std::to_string(i)).c_str());
            while (answers.load(std::memory_order_relaxed) < seen + 2)
                std::this_thread::yield();
        }
        done = true;
        host.join();
        std::set<ElNr> numbers;
        for (int i = 0; i < labels; ++i) {
            const ElNr n = space->getElement(("new" + std::to_string(i)).c_str());
            CPPUNIT_ASSERT(n < 0 && space->validElnr(n));
            numbers.insert(n);
        }
        CPPUNIT_ASSERT_EQUAL(size_t(labels), numbers.size());
        CPPUNIT_ASSERT_EQUAL(-labels, SessionTestAccess::temporaryCount(*m_session));
        m_session->clearBuffers();
    }

    // Chunks of one request arrive in reverse order, from several threads.
    void testSetContentsInAnyOrder()
    {
        SharedElementArray& array = elementArray();
        const int requestNr = array.prepareRetrieveElements();
        std::vector<std::thread> threads;
        for (int offset = 4; offset >= 0; offset -= 2)
            threads.emplace_back([&, offset] {
                array.onData(requestNr, 6, offset, {10 + offset, 11 + offset}, DUVE::Status());
            });
        array.waitForData(Common::TimeDelta::FromSeconds(60), "set data");
        for (std::thread& t : threads)
            t.join();
        CPPUNIT_ASSERT_EQUAL((std::vector<ElNr>{10, 11, 12, 13, 14, 15}), m_set->elements());
        CPPUNIT_ASSERT_EQUAL(SharedElementArray::DataReceived, array.getDataStatus());
        CPPUNIT_ASSERT_EQUAL(6, array.answeredTotal());
        // A chunk of an older request changes nothing.
        array.onData(requestNr - 1, 6, 0, {99}, DUVE::Status());
        CPPUNIT_ASSERT_EQUAL(10, m_set->elements()[0]);
        // An empty set's answer is one chunk of no numbers: complete at once.
        const int empty = array.prepareRetrieveElements();
        array.onData(empty, 0, 0, {}, DUVE::Status());
        CPPUNIT_ASSERT_EQUAL(SharedElementArray::DataReceived, array.getDataStatus());
        CPPUNIT_ASSERT(m_set->elements().empty());
        CPPUNIT_ASSERT_EQUAL(0, array.answeredTotal());
    }

    // Each row: an answer of 4 numbers (unless a chunk says otherwise) whose
    // last chunk ends it; the waiter raises the message, the status asks for
    // a new request, and a later chunk of the same request is stale. A
    // chunk that repeats a position ends it too, although the total would
    // not be exceeded: some other position (at the end, or in the middle)
    // would never be written; so does a chunk whose total is another one.
    void testFailedSetContents()
    {
        struct Chunk {
            int offset;
            std::vector<int> numbers;
            DUVE::Status status;
            int total;
        };
        const struct {
            const char* what;
            std::vector<Chunk> chunks;
            const char* text;
        } cases[] = {
            {"host error", {{0, {1}, failedStatus(666, "muhahahahahaha"), 4}}, "T0: muhahahahahaha"},
            {"flags without message", {{0, {1}, flagsOnly(), 4}},
             "T0: Host answer reported a failure without a message."},
            {"past the end", {{2, {1, 2, 3}, DUVE::Status(), 4}},
             "T0: Invalid set data from the host: 3 numbers at offset 2 of 4 elements, 0 received."},
            {"negative offset", {{-1, {1}, DUVE::Status(), 4}},
             "T0: Invalid set data from the host: 1 numbers at offset -1 of 4 elements, 0 received."},
            {"negative total", {{0, {}, DUVE::Status(), -1}},
             "T0: Invalid set data from the host: 0 numbers at offset 0 of -1 elements, 0 received."},
            {"negative number", {{0, {1, -2}, DUVE::Status(), 4}},
             "T0: Invalid set data from the host: 2 numbers at offset 0 of 4 elements, 0 received, negative numbers."},
            {"totals differ", {{0, {1, 2}, DUVE::Status(), 4}, {2, {3}, DUVE::Status(), 3}},
             "T0: Invalid set data from the host: 1 numbers at offset 2 of 3 elements, 2 received, another chunk said "
             "4 elements."},
            {"one offset twice, the tail never", {{0, {1, 2}, DUVE::Status(), 4}, {0, {3, 4}, DUVE::Status(), 4}},
             "T0: Invalid set data from the host: 2 numbers at offset 0 of 4 elements, 2 received, positions "
             "repeated."},
            {"one position twice, one in the middle never",
             {{2, {3, 4}, DUVE::Status(), 4}, {0, {1}, DUVE::Status(), 4}, {0, {2}, DUVE::Status(), 4}},
             "T0: Invalid set data from the host: 1 numbers at offset 0 of 4 elements, 3 received, positions "
             "repeated."},
        };
        SharedElementArray& array = elementArray();
        for (const auto& c : cases) {
            const int requestNr = array.prepareRetrieveElements();
            for (const Chunk& chunk : c.chunks)
                array.onData(requestNr, chunk.total, chunk.offset, chunk.numbers, chunk.status);
            const auto messages = waitFails(array, "set data");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), messages.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(c.text), messages[0].text);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, SharedElementArray::NoData, array.getDataStatus());
            array.onData(requestNr, 4, 0, {5, 6, 7, 8}, DUVE::Status());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, SharedElementArray::NoData, array.getDataStatus());
        }
        // Messages with flags 0 are kept and the numbers still copied.
        const int requestNr = array.prepareRetrieveElements();
        DUVE::Status note = failedStatus(1, "note");
        note.flags = 0;
        array.onData(requestNr, 1, 0, {42}, note);
        array.waitForData(Common::TimeDelta::FromSeconds(60), "set data");
        CPPUNIT_ASSERT_EQUAL(std::vector<ElNr>{42}, m_set->elements());
    }

    // prepareEmpty waits for a copy in progress, after which its request is
    // stale.
    void testEmptyWaitsForCopy()
    {
        SharedElementArray& array = elementArray();
        const int requestNr = array.prepareRetrieveElements();
        std::vector<int> numbers(100000, 7);
        std::thread copier([&] { array.onData(requestNr, 100000, 0, numbers, DUVE::Status()); });
        const int emptied = array.prepareEmpty();
        copier.join();
        CPPUNIT_ASSERT(emptied > requestNr);
        CPPUNIT_ASSERT(m_set->elements().empty());
        CPPUNIT_ASSERT_EQUAL(SharedElementArray::DataReceived, array.getDataStatus());
        array.onData(requestNr, 100000, 0, {1}, DUVE::Status());
        CPPUNIT_ASSERT(m_set->elements().empty());
    }

    // The chunks of a request given up while they were on their way (its
    // wait failed: a time-out, a lost connection, a failure stored before)
    // may arrive while the next request of the set is being answered: they
    // are stale and change nothing, whatever their total; the next request
    // completes with its own numbers only. Rows: the stale chunk arrives
    // before the new answer's first chunk, or between its chunks.
    void testChunksOfAnAbandonedRequestDuringTheNext()
    {
        SharedElementArray& array = elementArray();
        for (const bool between : {false, true}) {
            const char* what = between ? "between the new chunks" : "before the new chunks";
            const int abandoned = array.prepareRetrieveElements();
            array.onData(abandoned, 4, 0, {1, 2}, DUVE::Status());
            array.abandonRequest();
            const int current = array.prepareRetrieveElements();
            CPPUNIT_ASSERT_MESSAGE(what, current != abandoned);
            if (!between)
                array.onData(abandoned, 4, 2, {3, 4}, DUVE::Status());
            array.onData(current, 3, 0, {7}, DUVE::Status());
            if (between)
                array.onData(abandoned, 4, 2, {3, 4}, DUVE::Status());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, SharedElementArray::Retrieving, array.getDataStatus());
            array.onData(current, 3, 1, {8, 9}, DUVE::Status());
            array.waitForData(Common::TimeDelta::FromSeconds(60), "set data");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, (std::vector<ElNr>{7, 8, 9}), m_set->elements());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 3, array.answeredTotal());
        }
    }

    // Through the served call-back objects to the session's flush count.
    void testSetFlushAnswers()
    {
        SharedElementArray& array = elementArray();
        Common::SmartPtr<duzo4rar::LabelRootSetCallBack> root(new duzo4rar::LabelRootSetCallBack(&array));
        Common::SmartPtr<duzo4rar::SubSetCallBack> sub(new duzo4rar::SubSetCallBack(&array));
        m_session->increaseActiveFlushCount(Common::Time());
        m_session->increaseActiveFlushCount(Common::Time());
        const int requestNr = SessionTestAccess::requestNr(*m_session);
        root->flushComplete(requestNr, DUVE::Status());
        sub->flushComplete(requestNr - 1, failedStatus(5, "stale"));
        CPPUNIT_ASSERT_EQUAL(1, SessionTestAccess::activeFlushCount(*m_session));
        sub->flushComplete(requestNr, failedStatus(5, "refused"));
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::activeFlushCount(*m_session));
        m_session->updateData(0);
        m_session->setDirty();
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(std::string("Session: refused"), onlyMessage().text);
        // A root set's call-back object takes no contents.
        const int contents = array.prepareRetrieveElements();
        root->onData(contents, 1, 0, {3}, DUVE::Status());
        CPPUNIT_ASSERT_EQUAL(SharedElementArray::Retrieving, array.getDataStatus());
        sub->onData(contents, 1, 0, {3}, DUVE::Status());
        CPPUNIT_ASSERT_EQUAL(SharedElementArray::DataReceived, array.getDataStatus());
    }

private:
    // A set whose element vector the array fills.
    class ContentSet : public RecordingSet {
    public:
        ContentSet(duzo4rar::Session* session, EventLog& log)
            : InternalObject(duzo4rar::InternalObjectType_Data, session, "T0"), BaseData(nullptr, session, "T0"),
              RecordingSet(session, "T0", log)
        {
        }
        const std::vector<ElNr>& elements() const { return m_elements; }
    };

    SharedElementArray& elementArray()
    {
        m_set.reset(new ContentSet(m_session, m_log));
        return *m_set->getElementArray();
    }

    LabelElementSpace* labelSpace()
    {
        LabelElementSpace* space = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace("S0"));
        CPPUNIT_ASSERT(space);
        return space;
    }

    EventLog m_log;
    Common::SmartPtr<FakeElementSpace> m_fake;
    std::unique_ptr<ContentSet> m_set;
};

CPPUNIT_TEST_SUITE_REGISTRATION(ReceiverTest);

} // namespace SessionTest
