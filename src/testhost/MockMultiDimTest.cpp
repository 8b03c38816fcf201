/*
 * Checks what a three-dimensional data mock makes of a filter. Each test gets a registered mock
 * from prepareWorld and a filter from freeFilter, and may then fix the second position. Two tests
 * open a view and check its dimension by dynamic_cast and its tuple count. The third pulls blocks
 * from a filtered iterator into a DoubleBlocks collector and compares them with a result worked
 * out directly from TestWorld::Tuples3D.
 */
#include "testhost/MockMultiDimTest.h"

#include "sets/ElNr.h"
#include "testhost/MockIterator.h"
#include "testhost/TestWorld.h"

#include "Common/SmartPtr.h"
#include "duveSkel.h"

#include <log4cxx/logger.h>

#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.MockMultiDimTest"));

// The filter of the tests: one position per domain set, each free.
DUVE::Filter freeFilter()
{
    // The two lists run in parallel: elements[1] is the position for "T1", which is the one the
    // tests overwrite.
    DUVE::Filter filter;
    filter.domains = {"T0", "T1", "T2"};
    filter.elements = {FreeElementNr, FreeElementNr, FreeElementNr};
    return filter;
}

// Keeps the tuples and double values of every block the mock iterator sends;
// the mock answers on the requesting thread.
class DoubleBlocks : public DUVE::IteratorCallBackSkeleton {
public:
    void onDoubleData(const int&, const int&, const std::vector<int>& blockTuples, const std::vector<double>& blockValues,
                      const DUVE::Status&) override
    {
        ++blocks;
        // Appended in arrival order, so tuples becomes one flat list; in the iterator test it
        // holds two numbers for each entry in values.
        tuples.insert(tuples.end(), blockTuples.begin(), blockTuples.end());
        values.insert(values.end(), blockValues.begin(), blockValues.end());
    }
    void onIntData(const int&, const int&, const std::vector<int>&, const std::vector<int>&,
                   const DUVE::Status&) override
    {
        // Counted rather than ignored, so that a test can assert that only double blocks arrived.
        ++otherBlocks;
    }
    void onBoolData(const int&, const int&, const std::vector<int>&, const std::vector<bool>&,
                    const DUVE::Status&) override
    {
        ++otherBlocks;
    }
    void onStringData(const int&, const int&, const std::vector<int>&, const std::vector<std::string>&,
                      const DUVE::Status&) override
    {
        ++otherBlocks;
    }

    int blocks = 0;
    int otherBlocks = 0;
    std::vector<int> tuples;
    std::vector<double> values;
};

} // namespace

MockData<3>* MockMultiDimTest::prepareWorld()
{
    initDomainSets3D();
    MockData<3>* mock = getMockData3D("P", false);
    CPPUNIT_ASSERT(mock);
    // The session's registry takes a counted reference here; the plain pointer returned below is
    // good only while such a reference is held.
    m_MockSession->addData(mock, &m_RunState);
    const char* domainSets[] = {"T0", "T1", "T2"};
    const char* rootSets[] = {"S0", "S1", "S2"};
    mock->setDomainNames(domainSets, rootSets);
    return mock;
}

void MockMultiDimTest::testOpenFilterViewIdentity()
{
    LOG4CXX_INFO(logger, "testOpenFilterViewIdentity");
    MockData<3>* mock = prepareWorld();
    DUVE::Filter filter = freeFilter();
    DUVE::Status status;
    Common::SmartPtr<DUVE::IData> view(static_cast<DUVE::IData*>(mock)->openDataView(filter, nullptr, status));
    // The cast gives null for a view of another dimension, so the assertion after it is the
    // dimension check.
    MockData<3>* dataView = dynamic_cast<MockData<3>*>(view.get());
    CPPUNIT_ASSERT(dataView);
    VARNU_ASSERT_EQUAL(mock->coordinates.size(), dataView->coordinates.size());
}

void MockMultiDimTest::testOpenFilterView()
{
    LOG4CXX_INFO(logger, "testOpenFilterView");
    MockData<3>* mock = prepareWorld();
    DUVE::Filter filter = freeFilter();
    // One of three positions fixed leaves two free, hence the MockData<2> below.
    filter.elements[1] = 3;
    DUVE::Status status;
    Common::SmartPtr<DUVE::IData> view(static_cast<DUVE::IData*>(mock)->openDataView(filter, nullptr, status));
    MockData<2>* mockview = dynamic_cast<MockData<2>*>(view.get());
    CPPUNIT_ASSERT(mockview);
    VARNU_ASSERT_EQUAL(6ul, mockview->coordinates.size());
}

void MockMultiDimTest::testOpenFilterIterator()
{
    LOG4CXX_INFO(logger, "testOpenFilterIterator");
    MockData<3>* mock = prepareWorld();
    DUVE::Filter filter = freeFilter();
    const ElNr fixed = 5;
    filter.elements[1] = fixed;

    // What the filter leaves of "P": the first and third element numbers of
    // every tuple with 5 in the second position, and that row's value.
    std::vector<int> expectedTuples;
    std::vector<double> expectedValues;
    for (int row = 0; row < TestWorld::Rows3DCount; ++row) {
        const Coordinate<3>& tuple = TestWorld::Tuples3D[row];
        if (tuple[1] == fixed) {
            expectedTuples.push_back(tuple[0]);
            expectedTuples.push_back(tuple[2]);
            // The expected value is the row index plus one: row 0 gives 1.0 and row 7 gives 8.0,
            // so a value also tells which row it came from.
            expectedValues.push_back(row + 1.0);
        }
    }
    // Without this check, a table with no matching row would let two empty results compare equal.
    VARNU_ASSERT_EQUAL(11ul, expectedValues.size());

    Common::SmartPtr<DoubleBlocks> blocks(new DoubleBlocks());
    int blocksize = 4;
    // Starts at -1 so that the comparison with the mock's version can show that the call filled it
    // in.
    int dataVersion = -1;
    DUVE::Status status;
    Common::SmartPtr<DUVE::IIterator> iterator(
        static_cast<DUVE::IData*>(mock)->openFilteredIterator(blocks.get(), filter, blocksize, dataVersion, status));
    CPPUNIT_ASSERT(iterator);
    VARNU_ASSERT_EQUAL(*mock->dataVersion(), dataVersion);
    // Blocks of at most 4 entries until one comes back empty; more requests
    // than entries would mean the stream never ends.
    int requests = 0;
    for (;;) {
        // An unchanged size means an empty block, which holds only because the call-back runs
        // inside requestNextBlock. With blocks filled to 4, the 11 entries come as 4, 4 and 3, and
        // the fourth request adds nothing.
        const size_t before = blocks->values.size();
        iterator->requestNextBlock(++requests);
        if (blocks->values.size() == before || requests > TestWorld::Rows3DCount)
            break;
    }
    iterator->close();

    // When the limit ended the loop, requests is one above Rows3DCount and this fails.
    CPPUNIT_ASSERT(requests <= TestWorld::Rows3DCount);
    VARNU_ASSERT_EQUAL(0, blocks->otherBlocks);
    // Order counts as well as content: the stream has to follow the table's row order.
    CPPUNIT_ASSERT(blocks->tuples == expectedTuples);
    CPPUNIT_ASSERT(blocks->values == expectedValues);
}

} // namespace duzo4rar
