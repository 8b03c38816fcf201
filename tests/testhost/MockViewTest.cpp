// Views that the test host cuts out of its data (openDataView,
// openFilteredIterator), and its scalar mock.
#include "testhost/FlushAllErrorCases.h"
#include "MockCallBacks.h"
#include "testhost/MockData.h"
#include "testhost/MockIterator.h"
#include "testhost/MockSession.h"
#include "testhost/TestWorld.h"

#include <cppunit/extensions/HelperMacros.h>

#include <cstring>

using namespace duzo4rar;
using mocktest::message;
using mocktest::sameMessages;

namespace {

// The three-dimensional data of the standard test world: row k holds k.0.
const int kWorldRows = TestWorld::Rows3DCount;

// Builds a filter with one entry for each of the three positions: a number fixes the position,
// FreeElementNr leaves it open, and the domain names the set whose elements the position may take.
DUVE::Filter filter3D(ElNr first, ElNr second, ElNr third)
{
    DUVE::Filter filter;
    filter.domains = {"T0", "T1", "T2"};
    filter.elements = {first, second, third};
    return filter;
}

const ElNr F = FreeElementNr;

// Whether the call throws the C string "boe".
template <class Call>
bool throwsBoe(Call call)
{
    // Only a thrown C string is caught, and its text is compared, not its address. Another kind of
    // exception passes through and fails the test that made the call.
    try {
        call();
    } catch (const char* text) {
        return std::strcmp(text, "boe") == 0;
    }
    return false;
}

} // namespace

