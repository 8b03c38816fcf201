// The test host's sets and multi-dimensional identifiers: set contents,
// flushes and their answers, reads, data versions and closing.
#include "testhost/FlushAllErrorCases.h"
#include "MockCallBacks.h"
#include "testhost/MockData.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockIterator.h"
#include "testhost/MockSession.h"
#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

using namespace duzo4rar;
using mocktest::DataAnswer;
using mocktest::DataCallBack;
using mocktest::message;
using mocktest::sameMessages;

namespace {

// Keeps the mock's own order, so comparing the result with a literal list also checks how the set
// is sorted.
std::vector<int> elementsOf(const MockData<1>& mock)
{
    std::vector<int> result;
    for (const Coordinate<1>& c : mock.coordinates)
        result.push_back(c.elements[0]);
    return result;
}

// The reverse of elementsOf: order and duplicates are passed on unchanged.
std::vector<Coordinate<1> > numbers(const std::vector<int>& elements)
{
    std::vector<Coordinate<1> > result;
    for (int e : elements)
        result.push_back(Coordinate<1>{{e}});
    return result;
}

} // namespace

// Each test gets a new session and call-back from setUp. Mocks without a gate answer inside the
// call, so their answers can be read at once; mocks with a gate answer from threads, which have to
// be waited for first.
class MockDataTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(MockDataTest);
    CPPUNIT_TEST(testFlushInserts);
    CPPUNIT_TEST(testFlushInsertsClearingRootSetEmptiesLabels);
    CPPUNIT_TEST(testFlushesCheckTemporaryNumbers);
    CPPUNIT_TEST(testFlushedValuesAreRecorded);
    CPPUNIT_TEST(testGatedSetDataComesInChunksWhenGateOpens);
    CPPUNIT_TEST(testHeldSetDataAnswersBeforeTheNextRequest);
    CPPUNIT_TEST(testEmptySetData);
    CPPUNIT_TEST(testClosedGatedMockAnswersWithClosedError);
    CPPUNIT_TEST(testFindAndEmpty);
    CPPUNIT_TEST(testInitDataDomains);
    CPPUNIT_TEST(testOpenIteratorBlockSize);
    CPPUNIT_TEST(testCreateMockRootSetSkipsHoles);
    CPPUNIT_TEST(testCloseRootClosesViewsAndIterators);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_session = new MockSession();
        m_callBack = new DataCallBack();
    }

    void tearDown() override
    {
        // Threads of mocks at the fixture's gate end only once it is open.
        m_gate.activate();
        // Runs while the session and the call-back are still held, since both may be in use until
        // the mocks have been dealt with.
        m_session->tearDown();
        m_session = nullptr;
        m_callBack = nullptr;
    }

    void testFlushInserts()
    {
        struct Case {
            std::vector<int> initial;
            std::vector<int> inserts;
            bool clear;
            std::vector<int> expected;
        };
        // The first row shows merging: {1, 4} with {5, 3, 5} gives {1, 3, 4, 5}, sorted and with
        // the repeated 5 kept once. With clear set, 1 and 4 go before 7 and 2 come in. An empty
        // insert changes nothing but still counts as a flush, as the checks below apply to it too.
        const Case cases[] = {
            {{1, 4}, {5, 3, 5}, false, {1, 3, 4, 5}},
            {{1, 4}, {4, 1}, false, {1, 4}},
            {{1, 4}, {7, 2}, true, {2, 7}},
            {{}, {0, 9}, false, {0, 9}},
            {{1, 4}, {}, false, {1, 4}},
        };
        // Raised before each use, so the rows send 11, 12 and so on, and an answer has to carry
        // the number of its own request.
        int requestNr = 10;
        for (const Case& c : cases) {
            std::vector<Coordinate<1> > initial = numbers(c.initial);
            Common::SmartPtr<MockData<1> > set(createMockSubSet(m_session.get(), "T0", static_cast<int>(initial.size()),
                                                                initial.data(), "S0", false, RemoteLabelSubSet));
            // A call-back per row, so that exactly one answer is expected each time.
            Common::SmartPtr<DataCallBack> callBack(new DataCallBack);
            DUVE::Status status;
            set->initSetData(callBack.get(), status);
            // The session is shared by the rows and its list keeps growing, so the test checks the
            // increase instead of the size.
            size_t changedBefore = m_session->changedData.size();

            set->flushInserts(++requestNr, c.inserts, c.clear);

            CPPUNIT_ASSERT(elementsOf(*set) == c.expected);
            CPPUNIT_ASSERT_EQUAL(1, set->flushCount);
            CPPUNIT_ASSERT_EQUAL(1, set->version);
            CPPUNIT_ASSERT_EQUAL(changedBefore + 1, m_session->changedData.size());
            std::vector<DataAnswer> answers = callBack->flushes.get();
            CPPUNIT_ASSERT_EQUAL(size_t(1), answers.size());
            CPPUNIT_ASSERT_EQUAL(requestNr, answers[0].requestNr);
            CPPUNIT_ASSERT_EQUAL(0, answers[0].status.flags);
        }

        // A multi-dimensional mock takes no set inserts: no check, no answer.
        Common::SmartPtr<MockData<2> > data(new MockData<2>(RemoteDoubleMultiDim, m_session.get(), "P", false, MockDouble));
        DUVE::Status status;
        data->initData(m_callBack.get(), status);
        // A set would reject -1 as a temporary number. Here the call returns without throwing,
        // which shows that the check was not reached.
        data->flushInserts(1, {-1}, false);
        CPPUNIT_ASSERT_EQUAL(0, data->flushCount);
        CPPUNIT_ASSERT_EQUAL(size_t(0), m_callBack->flushes.size());
    }

    void testFlushInsertsClearingRootSetEmptiesLabels()
    {
        const char* labels[] = {"gadget", "gentle", "giant", "gold"};
        // The space has to be in the session before the root set is made, because
        // createMockRootSet looks it up by name and takes the elements from its labels.
        m_session->addElementSpace(new MockElementSpace(nullptr, m_session.get(), "Gs", 4, labels, 8, 0));
        Common::SmartPtr<MockData<1> > root(createMockRootSet(m_session.get(), "Gs", false));
        CPPUNIT_ASSERT(elementsOf(*root) == std::vector<int>({0, 1, 2, 3}));
        DUVE::Status status;
        root->initSetData(m_callBack.get(), status);
        // Takes 0 and 3 out of the set by hand, leaving their labels alone. The clearing flush
        // then blanks the labels of the elements it removes, 1 and 2. Element 0 was no longer in
        // the set, so "gadget" stays, and 3 is inserted, so "gold" stays.
        root->coordinates = numbers({1, 2});
        root->flushInserts(1, {3}, true);
        CPPUNIT_ASSERT(elementsOf(*root) == std::vector<int>({3}));
        CPPUNIT_ASSERT(m_session->getMockES("Gs")->labels ==
                       std::vector<std::string>({"gadget", "", "", "gold"}));
    }

    void testFlushesCheckTemporaryNumbers()
    {
        struct Case {
            const char* what;
            RemoteDataType type;
            // Takes the base class, so that one table can hold the different flush calls.
            std::function<void(MockBaseData&)> flush;
            bool rejected;
        };
        // A negative number in a tuple is rejected in each kind of flush listed. Negative values
        // depend on the type: -3 is refused where the values are elements and accepted where they
        // are plain integers.
        const Case cases[] = {
            {"doubles, temporary tuple", RemoteDoubleMultiDim,
             [](MockBaseData& m) { m.flushDoubles(1, {1, -2}, {1.0}); }, true},
            {"doubles", RemoteDoubleMultiDim, [](MockBaseData& m) { m.flushDoubles(1, {0, 2}, {1.0}); }, false},
            {"element values", RemoteElementMultiDim, [](MockBaseData& m) { m.flushInts(1, {1, 2}, {-3}); }, true},
            {"integer values", RemoteIntMultiDim, [](MockBaseData& m) { m.flushInts(1, {1, 2}, {-3}); }, false},
            {"strings", RemoteStringMultiDim, [](MockBaseData& m) { m.flushStrings(1, {-1, 2}, {"x"}); }, true},
            {"deletes", RemoteDoubleMultiDim, [](MockBaseData& m) { m.flushDeletes(1, {-5}); }, true},
        };
        for (const Case& c : cases) {
            Common::SmartPtr<DataCallBack> callBack(new DataCallBack);
            // The value kind is MockDouble in all rows, so the different outcomes for the value -3
            // come from the remote type.
            Common::SmartPtr<MockData<2> > mock(new MockData<2>(c.type, m_session.get(), "P", false, MockDouble));
            DUVE::Status status;
            mock->initData(callBack.get(), status);
            bool threw = false;
            try {
                c.flush(*mock);
            } catch (std::runtime_error& e) {
                threw = true;
                CPPUNIT_ASSERT_EQUAL(std::string("flushed temporary numbers"), std::string(e.what()));
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.rejected, threw);
            // A rejected flush throws before it counts, raises the version or answers, so nothing
            // of it is visible except the error.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.rejected ? 0 : 1, mock->flushCount);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.rejected ? 0 : 1, mock->version);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.rejected ? size_t(0) : size_t(1), callBack->flushes.size());
            // A new status and a harmless request, to see what the mock reports from now on.
            DUVE::Status later;
            mock->getCardinality(later);
            if (c.rejected) {
                // Every later answer carries the error.
                CPPUNIT_ASSERT_EQUAL(1, later.flags);
                // The stored text ends in "!.", unlike the exception's text checked above, so the
                // two must not be merged into one constant.
                CPPUNIT_ASSERT(sameMessages(later, {message(9, "flushed temporary numbers!.")}));
            } else {
                CPPUNIT_ASSERT(later.messages.empty());
            }
        }

        // The temporary-number message overwrites an injected first message.
        Common::SmartPtr<MockData<1> > set(createMockSubSet(m_session.get(), "T0", 0, nullptr, "S0", false,
                                                            RemoteLabelSubSet));
        // Puts an error in first place, and the next line adds another behind it. The rejected
        // flush then replaces entry 0 and leaves "second" at entry 1.
        set->setDefaultError();
        set->status.messages.push_back(message(1, "second"));
        CPPUNIT_ASSERT_THROW(set->flushInserts(1, {-1}, false), std::runtime_error);
        CPPUNIT_ASSERT(set->coordinates.empty());
        CPPUNIT_ASSERT(sameMessages(set->status, {message(9, "flushed temporary numbers!."), message(1, "second")}));

        // Bools are neither checked nor answered; deletes leave the set as it is.
        Common::SmartPtr<MockData<1> > kept(createMockSubSet(m_session.get(), "T1", 1, numbers({3}).data(), "S1",
                                                             false, RemoteLabelSubSet));
        DUVE::Status status;
        kept->initSetData(m_callBack.get(), status);
        // With a temporary number in the tuple this would throw if bools were checked.
        kept->flushBools(1, {-1}, {true});
        CPPUNIT_ASSERT_EQUAL(0, kept->flushCount);
        // The delete is counted and answered although element 3 stays in the set. It accounts for
        // the single answer expected below, as the bools sent none.
        kept->flushDeletes(2, {3});
        CPPUNIT_ASSERT(elementsOf(*kept) == std::vector<int>({3}));
        CPPUNIT_ASSERT_EQUAL(1, kept->flushCount);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_callBack->flushes.size());
    }

    // Double and integer flushes keep each entry, tuple and value, in
    // arrival order; text flushes are not kept.
    void testFlushedValuesAreRecorded()
    {
        Common::SmartPtr<MockData<2> > mock(
            new MockData<2>(RemoteDoubleMultiDim, m_session.get(), "P", false, MockDouble));
        DUVE::Status status;
        mock->initData(m_callBack.get(), status);
        // The tuples arrive as one flat list. With two dimensions, {1, 2, 3, 4} splits into (1, 2)
        // with 1.5 and (3, 4) with 2.5.
        mock->flushDoubles(1, {1, 2, 3, 4}, {1.5, 2.5});
        // Integers are recorded in the same list as doubles, so -999 is read back as -999.0.
        mock->flushInts(2, {5, 6}, {-999});
        mock->flushStrings(3, {7, 8}, {"x"});
        const std::vector<MockBaseData::FlushedValue>& flushed = mock->flushed;
        // Two entries from the doubles and one from the integers; the text flush adds none.
        CPPUNIT_ASSERT_EQUAL(size_t(3), flushed.size());
        CPPUNIT_ASSERT(flushed[0].tuple == std::vector<int>({1, 2}));
        CPPUNIT_ASSERT_EQUAL(1.5, flushed[0].value);
        CPPUNIT_ASSERT(flushed[1].tuple == std::vector<int>({3, 4}));
        CPPUNIT_ASSERT_EQUAL(2.5, flushed[1].value);
        CPPUNIT_ASSERT(flushed[2].tuple == std::vector<int>({5, 6}));
        CPPUNIT_ASSERT_EQUAL(-999.0, flushed[2].value);
    }

    void testGatedSetDataComesInChunksWhenGateOpens()
    {
        std::vector<int> elements;
        // The elements are 3, 6, up to 60. As they differ from their positions, a chunk filled
        // with positions instead of elements would be noticed.
        for (int i = 1; i <= 20; ++i)
            elements.push_back(i * 3);
        Common::SmartPtr<MockData<1> > set(gatedSet(elements));

        // Returns at once; the answers come from threads that wait at the gate.
        set->getSetData(7);
        // Nothing passes the closed gate.
        Common::PlatformThread::Sleep(20);
        CPPUNIT_ASSERT_EQUAL(size_t(0), m_callBack->data.size());
        m_gate.activate();
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return m_callBack->data.size() == 3; }));
        // The last answer may be recorded a moment before its thread ends, so the threads are
        // awaited separately.
        set->waitForThreadsToStop();

        std::vector<DataAnswer> answers = m_callBack->data.get();
        // Sorted by offset, because the test does not require the chunks to arrive in order.
        std::sort(answers.begin(), answers.end(),
                  [](const DataAnswer& a, const DataAnswer& b) { return a.offset < b.offset; });
        // Twenty elements in chunks of 8 start at 0, 8 and 16, and the last one holds the
        // remaining 4.
        const int offsets[] = {0, 8, 16};
        const size_t sizes[] = {8, 8, 4};
        for (int i = 0; i < 3; ++i) {
            CPPUNIT_ASSERT_EQUAL(7, answers[i].requestNr);
            CPPUNIT_ASSERT_EQUAL(offsets[i], answers[i].offset);
            CPPUNIT_ASSERT_EQUAL(sizes[i], answers[i].elements.size());
            CPPUNIT_ASSERT(std::equal(answers[i].elements.begin(), answers[i].elements.end(),
                                      elements.begin() + offsets[i]));
        }
    }

    // releaseHeldOnNextRequest: the next request lets the answers held at
    // the closed gate go first, and answers after them; once.
    void testHeldSetDataAnswersBeforeTheNextRequest()
    {
        Common::SmartPtr<MockData<1> > set(gatedSet({3, 4}));
        set->getSetData(1);
        // Changed while the first answer is still held. That answer must carry {3, 4}, the
        // contents at the time of its request, and the second one {5, 6}.
        set->coordinates = numbers({5, 6});
        set->releaseHeldOnNextRequest = true;
        // The test does not open the gate itself; this request is what lets both answers through.
        set->getSetData(2);
        CPPUNIT_ASSERT(!set->releaseHeldOnNextRequest);
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return m_callBack->data.size() == 2; }));
        set->waitForThreadsToStop();
        std::vector<DataAnswer> answers = m_callBack->data.get();
        // Left unsorted on purpose: the order of arrival is what is being tested.
        CPPUNIT_ASSERT_EQUAL(1, answers[0].requestNr);
        CPPUNIT_ASSERT(answers[0].elements == std::vector<int>({3, 4}));
        CPPUNIT_ASSERT_EQUAL(2, answers[1].requestNr);
        CPPUNIT_ASSERT(answers[1].elements == std::vector<int>({5, 6}));
    }

    void testEmptySetData()
    {
        Common::SmartPtr<MockData<1> > set(createMockSubSet(m_session.get(), "T0", 0, nullptr, "S0", false,
                                                            RemoteLabelSubSet));
        DUVE::Status status;
        set->initSetData(m_callBack.get(), status);
        // Inline and from a thread alike: one empty answer, whose total says
        // the set is empty.
        set->getSetData(1);
        // Having a gate moves the answer to a thread. The first request had none and was answered
        // inside the call, so it comes first in the recording.
        set->gate = &m_gate;
        set->getSetData(2);
        m_gate.activate();
        // The second answer comes from a thread, so the recording is read after that thread has
        // ended.
        set->waitForThreadsToStop();
        std::vector<DataAnswer> answers = m_callBack->data.get();
        CPPUNIT_ASSERT_EQUAL(size_t(2), answers.size());
        for (int i = 0; i < 2; ++i) {
            CPPUNIT_ASSERT_EQUAL(i + 1, answers[i].requestNr);
            CPPUNIT_ASSERT_EQUAL(0, answers[i].offset);
            CPPUNIT_ASSERT_EQUAL(0, answers[i].total);
            CPPUNIT_ASSERT(answers[i].elements.empty());
        }
    }

    void testClosedGatedMockAnswersWithClosedError()
    {
        Common::SmartPtr<MockData<1> > set(createMockSubSet(m_session.get(), "T0", 0, nullptr, "S0", false,
                                                            RemoteLabelSubSet));
        m_session->addData(set.get(), &m_gate);
        DUVE::Status status;
        set->initSetData(m_callBack.get(), status);
        // Sets the flag directly instead of calling close(), so the mock is otherwise as it was
        // when the flushes arrive.
        set->closed = true;
        // Each flush on the closed mock adds one error to its status, and the answer takes the
        // list as it stands then. Request 4 carries one message and request 5 carries two, hence
        // requestNr - 3 below. Tying the count to the request number keeps the check independent
        // of the order in which the threads answer.
        set->flushDeletes(4, {3});
        set->flushDeletes(5, {3});
        set->waitForThreadsToStop();
        std::vector<DataAnswer> answers = m_callBack->flushes.get();
        CPPUNIT_ASSERT_EQUAL(size_t(2), answers.size());
        for (const DataAnswer& answer : answers) {
            CPPUNIT_ASSERT_EQUAL(1, answer.status.flags);
            // Each answer carries the closed errors gathered so far.
            CPPUNIT_ASSERT_EQUAL(static_cast<size_t>(answer.requestNr - 3), answer.status.messages.size());
            CPPUNIT_ASSERT_EQUAL(6, answer.status.messages.back().code);
        }
        // The errors stay in the mock's own status after the answers have gone out.
        CPPUNIT_ASSERT_EQUAL(size_t(2), set->status.messages.size());
    }

    void testFindAndEmpty()
    {
        // Rows 1 and 2 have the same tuple with the values 2.5 and 9.0, so finding 2.5 shows that
        // the first one wins.
        Coordinate<2> tuples[] = {{{1, 1}}, {{2, 3}}, {{2, 3}}};
        double values[] = {1.5, 2.5, 9.0};
        Common::SmartPtr<MockData<2> > mock(
            new MockData<2>(RemoteDoubleMultiDim, m_session.get(), "P", 3, tuples, values, false));
        DUVE::Status status;
        DUVE::Valuerecord value;
        // A repeated tuple is found at its first row.
        CPPUNIT_ASSERT(mock->find({2, 3}, value, status));
        CPPUNIT_ASSERT_EQUAL(1, value.type);
        CPPUNIT_ASSERT_EQUAL(2.5, value.dval);

        struct Miss {
            std::vector<int> tuple;
        };
        // A tuple that is absent, one that is too short and an empty one: a wrong length is
        // treated as a plain miss, not as an error.
        const Miss misses[] = {{{5, 5}}, {{2}}, {{}}};
        for (const Miss& miss : misses) {
            DUVE::Valuerecord other;
            // Filled with leftovers first, so the checks show that a miss resets the record to a
            // double of 0.0 and does not leave the old contents in place.
            other.type = 5;
            other.ival = 7;
            other.sval = "left over";
            CPPUNIT_ASSERT(!mock->find(miss.tuple, other, status));
            CPPUNIT_ASSERT_EQUAL(1, other.type);
            CPPUNIT_ASSERT_EQUAL(0.0, other.dval);
            CPPUNIT_ASSERT_EQUAL(0, other.ival);
            CPPUNIT_ASSERT(other.sval.empty());
        }

        mock->setDefaultError();
        // A new status, so that it holds the injected error and nothing from the earlier calls.
        DUVE::Status failed;
        mock->find({1, 1}, value, failed);
        CPPUNIT_ASSERT(sameMessages(failed, {message(666, "muhahahahahaha")}));

        mock->empty(status);
        CPPUNIT_ASSERT(mock->coordinates.empty());
        CPPUNIT_ASSERT(mock->values.empty());
        CPPUNIT_ASSERT_EQUAL(1, mock->version);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_session->changedData.size());
        // Emptying a mock that is already empty is not a change: the version stays at 1 and the
        // session is not told again.
        mock->empty(status);
        CPPUNIT_ASSERT_EQUAL(1, mock->version);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_session->changedData.size());
    }

    void testInitDataDomains()
    {
        Common::SmartPtr<MockData<2> > mock(new MockData<2>(RemoteDoubleMultiDim, m_session.get(), "P", true, MockDouble));
        DUVE::Status status;
        // Without names of its own, the mock numbers its domains by dimension: S0 and S1 as root
        // sets, T0 and T1 as domain sets.
        DUVE::DataInfo info = mock->initData(m_callBack.get(), status);
        CPPUNIT_ASSERT_EQUAL(2, info.Dimension);
        CPPUNIT_ASSERT(info.ReadOnly);
        CPPUNIT_ASSERT(info.RootSets == std::vector<std::string>({"S0", "S1"}));
        CPPUNIT_ASSERT(info.DomainSets == std::vector<std::string>({"T0", "T1"}));

        const char* domains[] = {"SubInt", "T1"};
        const char* roots[] = {"Integers", "S1"};
        mock->setDomainNames(domains, roots);
        // Asked again because the names go into the answer when initData is called; the earlier
        // info object is not updated.
        info = mock->initData(m_callBack.get(), status);
        CPPUNIT_ASSERT(info.DomainSets == std::vector<std::string>({"SubInt", "T1"}));
        CPPUNIT_ASSERT(info.RootSets == std::vector<std::string>({"Integers", "S1"}));

        // Named twice, a one-dimensional mock holds four names and falls back
        // to the defaults.
        Common::SmartPtr<MockData<1> > oneDim(new MockData<1>(RemoteDoubleMultiDim, m_session.get(), "D", false, MockDouble));
        oneDim->setDomainNames(domains, roots);
        // A call appends to the names and does not replace them. With one dimension it adds one
        // domain and one root name, so two calls leave four.
        oneDim->setDomainNames(domains, roots);
        info = oneDim->initData(m_callBack.get(), status);
        CPPUNIT_ASSERT_EQUAL(size_t(4), oneDim->domainNames.size());
        CPPUNIT_ASSERT(info.DomainSets == std::vector<std::string>({"T0"}));
        CPPUNIT_ASSERT(info.RootSets == std::vector<std::string>({"S0"}));
    }

    void testOpenIteratorBlockSize()
    {
        Coordinate<1> tuples[] = {{{1}}, {{2}}, {{3}}, {{4}}, {{5}}};
        double values[] = {1, 2, 3, 4, 5};
        Common::SmartPtr<MockData<1> > mock(
            new MockData<1>(RemoteDoubleMultiDim, m_session.get(), "D", 5, tuples, values, false));
        // A value the mock would not have by itself, to show that openIterator hands the version
        // back through its argument.
        mock->version = 6;
        struct Case {
            int requested;
            int answered;
            size_t firstBlock;
        };
        // The mock has five rows. Requests for 10 and for 5 are both cut to 4, so the first block
        // does not hold all the data and a further block is needed. Requests for 3 and 1 stay as
        // they are.
        const Case cases[] = {{3, 3, 3}, {10, 4, 4}, {5, 4, 4}, {1, 1, 1}};
        for (const Case& c : cases) {
            Common::SmartPtr<mocktest::IteratorCallBack> callBack(new mocktest::IteratorCallBack);
            // Goes in as the requested size and comes back as the size that will be used.
            int blocksize = c.requested;
            int version = -1;
            DUVE::Status status;
            Common::SmartPtr<DUVE::IIterator> iterator(mock->openIterator(callBack.get(), blocksize, version, status));
            CPPUNIT_ASSERT_EQUAL(c.answered, blocksize);
            CPPUNIT_ASSERT_EQUAL(6, version);
            iterator->requestNextBlock(0);
            // Read right after the request, as the block is delivered within the call. If none had
            // come, at(0) would throw and fail the test.
            CPPUNIT_ASSERT_EQUAL(c.firstBlock, callBack->blocks.get().at(0).doubles.size());
            // Closing takes the iterator off the mock's list, which the check after the loop
            // relies on.
            iterator->close();
        }
        CPPUNIT_ASSERT(mock->iterators.empty());
    }

    void testCreateMockRootSetSkipsHoles()
    {
        // Elements 0 and 2 have no label and count as holes. The others keep their numbers, 1 and
        // 3, and are not renumbered.
        const char* labels[] = {"", "one", "", "three"};
        m_session->addElementSpace(new MockElementSpace(nullptr, m_session.get(), "S0", 4, labels, 8, 0));
        // Asked for in lower case although the space is named "S0", so the lookup must ignore
        // case.
        Common::SmartPtr<MockData<1> > root(createMockRootSet(m_session.get(), "s0", true));
        CPPUNIT_ASSERT(elementsOf(*root) == std::vector<int>({1, 3}));
        // There is one value per remaining element, not one per label.
        CPPUNIT_ASSERT_EQUAL(size_t(2), root->values.size());
        CPPUNIT_ASSERT_EQUAL(1.0, root->values[1].dval);
        // The enumerations are cast to int so that CppUnit can print them in a failure.
        CPPUNIT_ASSERT_EQUAL(static_cast<int>(RemoteLabelRootSet), static_cast<int>(root->remoteType));
        CPPUNIT_ASSERT_EQUAL(static_cast<int>(MockSet), static_cast<int>(root->valueKind));
        DUVE::Status status;
        DUVE::SetDataInfo info = root->initSetData(m_callBack.get(), status);
        CPPUNIT_ASSERT(info.ParentSet.empty());
        CPPUNIT_ASSERT(info.ReadOnly);

        // No space of this name was added. The result is an empty set, not a null pointer or an
        // exception.
        Common::SmartPtr<MockData<1> > lonely(createMockRootSet(m_session.get(), "S9", false));
        CPPUNIT_ASSERT(lonely->coordinates.empty());
    }

    void testCloseRootClosesViewsAndIterators()
    {
        Coordinate<2> tuples[] = {{{1, 1}}, {{1, 2}}, {{2, 1}}};
        double values[] = {1, 2, 3};
        Common::SmartPtr<MockData<2> > root(
            new MockData<2>(RemoteDoubleMultiDim, m_session.get(), "P", 3, tuples, values, false));
        DUVE::Filter filter;
        // Leaves both dimensions free, so the view is not narrowed to particular elements.
        filter.elements = {FreeElementNr, FreeElementNr};
        filter.domains = {"", ""};
        DUVE::Status status;
        Common::SmartPtr<DUVE::IData> first(root->openDataView(filter, nullptr, status));
        Common::SmartPtr<DUVE::IData> second(root->openDataView(filter, nullptr, status));
        int blocksize = 4;
        int version = -1;
        // One iterator belongs to a view and one to the root itself, so closing the root has to
        // reach both levels.
        Common::SmartPtr<DUVE::IIterator> viewIterator(first->openIterator(nullptr, blocksize, version, status));
        Common::SmartPtr<DUVE::IIterator> rootIterator(root->openIterator(nullptr, blocksize, version, status));
        // Two views were opened: iterators are kept in a list of their own and do not count as
        // children.
        CPPUNIT_ASSERT_EQUAL(size_t(2), root->children.size());

        // A view closing alone leaves the root open.
        second->close();
        CPPUNIT_ASSERT_EQUAL(size_t(1), root->children.size());
        CPPUNIT_ASSERT(!root->closed);

        // Closes the remaining view, that view's iterator and the root's own iterator. The smart
        // pointers still hold them, so their closed flags can be read afterwards.
        root->close();
        CPPUNIT_ASSERT(root->closed);
        CPPUNIT_ASSERT(root->children.empty());
        CPPUNIT_ASSERT(root->iterators.empty());
        // The view is known here by its interface, so it is cast to the mock's base class to reach
        // the flag.
        CPPUNIT_ASSERT(dynamic_cast<MockBaseData*>(first.get())->closed);
        CPPUNIT_ASSERT(dynamic_cast<MockBaseIterator*>(viewIterator.get())->closed);
        CPPUNIT_ASSERT(dynamic_cast<MockBaseIterator*>(rootIterator.get())->closed);
        // The mock stays registered as it was; getData reopens it.
        m_session->addData(root.get(), nullptr);
        // Name and type are variables, not literals, so that they can be passed to getData by
        // reference.
        std::string name("P");
        int type = RemoteAny;
        m_session->getData(name, type, status);
        CPPUNIT_ASSERT(!root->closed);
    }

