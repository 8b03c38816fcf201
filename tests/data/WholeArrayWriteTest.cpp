// Whole-array writes: the order of the tuples (row- and column-major), the
// batches, the checks made before anything is sent, the conversions of the
// element writers, and the write budget.
#include "Common/Sanitizers.h"
#include "DataTestSupport.h"
#include "TestSupport.h"

#include "data/FullDomainWriter.h"
#include "data/MultiDimView.h"
#include "sets/BaseLabelSet.h"
#include "sets/BaseSet.h"
#include "sets/BaseSetIterator.h"

#include <atomic>
#include <climits>
#include <thread>
#include <cstddef>

#if COMMON_ADDRESS_SANITIZER || COMMON_THREAD_SANITIZER
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
#define WATCH_ALLOCATIONS 1
#endif

using DataTest::Flush;
using DataTest::RecordingData;
using DataTest::Texts;
using DataTest::codesAndTexts;
using duzo4rar::MultiDimAdmin;
using duzo4rar::SessionTestAccess;

namespace {

// The element numbers of "A" (over S0) and "B" (over S1).
const duzo4rar::ElNr kA[] = {1, 2};
const duzo4rar::ElNr kB[] = {1, 2, 3};

// The largest single allocation while one is alive, any thread. Only the
// sanitizer builds see allocations (through their runtime's hooks); in the
// others largest() stays 0.
class LargestAllocation {
public:
    LargestAllocation()
    {
#ifdef WATCH_ALLOCATIONS
        static const int installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree);
        (void)installed;
#endif
        s_largest = 0;
        s_armed = true;
    }
    ~LargestAllocation() { s_armed = false; }
    std::size_t largest() const { return s_largest; }

private:
    static void onMalloc(const volatile void*, std::size_t size)
    {
        if (!s_armed)
            return;
        std::size_t seen = s_largest.load();
        while (size > seen && !s_largest.compare_exchange_weak(seen, size)) {
        }
    }
    static void onFree(const volatile void*) {}
    static std::atomic<bool> s_armed;
    static std::atomic<std::size_t> s_largest;
};

std::atomic<bool> LargestAllocation::s_armed{false};
std::atomic<std::size_t> LargestAllocation::s_largest{0};

} // namespace