// Cuts views out of one three-dimensional data mock and compares them with its rows. The number of
// free positions in the filter decides what comes back: three, two or one give data of that
// dimension, and none gives a scalar. Views hang on the mock they were cut from, through its
// children and its version counter, and several tests check that link. The last two tests use
// MockScalar directly, without a view.
class MockViewTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(MockViewTest);
    CPPUNIT_TEST(testAllFreeKeepsEveryTuple);
    CPPUNIT_TEST(testFixedPositionSelectsAndDropsIt);
    CPPUNIT_TEST(testRestrictingSetsDropTuples);
    CPPUNIT_TEST(testNoFreePositionGivesScalarView);
    CPPUNIT_TEST(testViewDescribesItself);
    CPPUNIT_TEST(testChangedViewReportedAfterItsClose);
    CPPUNIT_TEST(testFilteredIteratorStreamsTheView);
    CPPUNIT_TEST(testScalarWriteFindEmpty);
    CPPUNIT_TEST(testScalarAnswersWithoutStatus);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_session = new MockSession();
        std::vector<Coordinate<1> > oneToNine;
        for (int i = 1; i <= 9; ++i)
            oneToNine.push_back(Coordinate<1>{{i}});
        const char* names[] = {"T0", "T1", "T2"};
        const char* roots[] = {"S0", "S1", "S2"};
        // Each set starts with all of 1 to 9, so naming it in a filter drops no row until a test
        // shortens it.
        for (int i = 0; i < 3; ++i)
            m_session->addData(createMockSubSet(m_session.get(), names[i], 9, oneToNine.data(), roots[i], false,
                                                RemoteLabelSubSet),
                               nullptr);
        // Kept here as well as in the session, because tests change its version and read its rows
        // and children directly.
        m_p = TestWorld::makeData3D(m_session.get(), "P", false);
        m_session->addData(m_p.get(), nullptr);
    }

    void tearDown() override
    {
        m_session->tearDown();
        m_p = nullptr;
        m_session = nullptr;
    }

    void testAllFreeKeepsEveryTuple()
    {
        Common::SmartPtr<DUVE::IData> view(open(filter3D(F, F, F)));
        MockData<3>* data = dynamic_cast<MockData<3>*>(view.get());
        CPPUNIT_ASSERT(data);
        CPPUNIT_ASSERT_EQUAL(m_p->coordinates.size(), data->coordinates.size());
        // The whole vectors are compared, so the order of the rows has to survive the cut too.
        CPPUNIT_ASSERT(data->coordinates == m_p->coordinates);
        CPPUNIT_ASSERT_EQUAL(90.0, data->values.back().dval);
        // Without restricting names the cut is a plain copy too.
        DUVE::Filter plain = filter3D(F, F, F);
        plain.domains = {"", "", ""};
        Common::SmartPtr<DUVE::IData> copy(open(plain));
        CPPUNIT_ASSERT_EQUAL(size_t(kWorldRows), dynamic_cast<MockData<3>*>(copy.get())->coordinates.size());
    }

    void testFixedPositionSelectsAndDropsIt()
    {
        // Row 15 lies at (2, 3, 4). Fixing the second position at 3 selects it and drops that
        // position, so it appears in the view as (2, 4) and still holds 15.
        Common::SmartPtr<DUVE::IData> view(open(filter3D(F, 3, F)));
        CPPUNIT_ASSERT(dynamic_cast<MockData<3>*>(view.get()) == nullptr);
        MockData<2>* data = dynamic_cast<MockData<2>*>(view.get());
        CPPUNIT_ASSERT(data);
        const Coordinate<2> expected[] = {{{2, 4}}, {{4, 1}}, {{4, 2}}, {{4, 4}}, {{6, 4}}, {{6, 6}}};
        const double expectedValues[] = {15, 31, 32, 33, 53, 54};
        CPPUNIT_ASSERT_EQUAL(size_t(6), data->coordinates.size());
        for (size_t i = 0; i < 6; ++i) {
            CPPUNIT_ASSERT(data->coordinates[i] == expected[i]);
            CPPUNIT_ASSERT_EQUAL(expectedValues[i], data->values[i].dval);
        }
        DUVE::Status status;
        DUVE::Valuerecord value;
        // A view is searched with its own, shorter tuples: (4, 2) here stands for (4, 3, 2) in the
        // data it was cut from.
        CPPUNIT_ASSERT(view->find({4, 2}, value, status));
        CPPUNIT_ASSERT_EQUAL(32.0, value.dval);

        // Two fixed positions leave a one-dimensional view.
        Common::SmartPtr<DUVE::IData> line(open(filter3D(6, F, 9)));
        MockData<1>* oneDim = dynamic_cast<MockData<1>*>(line.get());
        CPPUNIT_ASSERT(oneDim);
        CPPUNIT_ASSERT_EQUAL(size_t(4), oneDim->coordinates.size());
        // The element left over is the second one: the first row found is (6, 5, 9), which shrinks
        // to 5.
        CPPUNIT_ASSERT_EQUAL(5, oneDim->coordinates[0].elements[0]);
    }

    void testRestrictingSetsDropTuples()
    {
        // T0 without 8 and 9: the six rows of first index 8 go.
        MockData<1>* t0 = dynamic_cast<MockData<1>*>(m_session->getMockData("T0"));
        // The mock's own rows are shortened, with no call to the session. The filter names only
        // the set, so the cut has to look up its present contents.
        t0->coordinates.resize(7);
        Common::SmartPtr<DUVE::IData> view(open(filter3D(F, F, F)));
        CPPUNIT_ASSERT_EQUAL(size_t(kWorldRows - 6), dynamic_cast<MockData<3>*>(view.get())->coordinates.size());
        // A name no mock bears restricts nothing.
        DUVE::Filter unknown = filter3D(F, F, F);
        unknown.domains[0] = "nowhere";
        Common::SmartPtr<DUVE::IData> all(open(unknown));
        // T0 is still short at this point. All rows come back because the first position no longer
        // names it.
        CPPUNIT_ASSERT_EQUAL(size_t(kWorldRows), dynamic_cast<MockData<3>*>(all.get())->coordinates.size());
    }

    void testNoFreePositionGivesScalarView()
    {
        // An error of the data mock does not reach its views.
        m_p->setDefaultError();
        Common::SmartPtr<DUVE::IData> present(open(filter3D(2, 3, 4)));
        MockScalar* scalar = dynamic_cast<MockScalar*>(present.get());
        CPPUNIT_ASSERT(scalar);
        DUVE::Status status;
        DUVE::Valuerecord value;
        // A scalar has no positions, so it is searched with an empty tuple.
        CPPUNIT_ASSERT(present->find({}, value, status));
        CPPUNIT_ASSERT_EQUAL(15.0, value.dval);
        CPPUNIT_ASSERT(status.messages.empty());

        Common::SmartPtr<DUVE::IData> absent(open(filter3D(9, 9, 9)));
        // value still holds 15.0 from the search before, so the checks that follow show that a
        // failed find overwrites it with the default.
        CPPUNIT_ASSERT(!absent->find({}, value, status));
        CPPUNIT_ASSERT_EQUAL(1, value.type);
        CPPUNIT_ASSERT_EQUAL(0.0, value.dval);

        // Filters the mock cannot cut give nothing.
        DUVE::Filter wrongSize;
        wrongSize.elements = {F, F};
        wrongSize.domains = {"", ""};
        DUVE::Status untouched;
        // An arbitrary mark. Two positions do not fit three-dimensional data, and the call must
        // return null without writing to the status, although an error is still set on the mock.
        untouched.flags = 5;
        CPPUNIT_ASSERT(m_p->openDataView(wrongSize, nullptr, untouched) == nullptr);
        CPPUNIT_ASSERT_EQUAL(5, untouched.flags);
    }

    void testViewDescribesItself()
    {
        Common::SmartPtr<mocktest::DataCallBack> callBack(new mocktest::DataCallBack);
        DUVE::Status status;
        Common::SmartPtr<DUVE::IData> view(m_p->openDataView(filter3D(F, 3, F), callBack.get(), status));
        MockBaseData* data = dynamic_cast<MockBaseData*>(view.get());
        CPPUNIT_ASSERT(data->name.empty());
        CPPUNIT_ASSERT(data->parent == m_p.get());
        CPPUNIT_ASSERT(data->callBack.get() == callBack.get());
        // The view reports itself as read-only, and the range and the parent set that follow are
        // empty: it does not pass on a description of the data behind it.
        CPPUNIT_ASSERT(view->initData(callBack.get(), status).ReadOnly);
        CPPUNIT_ASSERT(view->getRange(status).empty());
        CPPUNIT_ASSERT(view->initSetData(callBack.get(), status).ParentSet.empty());
        // A view counts its versions at the root.
        m_session->setChanged("P");
        CPPUNIT_ASSERT_EQUAL(1, *data->dataVersion());
        // Views are not registered with the session; they are reached through the mock they were
        // cut from.
        CPPUNIT_ASSERT(m_session->getMockData("") == nullptr);
    }

    // A scalar view that changed stays reportable after the client closed
    // and dropped it.
    void testChangedViewReportedAfterItsClose()
    {
        m_p->version = 4;
        Common::SmartPtr<DUVE::IData> view(open(filter3D(2, 3, 4)));
        DUVE::Status status;
        // The change is counted at the root mock, whose version goes from 4 to 5, and the session
        // notes the view itself as changed.
        view->setScalarValue(DUVE::Value(7.5), status);
        view->close();
        // Closing took the view off its parent, and the next step drops the test's own reference.
        // What keeps it reportable is the session's list of changes, so that list must hold a
        // reference of its own.
        CPPUNIT_ASSERT(m_p->children.empty());
        view = nullptr;

        std::vector<DUVE::DataChange> changes;
        std::vector<std::string> spaces;
        m_session->getChanged(changes, spaces, status);
        CPPUNIT_ASSERT_EQUAL(size_t(1), changes.size());
        CPPUNIT_ASSERT(changes[0].DataName.empty());
        CPPUNIT_ASSERT_EQUAL(5, changes[0].DataVersion);
    }

    void testFilteredIteratorStreamsTheView()
    {
        Common::SmartPtr<mocktest::IteratorCallBack> callBack(new mocktest::IteratorCallBack);
        // Block size and version are passed by reference and changed by the call: 20 comes back as
        // 4, and -1 as the version of the root mock.
        int blocksize = 20;
        int version = -1;
        m_p->version = 3;
        DUVE::Status status;
        Common::SmartPtr<DUVE::IIterator> iterator(
            m_p->openFilteredIterator(callBack.get(), filter3D(F, 5, F), blocksize, version, status));
        CPPUNIT_ASSERT_EQUAL(4, blocksize);
        CPPUNIT_ASSERT_EQUAL(3, version);
        // Eleven entries at a block size of 4 fill three blocks (4, 4 and 3). The fourth request
        // goes past the end and must not add to the total.
        for (int i = 0; i < 4; ++i)
            iterator->requestNextBlock(0);
        // Read without waiting, so the test relies on each block having been delivered by the time
        // requestNextBlock returns.
        std::vector<mocktest::Block> blocks = callBack->blocks.get();
        size_t entries = 0;
        for (const mocktest::Block& block : blocks) {
            // Tuples come as one flat list with two numbers for each value, because the view has
            // two free positions. The first row, (4, 5, 2), therefore starts the list with 4, 2.
            CPPUNIT_ASSERT_EQUAL(2 * block.doubles.size(), block.tuples.size());
            entries += block.doubles.size();
        }
        CPPUNIT_ASSERT_EQUAL(size_t(11), entries);
        CPPUNIT_ASSERT_EQUAL(4, blocks[0].tuples[0]);
        CPPUNIT_ASSERT_EQUAL(2, blocks[0].tuples[1]);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_p->children.size());
        iterator->close();

        // Without a free position the view is a scalar, which has no iterator.
        CPPUNIT_ASSERT(throwsBoe(
            [&] { m_p->openFilteredIterator(callBack.get(), filter3D(2, 3, 4), blocksize, version, status); }));
        // Closing the iterator left its view among the children, and the scalar view was added
        // before the throw: 1 + 1 = 2.
        CPPUNIT_ASSERT_EQUAL(size_t(2), m_p->children.size());
    }

    void testScalarWriteFindEmpty()
    {
        Common::SmartPtr<MockScalar> scalar(
            new MockScalar(RemoteDoubleScalar, m_session.get(), "scal", false, DUVE::Value(4.0)));
        m_session->addData(scalar.get());
        DUVE::Status status;
        DUVE::Value five(5.0);
        scalar->setDefaultError();
        scalar->setScalarValue(five, status);
        // Stored although the mock answers an error.
        CPPUNIT_ASSERT_EQUAL(5.0, scalar->value.dval);
        CPPUNIT_ASSERT(sameMessages(status, {message(666, "muhahahahahaha")}));
        CPPUNIT_ASSERT_EQUAL(1, scalar->version);
        scalar->status = DUVE::Status();

        DUVE::Valuerecord value;
        CPPUNIT_ASSERT(scalar->find({}, value, status));
        CPPUNIT_ASSERT_EQUAL(5.0, value.dval);

        DUVE::Valuerecord defaultValue, current;
        // Starts as true so that the false expected below must have been written by initScalar.
        bool readOnly = true;
        scalar->initScalar(defaultValue, current, readOnly, status);
        CPPUNIT_ASSERT_EQUAL(1, defaultValue.type);
        CPPUNIT_ASSERT_EQUAL(0.0, defaultValue.dval);
        CPPUNIT_ASSERT_EQUAL(5.0, current.dval);
        CPPUNIT_ASSERT(!readOnly);

        scalar->empty(status);
        // Emptying puts the default back, and find reports a value only when it differs from the
        // default. It counts as a change as well, taking the version from 1 to 2.
        CPPUNIT_ASSERT(!scalar->find({}, value, status));
        CPPUNIT_ASSERT_EQUAL(1, value.type);
        CPPUNIT_ASSERT_EQUAL(0.0, value.dval);
        CPPUNIT_ASSERT_EQUAL(2, scalar->version);

        std::vector<DUVE::DataChange> changes;
        std::vector<std::string> spaces;
        m_session->getChanged(changes, spaces, status);
        // One entry for the write and one for the emptying, although both concern the same scalar.
        CPPUNIT_ASSERT_EQUAL(size_t(2), changes.size());
        CPPUNIT_ASSERT_EQUAL(std::string("scal"), changes[1].DataName);

        // A different tag differs from the default.
        Common::SmartPtr<MockScalar> element(new MockScalar("elem", m_session.get(), 0, "S0", false));
        CPPUNIT_ASSERT_EQUAL(3, element->value.type);
        CPPUNIT_ASSERT_EQUAL(std::string("S0"), element->getRange(status));
        // A fresh element still equals its default and so counts as absent.
        CPPUNIT_ASSERT(!element->find({}, value, status));
        element->value.type = DUVE::Value::Int;
        CPPUNIT_ASSERT(element->find({}, value, status));
    }

    void testScalarAnswersWithoutStatus()
    {
        Common::SmartPtr<MockScalar> scalar(
            new MockScalar(RemoteIntScalar, m_session.get(), "i", false, DUVE::Value()));
        scalar->closed = true;
        // Closed and with an error set, the scalar has two things to report, so an empty status
        // after a call shows that the call leaves the status alone.
        scalar->setDefaultError();
        DUVE::Status status;
        CPPUNIT_ASSERT_EQUAL(-1, scalar->getCardinality(status));
        CPPUNIT_ASSERT(status.messages.empty());
        CPPUNIT_ASSERT(scalar->initSetData(nullptr, status).ParentSet.empty());
        CPPUNIT_ASSERT(status.messages.empty());
        CPPUNIT_ASSERT(scalar->openDataView(DUVE::Filter(), nullptr, status) == nullptr);
        int blocksize = 4;
        int version = -1;
        CPPUNIT_ASSERT(throwsBoe([&] { scalar->initData(nullptr, status); }));
        CPPUNIT_ASSERT(throwsBoe([&] { scalar->openIterator(nullptr, blocksize, version, status); }));
        scalar->flushDoubles(1, {-1}, {1.0});
        // The flush is ignored altogether: it is not even counted.
        CPPUNIT_ASSERT_EQUAL(0, scalar->flushCount);
    }

private:
    // Opens a view on the three-dimensional data without a call-back and drops the status. The
    // pointer comes back bare, and each caller puts it straight into a SmartPtr.
    DUVE::IData* open(const DUVE::Filter& filter)
    {
        DUVE::Status status;
        return m_p->openDataView(filter, nullptr, status);
    }

    Common::SmartPtr<MockSession> m_session;
    Common::SmartPtr<MockData<3> > m_p;
};

CPPUNIT_TEST_SUITE_REGISTRATION(MockViewTest);