private:
    // A subset mock "T0" of the elements, registered with the fixture's
    // gate, which is closed, and answering m_callBack.
    Common::SmartPtr<MockData<1> > gatedSet(const std::vector<int>& elements)
    {
        // Has to last until the mock has been made, since only a pointer to its data and a count
        // are passed on.
        std::vector<Coordinate<1> > initial = numbers(elements);
        Common::SmartPtr<MockData<1> > set(createMockSubSet(m_session.get(), "T0", static_cast<int>(initial.size()),
                                                            initial.data(), "S0", false, RemoteLabelSubSet));
        {
            Common::ScopedLock guard(m_gate.lock);
            // Closing the gate wakes nobody, so setting the flag under the lock is enough and no
            // broadcast is needed.
            m_gate.open = false;
        }
        // Registers the mock with the closed gate before a test can send a request, so its first
        // answer is already held back.
        m_session->addData(set.get(), &m_gate);
        DUVE::Status status;
        set->initSetData(m_callBack.get(), status);
        return set;
    }

    // Outlives the mocks: their threads may wait at it until tearDown.
    RunThreadState m_gate;
    // Declared after the gate, and members are destroyed in reverse order, so the session goes
    // before the gate does.
    Common::SmartPtr<MockSession> m_session;
    Common::SmartPtr<DataCallBack> m_callBack;
};

CPPUNIT_TEST_SUITE_REGISTRATION(MockDataTest);