class WholeArrayWriteTest : public DataTest::DataFixture {
    CPPUNIT_TEST_SUITE(WholeArrayWriteTest);
    CPPUNIT_TEST(testRowAndColumnMajorOrder);
    CPPUNIT_TEST(testBatchesShareOneRequestNumber);
    CPPUNIT_TEST(testRefusedBeforeAnythingIsSent);
    CPPUNIT_TEST(testUnlistableDomainIsRefusedBeforeTakingRoom);
    CPPUNIT_TEST(testIntegerElementNumbers);
    CPPUNIT_TEST(testLabelsAndTexts);
    CPPUNIT_TEST(testATextThatCannotBeSentRefusesTheWholeArray);
    CPPUNIT_TEST(testPendingWritesOfTheViewAreReplaced);
    CPPUNIT_TEST(testBatchesOfTheTransmitSize);
    CPPUNIT_TEST(testStringAndElementViews);
    CPPUNIT_TEST(testIdentifierWithoutPositions);
    CPPUNIT_TEST(testBudgetAfterABackgroundFlushInThePreparation);
    CPPUNIT_TEST(testRangeLoadFlushesBeforeTheReservation);
    CPPUNIT_TEST(testNullArraysAreRefused);
    CPPUNIT_TEST(testBatchRoomKeptForTheThreadsNextWrite);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        DataFixture::setUp();
        m_MockSession->addData(duzo4rar::TestWorld::makeSubSet(m_MockSession.get(), "A", kA, 2, "S0", false),
                               &m_RunState);
        m_MockSession->addData(duzo4rar::TestWorld::makeSubSet(m_MockSession.get(), "B", kB, 3, "S1", false),
                               &m_RunState);
    }

    // 2 x 3 doubles: setValues runs the last position fastest, setValuesCMO
    // the first; value k goes with the k-th tuple.
    void testRowAndColumnMajorOrder()
    {
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* w = openData2D("W", {"A", "S0", "B", "S1"}, duzo4rar::RemoteDoubleMultiDim, mock);
        const double values[] = {1, 2, 3, 4, 5, 6};
        const int ints[] = {1, 2, 3, 4, 5, 6};
        const struct {
            const char* what;
            std::function<void()> write;
            std::vector<int> tuples;
        } cases[] = {
            {"setValues", [&] { w->setValues(values, 6); }, {1, 1, 1, 2, 1, 3, 2, 1, 2, 2, 2, 3}},
            {"setValuesCMO", [&] { w->setValuesCMO(values, 6); }, {1, 1, 2, 1, 1, 2, 2, 2, 1, 3, 2, 3}},
            {"setValues of ints", [&] { w->setValues(ints, 6); }, {1, 1, 1, 2, 1, 3, 2, 1, 2, 2, 2, 3}},
            {"setValuesCMO of ints", [&] { w->setValuesCMO(ints, 6); }, {1, 1, 2, 1, 1, 2, 2, 2, 1, 3, 2, 3}},
        };
        for (const auto& c : cases) {
            mock->flushes.clear();
            c.write();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::size_t(1), mock->flushes.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.tuples, mock->flushes[0].tuples);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::vector<double>(values, values + 6), mock->flushes[0].doubles);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, SessionTestAccess::requestNr(*m_Session), mock->flushes[0].requestNr);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, sessionBufferSize());
        }
        // Integer identifiers take int arrays unconverted.
        RecordingData<2>* intMock = nullptr;
        MultiDimAdmin* iw = openData2D("IW", {"A", "S0", "B", "S1"}, duzo4rar::RemoteIntMultiDim, intMock);
        iw->setValuesCMO(ints, 6);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>(ints, ints + 6), intMock->flushes.at(0).ints);
    }

    // Batches of 4 over 6 tuples: two flushes, 4 and 2 entries, one
    // request number, each admitted and counted.
    void testBatchesShareOneRequestNumber()
    {
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* w = openData2D("W", {"A", "S0", "B", "S1"}, duzo4rar::RemoteDoubleMultiDim, mock);
        duzo4rar::MultiDimView& view = mainView(w);
        const double values[] = {1, 2, 3, 4, 5, 6};
        const int requestNr = SessionTestAccess::requestNr(*m_Session);
        w->prepareForSetValues(&view);
        {
            duzo4rar::FullDomainWriterDoubleToDouble writer(values);
            writer.init("W", view.getDomainSets(), 6, 4, view.getWrapped(), requestNr, &view.errorHandler(), w);
            writer.doSetValuesRMO();
        }
        w->sync();
        CPPUNIT_ASSERT_EQUAL(0, pending(w));
        CPPUNIT_ASSERT_EQUAL(std::size_t(2), mock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(requestNr, mock->flushes[0].requestNr);
        CPPUNIT_ASSERT_EQUAL(requestNr, mock->flushes[1].requestNr);
        CPPUNIT_ASSERT_EQUAL(std::vector<double>({1, 2, 3, 4}), mock->flushes[0].doubles);
        CPPUNIT_ASSERT_EQUAL(std::vector<double>({5, 6}), mock->flushes[1].doubles);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>({2, 2, 2, 3}), mock->flushes[1].tuples);
    }

    // Each refusal reports its message, sends nothing, keeps the budget as
    // it was, and leaves the session's active flush count alone.
    void testRefusedBeforeAnythingIsSent()
    {
        userIgnoreError();
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* w = openData2D("W", {"A", "S0", "B", "S1"}, duzo4rar::RemoteDoubleMultiDim, mock);
        RecordingData<2>* readOnlyMock = nullptr;
        MultiDimAdmin* ro = openData2D("RO", {"A", "S0", "B", "S1"}, duzo4rar::RemoteDoubleMultiDim, readOnlyMock, true);
        RecordingData<1>* integersMock = nullptr;
        MultiDimAdmin* overIntegers = openData1D("X", integersMock);
        RecordingData<2>* wideMock = nullptr;
        MultiDimAdmin* wide = openData2D("Y", {"Integers", "Integers", "A", "S0"}, duzo4rar::RemoteIntMultiDim, wideMock);
        // "C" counts 2 elements before the writes; the host adds a third
        // without a change notice, which G's write finds when it loads the
        // contents it lays the array over.
        duzo4rar::MockData<1>* grown = duzo4rar::TestWorld::makeSubSet(m_MockSession.get(), "C", kA, 2, "S0", false);
        m_MockSession->addData(grown, &m_RunState);
        RecordingData<2>* grownMock = nullptr;
        MultiDimAdmin* g = openData2D("G", {"C", "S0", "B", "S1"}, duzo4rar::RemoteDoubleMultiDim, grownMock);
        CPPUNIT_ASSERT_EQUAL(2, mainView(g).getDomainSets()[0]->getCardinality());
        const double values[] = {1, 2, 3, 4, 5, 6};
        const int none[] = {0};
        const struct {
            const char* what;
            std::function<void()> write;
            const char* text;
        } cases[] = {
            {"5 values for 6 tuples", [&] { w->setValues(values, 5); },
             "5 W: The arraysize: 5 is not the product of the cardinality of the domainsets: 6.\n"},
            {"a negative count", [&] { w->setValuesCMO(values, -7); },
             "5 W: The arraysize: -7 is not the product of the cardinality of the domainsets: 6.\n"},
            {"read-only data", [&] { ro->setValues(values, 6); }, "4 RO: Write attempt on read only data."},
            {"a set that cannot be enumerated", [&] { overIntegers->setValues(none, 0x7FFFFFF8); },
             "4 X: The elements of the domain set Integers cannot be enumerated."},
            {"more tuples than an int counts", [&] { wide->setValues(none, 1); },
             "5 Y: The product of the cardinality of the domainsets exceeds 2147483647.\n"},
            // Counted 2 x 3 before, loaded 3 x 3 by the write: the contents
            // bring their count, against which the array is refused (laid
            // over 3 x 3, the values would go to tuples the application
            // never counted).
            {"a domain set that grew on the host since its count",
             [&] {
                 grown->coordinates.push_back(duzo4rar::Coordinate<1>{{3}});
                 g->setValues(values, 6);
             },
             "5 G: The arraysize: 6 is not the product of the cardinality of the domainsets: 9.\n"},
        };
        for (const auto& c : cases) {
            m_MockCB.m_messages.clear();
            const int budget = sessionBufferSize();
            c.write();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, Texts({c.text}), codesAndTexts(m_MockCB.m_messages));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, budget, sessionBufferSize());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, SessionTestAccess::activeFlushCount(*m_Session));
        }
        CPPUNIT_ASSERT(mock->flushes.empty() && readOnlyMock->flushes.empty() && integersMock->flushes.empty() &&
                       wideMock->flushes.empty() && grownMock->flushes.empty());
        // A batch must hold an entry.
        duzo4rar::MultiDimView& view = mainView(w);
        duzo4rar::FullDomainWriterDoubleToDouble writer(values);
        try {
            writer.init("W", view.getDomainSets(), 6, 0, view.getWrapped(), 1, &view.errorHandler(), w);
            CPPUNIT_FAIL("a batch size of 0 was taken");
        } catch (duzo4rar::InternalException& e) {
            CPPUNIT_ASSERT_EQUAL(Texts({"9 W: A whole-array write needs room for one entry in a batch."}),
                                 codesAndTexts(e.getMessages()));
        }
    }

    // A domain over "Integers", which counts more than two thousand million
    // elements but lists none, is refused before room is taken for its
    // element numbers (8 GB). The sanitizer builds see the allocations.
    void testUnlistableDomainIsRefusedBeforeTakingRoom()
    {
        userIgnoreError();
        RecordingData<1>* integersMock = nullptr;
        MultiDimAdmin* overIntegers = openData1D("X", integersMock);
        const int none[] = {0};
        std::size_t largest = 0;
        {
            LargestAllocation watch;
            overIntegers->setValues(none, 0x7FFFFFF8);
            largest = watch.largest();
        }
        CPPUNIT_ASSERT_EQUAL(Texts({"4 X: The elements of the domain set Integers cannot be enumerated."}),
                             codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_MESSAGE(std::to_string(largest) + " bytes in one allocation", largest < (std::size_t(1) << 28));
        CPPUNIT_ASSERT(integersMock->flushes.empty());
    }

    // A thread's next whole array fills its batches in the room its last
    // one used (no fresh memory, whose pages each fault on their first
    // touch), and what that room held before never shows: each flush
    // carries its own batch whole, of another size, dimension or kind of
    // value too. Room beyond the cap is let go of, and each thread keeps
    // its own.
    void testBatchRoomKeptForTheThreadsNextWrite()
    {
        using duzo4rar::FullDomainWriterTestAccess;
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* w = openData2D("W", {"A", "S0", "B", "S1"}, duzo4rar::RemoteDoubleMultiDim, mock);
        RecordingData<2>* intMock = nullptr;
        MultiDimAdmin* iw = openData2D("IW", {"A", "S0", "B", "S1"}, duzo4rar::RemoteIntMultiDim, intMock);
        const double six[] = {1, 2, 3, 4, 5, 6};
        const int ints[] = {7, 8, 9, 10, 11, 12};
        const double seven[] = {2, 3, 4, 5, 6, 7};
        duzo4rar::MultiDimView& view = mainView(w);
        w->prepareForSetValues(&view);
        {
            duzo4rar::FullDomainWriterDoubleToDouble writer(six);
            writer.init("W", view.getDomainSets(), 6, 6, view.getWrapped(), SessionTestAccess::requestNr(*m_Session), &view.errorHandler(), w);
            writer.doSetValuesRMO();
        }
        w->sync();
        // The next writer starts with the room of the six tuples, and sends
        // batches of four and two ints.
        duzo4rar::MultiDimView& intView = mainView(iw);
        iw->prepareForSetValues(&intView);
        {
            duzo4rar::FullDomainWriterIntToInt writer(ints);
            CPPUNIT_ASSERT(FullDomainWriterTestAccess::tuplesRoom(writer) >= 12);
            writer.init("IW", intView.getDomainSets(), 6, 4, intView.getWrapped(),
                        SessionTestAccess::requestNr(*m_Session), &intView.errorHandler(), iw);
            writer.doSetValuesRMO();
        }
        iw->sync();
        // And the double writer after it finds the doubles' room.
        w->prepareForSetValues(&view);
        {
            duzo4rar::FullDomainWriterDoubleToDouble writer(seven);
            CPPUNIT_ASSERT(FullDomainWriterTestAccess::valuesRoom(writer) >= 6);
            writer.init("W", view.getDomainSets(), 6, 5, view.getWrapped(), SessionTestAccess::requestNr(*m_Session),
                        &view.errorHandler(), w);
            writer.doSetValuesRMO();
        }
        w->sync();
        CPPUNIT_ASSERT_EQUAL(std::size_t(3), mock->flushes.size());
        const std::vector<int> tuples = mock->flushes[0].tuples;
        CPPUNIT_ASSERT_EQUAL(std::size_t(12), tuples.size());
        CPPUNIT_ASSERT_EQUAL(std::vector<double>({1, 2, 3, 4, 5, 6}), mock->flushes[0].doubles);
        CPPUNIT_ASSERT_EQUAL(std::size_t(2), intMock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(std::vector<int>(tuples.begin(), tuples.begin() + 8), intMock->flushes[0].tuples);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>({7, 8, 9, 10}), intMock->flushes[0].ints);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>(tuples.begin() + 8, tuples.end()), intMock->flushes[1].tuples);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>({11, 12}), intMock->flushes[1].ints);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>(tuples.begin(), tuples.begin() + 10), mock->flushes[1].tuples);
        CPPUNIT_ASSERT_EQUAL(std::vector<double>({2, 3, 4, 5, 6}), mock->flushes[1].doubles);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>(tuples.begin() + 10, tuples.end()), mock->flushes[2].tuples);
        CPPUNIT_ASSERT_EQUAL(std::vector<double>({7}), mock->flushes[2].doubles);

        // Kept per thread, up to the cap.
        struct Use {};
        using Kept = duzo4rar::KeptBuffer<double, Use>;
        std::vector<double> small(1000, 1.0);
        const double* const smallRoom = small.data();
        Kept::give(std::move(small));
        std::size_t otherRoom = 1;
        std::thread other([&otherRoom] { otherRoom = Kept::take().capacity(); });
        other.join();
        CPPUNIT_ASSERT_EQUAL(std::size_t(0), otherRoom);
        std::vector<double> taken = Kept::take();
        CPPUNIT_ASSERT_EQUAL(smallRoom, static_cast<const double*>(taken.data()));
        CPPUNIT_ASSERT_EQUAL(std::size_t(0), Kept::take().capacity());
        std::vector<double> large;
        large.reserve(Kept::kKeepBytes / sizeof(double) + 1);
        Kept::give(std::move(large));
        CPPUNIT_ASSERT_EQUAL(std::size_t(0), Kept::take().capacity());
    }

    // Data without index positions (a host may describe such) hold one
    // value: its array of one goes with the empty tuple, in either order.
    void testIdentifierWithoutPositions()
    {
        RecordingData<1>* mock = nullptr;
        MultiDimAdmin* z = openWithoutPositions("Z", mock);
        CPPUNIT_ASSERT_EQUAL(0, z->getDimension());
        const double value[] = {4.5};
        z->setValues(value, 1);
        z->setValuesCMO(value, 1);
        z->sync();
        CPPUNIT_ASSERT_EQUAL(std::size_t(2), mock->flushes.size());
        for (const Flush& flush : mock->flushes) {
            CPPUNIT_ASSERT(flush.tuples.empty());
            CPPUNIT_ASSERT_EQUAL(std::vector<double>({4.5}), flush.doubles);
        }
        CPPUNIT_ASSERT_EQUAL(0, pending(z));
    }

    // Another writer's entries, sent while the array is prepared, may need
    // the background flush (a label new to the host at a position the
    // array's view fixes), which sets the budget in use back to 0: the
    // array's reservation then must not be given back on top of that.
    void testBudgetAfterABackgroundFlushInThePreparation()
    {
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* w = openData2D("W", {"A", "S0", "B", "S1"}, duzo4rar::RemoteDoubleMultiDim, mock);
        varnu::IFilter* filter = w->createFilter();
        filter->restrict(0, "one");
        varnu::IDataView* view = w->openView(filter);
        filter->close();
        varnu::Tuple fresh;
        fresh.add("fresh").add("uno");
        w->insert(fresh, 5.0);
        CPPUNIT_ASSERT(sessionBufferSize() > 0);
        const double values[] = {1, 2, 3};
        view->setValues(values, 3);
        CPPUNIT_ASSERT_EQUAL(0, sessionBufferSize());
        // The entry went first, the array to the host's view.
        CPPUNIT_ASSERT_EQUAL(std::size_t(1), mock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(std::vector<double>({5.0}), mock->flushes[0].doubles);
        CPPUNIT_ASSERT_EQUAL(1, mock->children.front()->flushCount);
        view->close();
    }

    // The writer's range is a subset not yet loaded whose root set holds a
    // pending delete: loading the range's contents flushes the session
    // first, which starts a new request and empties the budget. The array
    // must go out under the request that holds when it is sent, and its
    // reservation must come back whole: the host's answers then count, and
    // a read afterwards finds nothing outstanding.
    void testRangeLoadFlushesBeforeTheReservation()
    {
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* ep = openRecorded(getMockElementData2D("EP", false, "T2"), mock);
        m_Session->openSet("S2")->remove("fyra");
        CPPUNIT_ASSERT(sessionBufferSize() > 0);
        const int requestNr = SessionTestAccess::requestNr(*m_Session);
        const std::vector<const char*> labels(81, "tre");
        ep->setValues(labels.data(), 81);
        CPPUNIT_ASSERT_EQUAL(std::size_t(1), mock->flushes.size());
        // The range's load did flush.
        CPPUNIT_ASSERT(SessionTestAccess::requestNr(*m_Session) > requestNr);
        CPPUNIT_ASSERT_EQUAL(SessionTestAccess::requestNr(*m_Session), mock->flushes[0].requestNr);
        CPPUNIT_ASSERT_EQUAL(0, sessionBufferSize());
        CPPUNIT_ASSERT(TestSupport::waitFor([&] { return pending(ep) == 0; }));
        varnu::Tuple at;
        at.add("two").add("dos");
        CPPUNIT_ASSERT(ep->getString(at));
    }

    // A null array with a count above 0 is refused with code 4 by every
    // whole-array write, before anything is reserved or sent; with a count
    // of 0 nothing is read from it, and the count is checked as ever.
    void testNullArraysAreRefused()
    {
        userIgnoreError();
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* w = openData2D("W", {"A", "S0", "B", "S1"}, duzo4rar::RemoteDoubleMultiDim, mock);
        RecordingData<2>* intMock = nullptr;
        MultiDimAdmin* iw = openData2D("IW", {"A", "S0", "B", "S1"}, duzo4rar::RemoteIntMultiDim, intMock);
        const TextsAndElements data = openTextsAndElements();
        varnu::IMultiDimData* texts = data.texts;
        varnu::IMultiDimData* labels = data.labels;
        varnu::IMultiDimData* integers = data.integers;
        const double* noDoubles = nullptr;
        const int* noInts = nullptr;
        const char* const* noChars = nullptr;
        const std::string* noStrings = nullptr;
        const char* const wNull = "4 W: The array is a null pointer.";
        expectMessages({
            {"doubles", [&] { w->setValues(noDoubles, 6); }, wNull},
            {"doubles, column-major", [&] { w->setValuesCMO(noDoubles, 6); }, wNull},
            {"ints into doubles", [&] { w->setValues(noInts, 6); }, wNull},
            {"ints", [&] { iw->setValuesCMO(noInts, 6); }, "4 IW: The array is a null pointer."},
            {"C strings", [&] { texts->setValues(noChars, 81); }, "4 sP: The array is a null pointer."},
            {"strings", [&] { texts->setValuesCMO(noStrings, 81); }, "4 sP: The array is a null pointer."},
            {"labels", [&] { labels->setValues(noChars, 81); }, "4 eP: The array is a null pointer."},
            {"label strings", [&] { labels->setValuesCMO(noStrings, 81); }, "4 eP: The array is a null pointer."},
            {"integer elements", [&] { integers->setValues(noInts, 81); }, "4 iE: The array is a null pointer."},
            {"nothing for 6 tuples", [&] { w->setValues(noDoubles, 0); },
             "5 W: The arraysize: 0 is not the product of the cardinality of the domainsets: 6.\n"},
        });
        CPPUNIT_ASSERT_EQUAL(0, sessionBufferSize());
        CPPUNIT_ASSERT(mock->flushes.empty() && intMock->flushes.empty());
        for (const char* name : {"sP", "eP", "iE"})
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name, 0, m_MockSession->getMockData(name)->flushCount);
    }

    // Integers become element numbers of "Integers" in 64 bits: the ends of
    // int have none (code 5), and nothing of the failing batch is sent.
    void testIntegerElementNumbers()
    {
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* w = openData2D("W", {"A", "S0", "B", "S1"}, duzo4rar::RemoteDoubleMultiDim, mock);
        duzo4rar::BaseSet* integers = m_Session->internalGetSet("Integers");
        const struct {
            int value;
            int expected; // 0: refused
        } cases[] = {{0, 0x3FFFFFFE},       {-1073741820, 2},  {1073741819, 0x7FFFFFF9},
                     {-1073741821, 0},      {1073741820, 0},   {INT_MAX, 0},
                     {INT_MIN, 0}};
        for (const auto& c : cases) {
            const std::string what = "value " + std::to_string(c.value);
            mock->flushes.clear();
            const int values[] = {c.value, 0, 0, 0, 0, 0};
            try {
                runWriter<duzo4rar::FullDomainWriterIntToElNr>(w, values, integers);
                CPPUNIT_ASSERT_MESSAGE(what, c.expected != 0);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.expected, mock->flushes.at(0).ints.at(0));
            } catch (duzo4rar::InternalException& e) {
                CPPUNIT_ASSERT_MESSAGE(what + ": " + codesAndTexts(e.getMessages()).at(0), c.expected == 0);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(
                    what, Texts({"5 W: The label " + std::to_string(c.value) + " is not part of the range Integers."}),
                    codesAndTexts(e.getMessages()));
                CPPUNIT_ASSERT_MESSAGE(what, mock->flushes.empty());
            }
        }
    }

    // Labels of a label range: null and empty are the empty element, an
    // unknown one is refused naming it; texts are copied, a null one is
    // refused (code 4).
    void testLabelsAndTexts()
    {
        userIgnoreError();
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* w = openData2D("W", {"A", "S0", "B", "S1"}, duzo4rar::RemoteDoubleMultiDim, mock);
        duzo4rar::BaseLabelSet* s0 =
            dynamic_cast<duzo4rar::BaseLabelSet*>(m_Session->internalGetSet("S0"));
        const char* labels[] = {"one", nullptr, "", "two", "one", "three"};
        runWriter<duzo4rar::FullDomainWriterCharToElNr>(w, labels, s0);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>({1, 0, 0, 2, 1, 3}), mock->flushes.at(0).ints);
        const std::string strings[] = {"one", "", "two", "two", "one", "three"};
        runWriter<duzo4rar::FullDomainWriterStringToElNr>(w, strings, s0);
        CPPUNIT_ASSERT_EQUAL(std::vector<int>({1, 0, 2, 2, 1, 3}), mock->flushes.at(1).ints);

        const char* unknown[] = {"one", "zzz", "two", "two", "one", "three"};
        expectRefused<duzo4rar::FullDomainWriterCharToElNr>(w, unknown, "5 W: The label 'zzz' is not part of the range S0.",
                                                            s0);
        const char* texts[] = {"a", "b", nullptr, "d", "e", "f"};
        expectRefused<duzo4rar::FullDomainWriterCharToString>(w, texts, "4 W: The array holds a null text.");
        CPPUNIT_ASSERT_EQUAL(std::size_t(2), mock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
    }

    // A text of the array that could never be sent (a null one; one the
    // session's encoding, UTF-8, cannot carry) refuses the whole write
    // before its first batch: nothing goes out, even where the batches
    // before the text's would have been whole.
    void testATextThatCannotBeSentRefusesTheWholeArray()
    {
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* w = openData2D("W", {"A", "S0", "B", "S1"}, duzo4rar::RemoteDoubleMultiDim, mock);
        duzo4rar::MultiDimView& view = mainView(w);
        const std::string bad = "caf\xE9";
        const struct {
            const char* what;
            int at;
            bool null;
            std::string message;
        } cases[] = {
            {"not UTF-8, last", 5, false, "5 W: The text 'caf\\xE9' cannot be carried by the session's character encoding "
                                          "UTF-8."},
            {"not UTF-8, first", 0, false, "5 W: The text 'caf\\xE9' cannot be carried by the session's character "
                                           "encoding UTF-8."},
            {"a cut sequence", 4, false, ""},
            {"null", 4, true, "4 W: The array holds a null text."},
        };
        for (const auto& c : cases) {
            for (bool strings : {true, false}) {
                const std::string what = std::string(c.what) + (strings ? ", strings" : ", C strings");
                std::vector<std::string> texts = {"a", "b", "c", "d", "e", "f"};
                std::string expected = c.message;
                if (expected.empty()) {
                    texts[static_cast<size_t>(c.at)] = "ab\xE6\x97";
                    expected = "5 W: The text 'ab\\xE6\\x97' cannot be carried by the session's character encoding "
                               "UTF-8.";
                } else if (!c.null) {
                    texts[static_cast<size_t>(c.at)] = bad;
                }
                std::vector<const char*> chars;
                for (const std::string& t : texts)
                    chars.push_back(t.c_str());
                if (c.null) {
                    if (strings)
                        continue; // a std::string is never null
                    chars[static_cast<size_t>(c.at)] = nullptr;
                }
                const size_t flushes = mock->flushes.size();
                w->prepareForSetValues(&view);
                Texts refused;
                try {
                    // Batches of 2: the first two would be whole.
                    if (strings) {
                        duzo4rar::FullDomainWriterStringToString writer(texts.data());
                        writer.init("W", view.getDomainSets(), 6, 2, view.getWrapped(),
                                    SessionTestAccess::requestNr(*m_Session), &view.errorHandler(), w);
                        writer.doSetValuesRMO();
                    } else {
                        duzo4rar::FullDomainWriterCharToString writer(chars.data());
                        writer.init("W", view.getDomainSets(), 6, 2, view.getWrapped(),
                                    SessionTestAccess::requestNr(*m_Session), &view.errorHandler(), w);
                        writer.doSetValuesCMO();
                    }
                } catch (duzo4rar::InternalException& e) {
                    refused = codesAndTexts(e.getMessages());
                }
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, Texts{expected}, refused);
                w->sync();
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, flushes, mock->flushes.size());
            }
        }
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
    }

    // A whole-array write through the view that holds pending single writes
    // drops them unsent and gives their bytes back; another view's pending
    // writes go first.
    void testPendingWritesOfTheViewAreReplaced()
    {
        RecordingData<2>* mock = nullptr;
        MultiDimAdmin* w = openData2D("W", {"A", "S0", "B", "S1"}, duzo4rar::RemoteDoubleMultiDim, mock);
        const double values[] = {1, 2, 3, 4, 5, 6};
        varnu::Tuple first;
        first.add("one").add("uno");
        w->setValue(first, 9.0);
        CPPUNIT_ASSERT(sessionBufferSize() > 0);
        w->setValues(values, 6);
        CPPUNIT_ASSERT_EQUAL(std::size_t(1), mock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(std::size_t(6), mock->flushes[0].doubles.size());
        CPPUNIT_ASSERT_EQUAL(0, sessionBufferSize());

        varnu::IDataView* view = openFullView(w);
        w->setValue(first, 9.0);
        view->setValues(values, 6);
        // The array itself goes to the host's view.
        CPPUNIT_ASSERT_EQUAL(std::size_t(2), mock->flushes.size());
        CPPUNIT_ASSERT_EQUAL(std::vector<double>({9.0}), mock->flushes[1].doubles);
        // The array's reservation went back; of the sent buffer only its one
        // entry (16 bytes), its unused capacity staying counted until the
        // session's next full flush.
        CPPUNIT_ASSERT_EQUAL(8 * 16 - 16, sessionBufferSize());
        view->close();
    }

    // 729 tuples of 20 bytes with MaxTransmitSize 5120: batches of 256,
    // which end inside a run of the fastest position; the batches' tuples
    // are every tuple of the 9 x 9 x 9 domain once, in either order. With
    // transport frames of 4096 bytes (3076 for the entries of a call) the
    // batches are of 153.
    void testBatchesOfTheTransmitSize()
    {
        const struct {
            const char* what;
            const char* transport;
            std::vector<std::size_t> batches;
        } cases[] = {
            {"MaxTransmitSize", "", {256, 256, 217}},
            {"frames of 4096 bytes", "{\"maxFrameSize\": 4096}", {153, 153, 153, 153, 117}},
        };
        for (const auto& c : cases) {
            DataTest::ScopedFixture scoped(c.transport);
            for (const bool rowMajor : {true, false})
                checkBatches(scoped.fixture, std::string(c.what) + (rowMajor ? ", setValues" : ", setValuesCMO"),
                             rowMajor, c.batches);
        }
    }

    // P's whole array written through f's session, row- or column-major:
    // batches of the sizes given, together the array's values with every
    // tuple once, in order; nothing stays reserved or pending.
    static void checkBatches(DataTest::DataFixture& f, const std::string& what, bool rowMajor,
                             const std::vector<std::size_t>& batches)
    {
        RecordingData<3>* mock = nullptr;
        MultiDimAdmin* p = f.openData3D("P", mock);
        std::vector<std::vector<duzo4rar::ElNr> > sets;
        for (const auto& set : mainView(p).getDomainSets()) {
            duzo4rar::BaseSetIterator* it = set->internalCreateIterator();
            sets.emplace_back();
            for (duzo4rar::ElNr n = it->cyclicNextElNr(); n != 0; n = it->cyclicNextElNr())
                sets.back().push_back(n);
            it->close();
            CPPUNIT_ASSERT_EQUAL(std::size_t(9), sets.back().size());
        }
        std::vector<double> values(729);
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = static_cast<double>(k);
        if (rowMajor)
            p->setValues(values.data(), 729);
        else
            p->setValuesCMO(values.data(), 729);
        std::vector<std::size_t> sizes;
        std::vector<int> tuples;
        std::vector<double> sent;
        for (const auto& flush : mock->flushes) {
            sizes.push_back(flush.doubles.size());
            tuples.insert(tuples.end(), flush.tuples.begin(), flush.tuples.end());
            sent.insert(sent.end(), flush.doubles.begin(), flush.doubles.end());
        }
        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, batches, sizes);
        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, f.sessionBufferSize());
        CPPUNIT_ASSERT_MESSAGE(what, values == sent);
        std::vector<int> expected;
        for (int slow = 0; slow < 9; ++slow)
            for (int middle = 0; middle < 9; ++middle)
                for (int fast = 0; fast < 9; ++fast) {
                    const int at[3] = {rowMajor ? slow : fast, middle, rowMajor ? fast : slow};
                    for (int q = 0; q < 3; ++q)
                        expected.push_back(sets[q][at[q]]);
                }
        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, expected, tuples);
        p->sync();
        CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, pending(p));
        p->close();
    }

    // The string and element views write through their writers: texts,
    // labels of a label range, integers of an integer range; a refused value
    // sends nothing of its batch.
    void testStringAndElementViews()
    {
        userIgnoreError();
        const TextsAndElements data = openTextsAndElements();
        varnu::IMultiDimData* texts = data.texts;
        varnu::IMultiDimData* labels = data.labels;
        varnu::IMultiDimData* integers = data.integers;
        std::vector<std::string> strings(81, "en");
        std::vector<const char*> chars(81, "tvao");
        std::vector<int> ints(81, 7);
        texts->setValues(strings.data(), 81);
        texts->setValuesCMO(chars.data(), 81);
        labels->setValues(strings.data(), 81);
        labels->setValuesCMO(chars.data(), 81);
        integers->setValues(ints.data(), 81);
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        const char* const names[] = {"sP", "eP", "iE"};
        const int sent[] = {2, 2, 1};
        for (int k = 0; k < 3; ++k) {
            varnu::IMultiDimData* data = m_Session->openMultiDim(names[k]);
            data->sync();
            data->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(names[k], sent[k], m_MockSession->getMockData(names[k])->flushCount);
        }

        chars[40] = nullptr;
        texts->setValues(chars.data(), 81);
        strings[3] = "zzz";
        labels->setValues(strings.data(), 81);
        ints[80] = INT_MAX;
        integers->setValuesCMO(ints.data(), 81);
        CPPUNIT_ASSERT_EQUAL(Texts({"4 sP: The array holds a null text.", "5 eP: The label 'zzz' is not part of the range S2.",
                                    "5 iE: The label 2147483647 is not part of the range Integers."}),
                             codesAndTexts(m_MockCB.m_messages));
        for (int k = 0; k < 3; ++k)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(names[k], sent[k], m_MockSession->getMockData(names[k])->flushCount);
    }

