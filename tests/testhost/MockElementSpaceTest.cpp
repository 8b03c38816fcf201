// The test host's element space: label chunks, new labels, and the release
// of their answers through the request's gate and delay.
#include "MockCallBacks.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockSession.h"
#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>

using namespace duzo4rar;
using mocktest::ElementSpaceCallBack;
using mocktest::NamesAnswer;
using mocktest::message;
using mocktest::sameMessages;

namespace duzo4rar {

// Reaches the mock's thread, delay and gate lists.
class MockElementSpaceTestAccess {
public:
    // A slot set to null counts as gone, so the result is the number of thread objects still held,
    // which can be less than the length of the list.
    static size_t liveThreads(const MockElementSpace& mock)
    {
        return static_cast<size_t>(std::count_if(mock.m_threads.begin(), mock.m_threads.end(),
                                                 [](MockThread* t) { return t != nullptr; }));
    }
    static size_t liveDelays(const MockElementSpace& mock)
    {
        return static_cast<size_t>(std::count_if(mock.m_delays.begin(), mock.m_delays.end(),
                                                 [](ThreadDelay* d) { return d != nullptr; }));
    }
    // Gates are counted by list length with no null check, so a gate counts until it is taken out
    // of the list.
    static size_t gates(const MockElementSpace& mock) { return mock.m_gates.size(); }
};

} // namespace duzo4rar

namespace {

// The "S0" label table of the standard test world (18 is a hole).
const char* kS0[] = {"",         "one",      "two",     "three",     "four",      "five",    "six",
                     "seven",    "eight",    "nine",    "ten",       "eleven",    "twelve",  "thirteen",
                     "fourteen", "fifteen",  "sixteen", "seventeen", "",          "nineteen", "twenty"};

// Chunks are sent from threads of their own, so arrival order says nothing about chunk order.
// Sorting a copy by offset lets a test compare answer i with chunk i.
std::vector<NamesAnswer> byOffset(std::vector<NamesAnswer> answers)
{
    std::sort(answers.begin(), answers.end(),
              [](const NamesAnswer& a, const NamesAnswer& b) { return a.offset < b.offset; });
    return answers;
}

} // namespace