private:
    struct TextsAndElements {
        varnu::IMultiDimData* texts;
        varnu::IMultiDimData* labels;
        varnu::IMultiDimData* integers;
    };
    // The standard world's two-dimensional string data "sP" and element data
    // "eP" (over S2) and "iE" (over "Integers"), registered with the fixture
    // gate and opened.
    TextsAndElements openTextsAndElements()
    {
        m_MockSession->addData(getMockStringData2D("sP", false), &m_RunState);
        m_MockSession->addData(getMockElementData2D("eP", false, "S2"), &m_RunState);
        m_MockSession->addData(getMockElementData2D("iE", false, "Integers"), &m_RunState);
        return TextsAndElements{m_Session->openMultiDim("sP"), m_Session->openMultiDim("eP"),
                                m_Session->openMultiDim("iE")};
    }
    // A two-dimensional identifier over the sets named (domain, root,
    // domain, root), registered with the fixture gate and opened.
    MultiDimAdmin* openData2D(const char* name, std::vector<const char*> sets, duzo4rar::RemoteDataType type,
                              RecordingData<2>*& mock, bool readOnly = false)
    {
        mock = new RecordingData<2>(type, m_MockSession.get(), name, readOnly,
                                    type == duzo4rar::RemoteIntMultiDim ? duzo4rar::MockInt : duzo4rar::MockDouble);
        const char* domains[] = {sets[0], sets[2]};
        const char* roots[] = {sets[1], sets[3]};
        mock->setDomainNames(domains, roots);
        m_MockSession->addData(mock, &m_RunState);
        return admin(m_Session->openMultiDim(name));
    }
    // An integer identifier over "Integers".
    MultiDimAdmin* openData1D(const char* name, RecordingData<1>*& mock)
    {
        mock = new RecordingData<1>(duzo4rar::RemoteIntMultiDim, m_MockSession.get(), name, false, duzo4rar::MockInt);
        const char* sets[] = {"Integers"};
        mock->setDomainNames(sets, sets);
        m_MockSession->addData(mock, &m_RunState);
        return admin(m_Session->openMultiDim(name));
    }
    // The writer W over w's 6 tuples in one batch, as a view drives it.
    template <class W, class... Range>
    void runWriter(MultiDimAdmin* w, const typename W::Source* values, Range... range)
    {
        duzo4rar::MultiDimView& view = mainView(w);
        w->prepareForSetValues(&view);
        W writer(values, range...);
        writer.init("W", view.getDomainSets(), 6, 6, view.getWrapped(), SessionTestAccess::requestNr(*m_Session),
                    &view.errorHandler(), w);
        writer.initRange();
        writer.doSetValuesRMO();
    }
    template <class W, class... Range>
    void expectRefused(MultiDimAdmin* w, const typename W::Source* values, const char* text, Range... range)
    {
        try {
            runWriter<W>(w, values, range...);
            CPPUNIT_FAIL(std::string("not refused: ") + text);
        } catch (duzo4rar::InternalException& e) {
            CPPUNIT_ASSERT_EQUAL(Texts({text}), codesAndTexts(e.getMessages()));
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(WholeArrayWriteTest);