// Each test builds its own mock on the fixture's session. Tests with a delay of 0 mostly call
// stopThreads and then read the answers without waiting, so they rely on it returning only after
// the answers have been delivered. The tests about delays and reaping poll with waitFor instead.
class MockElementSpaceTest : public CppUnit::TestFixture {
    // A test method runs only if it is listed here; one added below without its CPPUNIT_TEST line
    // compiles but is not run.
    CPPUNIT_TEST_SUITE(MockElementSpaceTest);
    CPPUNIT_TEST(testLabelChunks);
    CPPUNIT_TEST(testAnswersWaitForTheDelay);
    CPPUNIT_TEST(testReleasedAnswersSkipTheDelay);
    CPPUNIT_TEST(testNewLabelsAreNumberedAndReported);
    CPPUNIT_TEST(testInjectedErrorTravelsWithEveryChunk);
    CPPUNIT_TEST(testClosedMockAddsClosedErrorPerThread);
    CPPUNIT_TEST(testFinishedThreadsAreReaped);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_session = new MockSession();
        m_callBack = new ElementSpaceCallBack();
    }

    // CppUnit calls this after the test method has returned, when the test's local mock pointers
    // are already out of scope. The session is torn down while m_session still refers to it.
    void tearDown() override
    {
        m_session->tearDown();
        m_session = nullptr;
        m_callBack = nullptr;
    }

    void testLabelChunks()
    {
        struct Case {
            int labels;
            int chunk;
            std::vector<int> sizes; // per chunk, in offset order
        };
        // The number of chunks is the label count divided by the chunk size, rounded up: 21 labels
        // by 8 give 8, 8 and 5 at offsets 0, 8 and 16. An exact fit such as 21 by 21 adds no empty
        // chunk at the end, yet 0 labels still produce one empty answer, so a client hears back.
        const Case cases[] = {
            {10, 4, {4, 4, 2}},
            {21, 8, {8, 8, 5}},
            {21, 21, {21}},
            {0, 8, {0}},
        };
        for (const Case& c : cases) {
            // A fresh call-back per case keeps the answers of earlier cases out of the count.
            Common::SmartPtr<ElementSpaceCallBack> callBack(new ElementSpaceCallBack);
            Common::SmartPtr<MockElementSpace> mock(
                new MockElementSpace(callBack.get(), m_session.get(), "S0", c.labels, kS0, c.chunk, 0));
            mock->getLabels(3);
            mock->stopThreads();
            std::vector<NamesAnswer> answers = byOffset(callBack->names.get());
            // A failed assertion leaves the test, so this check also keeps c.sizes[i] in range in
            // the loop below.
            CPPUNIT_ASSERT_EQUAL(c.sizes.size(), answers.size());
            int offset = 0;
            for (size_t i = 0; i < answers.size(); ++i) {
                CPPUNIT_ASSERT_EQUAL(3, answers[i].requestNr);
                CPPUNIT_ASSERT_EQUAL(c.labels, answers[i].totalLength);
                CPPUNIT_ASSERT_EQUAL(offset, answers[i].offset);
                // Checked before the names are compared, since it bounds j: the sizes of a case
                // add up to at most 21, the length of kS0.
                CPPUNIT_ASSERT_EQUAL(static_cast<size_t>(c.sizes[i]), answers[i].names.size());
                for (size_t j = 0; j < answers[i].names.size(); ++j)
                    CPPUNIT_ASSERT_EQUAL(std::string(kS0[offset + j]), answers[i].names[j]);
                CPPUNIT_ASSERT_EQUAL(0, answers[i].status.flags);
                offset += c.sizes[i];
            }
        }
    }

    void testAnswersWaitForTheDelay()
    {
        const int delayMs = 100;
        Common::SmartPtr<MockElementSpace> mock(
            new MockElementSpace(m_callBack.get(), m_session.get(), "S0", 10, kS0, 4, delayMs));
        // Taken before the request: a time taken after it could make the measured wait shorter
        // than the delay and fail a correct run.
        Common::Time requested = Common::Time::Now();
        mock->getLabels(1);
        // Ten labels in chunks of 4 make three answers (4, 4, 2), so the second request brings the
        // total to six.
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return m_callBack->names.size() == 3; }));
        for (const NamesAnswer& answer : m_callBack->names.get())
            CPPUNIT_ASSERT(mocktest::elapsedAtLeast(requested, answer.arrived, delayMs));
        // A second request has a gate and a delay of its own.
        Common::Time again = Common::Time::Now();
        mock->getLabels(2);
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return m_callBack->names.size() == 6; }));
        for (const NamesAnswer& answer : m_callBack->names.get()) {
            // The list still holds the answers to request 1, which arrived before this second
            // start time and must not be measured against it.
            if (answer.requestNr == 2)
                CPPUNIT_ASSERT(mocktest::elapsedAtLeast(again, answer.arrived, delayMs));
        }
    }

    // With a delay far past the test, answers come only once released; the
    // delays then end, so stopThreads returns at once.
    void testReleasedAnswersSkipTheDelay()
    {
        Common::SmartPtr<MockElementSpace> mock(
            new MockElementSpace(m_callBack.get(), m_session.get(), "S0", 10, kS0, 4, 600000));
        mock->getLabels(1);
        mock->sendNewLabels(2, {"monkey"});
        CPPUNIT_ASSERT_EQUAL(size_t(0), m_callBack->names.size() + m_callBack->numbers.size());
        // One release covers both requests made so far: the three label chunks and the single
        // answer to sendNewLabels.
        mock->releaseAnswers();
        CPPUNIT_ASSERT(TestSupport::waitFor(
            [&] { return m_callBack->names.size() == 3 && m_callBack->numbers.size() == 1; }));
        mock->stopThreads();
        // stopThreads also empties the gate list, which held the gates of the requests above.
        CPPUNIT_ASSERT_EQUAL(size_t(0), MockElementSpaceTestAccess::gates(*mock));
    }

    void testNewLabelsAreNumberedAndReported()
    {
        Common::SmartPtr<MockElementSpace> mock(
            new MockElementSpace(m_callBack.get(), m_session.get(), "S0", 21, kS0, 8, 0));
        // Numbers continue after the existing labels: 21 labels occupy 0 to 20, so "monkey"
        // becomes 21 and "nut" 22, and the table grows to 23.
        mock->sendNewLabels(5, {"monkey", "nut"});
        mock->stopThreads();
        std::vector<mocktest::NumbersAnswer> answers = m_callBack->numbers.get();
        CPPUNIT_ASSERT_EQUAL(size_t(1), answers.size());
        CPPUNIT_ASSERT_EQUAL(5, answers[0].requestNr);
        CPPUNIT_ASSERT(answers[0].numbers == std::vector<int>({21, 22}));
        CPPUNIT_ASSERT_EQUAL(size_t(23), mock->labels.size());
        CPPUNIT_ASSERT_EQUAL(std::string("monkey"), mock->labels[21]);

        std::vector<DUVE::DataChange> changes;
        std::vector<std::string> spaces;
        DUVE::Status status;
        // The session names the changed element space once, although two labels were added to it.
        m_session->getChanged(changes, spaces, status);
        CPPUNIT_ASSERT(spaces == std::vector<std::string>{"S0"});
    }

    void testInjectedErrorTravelsWithEveryChunk()
    {
        Common::SmartPtr<MockElementSpace> mock(
            new MockElementSpace(m_callBack.get(), m_session.get(), "S0", 21, kS0, 8, 0));
        // Set before the request, so that the error is already in the mock's status when the three
        // chunks are made.
        mock->setDefaultError();
        mock->getLabels(1);
        mock->stopThreads();
        std::vector<NamesAnswer> answers = m_callBack->names.get();
        CPPUNIT_ASSERT_EQUAL(size_t(3), answers.size());
        for (const NamesAnswer& answer : answers) {
            CPPUNIT_ASSERT_EQUAL(1, answer.status.flags);
            CPPUNIT_ASSERT(sameMessages(answer.status, {message(666, "muhahahahahaha")}));
        }
    }

    void testClosedMockAddsClosedErrorPerThread()
    {
        Common::SmartPtr<MockElementSpace> mock(
            new MockElementSpace(m_callBack.get(), m_session.get(), "S0", 21, kS0, 8, 0));
        // Setting the flag directly marks the mock as closed without running any closing steps.
        // Requests are still answered, with all three chunks, but carry errors.
        mock->closed = true;
        mock->getLabels(1);
        mock->stopThreads();
        // One more closed error for every thread made while closed.
        std::vector<NamesAnswer> answers = byOffset(m_callBack->names.get());
        CPPUNIT_ASSERT_EQUAL(size_t(3), answers.size());
        for (size_t i = 0; i < answers.size(); ++i) {
            CPPUNIT_ASSERT_EQUAL(1, answers[i].status.flags);
            // The errors pile up in the mock's status, and each answer carries them as they stood
            // when its thread was made. Threads are made in offset order, so the chunks at 0, 8
            // and 16 carry 1, 2 and 3 messages. Without the sort by offset this check would depend
            // on arrival order.
            CPPUNIT_ASSERT_EQUAL(i + 1, answers[i].status.messages.size());
        }
        CPPUNIT_ASSERT_EQUAL(size_t(3), mock->status.messages.size());
        CPPUNIT_ASSERT(sameMessages(answers[0].status, {message(6, "Incorrect Handle")}));
    }

    void testFinishedThreadsAreReaped()
    {
        Common::SmartPtr<MockElementSpace> mock(
            new MockElementSpace(m_callBack.get(), m_session.get(), "S0", 10, kS0, 4, 0));
        mock->getLabels(1);
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return m_callBack->names.size() == 3; }));
        // The chunk threads and the delay mark themselves done after their
        // call-backs; cleanUpThreads then joins and deletes them.
        CPPUNIT_ASSERT(TestSupport::waitFor([&] {
            // Called again on each poll, because one call can reap only what has finished by then,
            // and a thread may still be running just after its answer has arrived.
            mock->cleanUpThreads();
            return MockElementSpaceTestAccess::liveThreads(*mock) == 0 &&
                   MockElementSpaceTestAccess::liveDelays(*mock) == 0;
        }));
        // Reaping leaves the request's gate in place, even with its threads and delay gone;
        // stopThreads is what removes it.
        CPPUNIT_ASSERT_EQUAL(size_t(1), MockElementSpaceTestAccess::gates(*mock));
        mock->stopThreads();
        CPPUNIT_ASSERT_EQUAL(size_t(0), MockElementSpaceTestAccess::gates(*mock));
    }

private:
    Common::SmartPtr<MockSession> m_session;
    Common::SmartPtr<ElementSpaceCallBack> m_callBack;
};

// Adds the suite to CppUnit's global registry, from which a test runner can collect it without
// naming this class.
CPPUNIT_TEST_SUITE_REGISTRATION(MockElementSpaceTest);
