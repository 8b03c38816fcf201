// Filters over a multi-dimensional identifier: a new filter, its index
// checks, the host's record it fills (free, fixed and restricted
// positions), the views opened with it, copies and the references a filter
// holds.
#include "DataTestSupport.h"

#include "data/Filter.h"
#include "sets/BaseSet.h"

using DataTest::RecordingData;
using duzo4rar::Filter;
using duzo4rar::FilterTestAccess;
using duzo4rar::FreeElementNr;
using duzo4rar::MultiDimAdmin;
using duzo4rar::SessionTestAccess;
using ErrorTest::codesAndTexts;
using ErrorTest::internalMessages;

class FilterTest : public DataTest::DataFixture {
    CPPUNIT_TEST_SUITE(FilterTest);
    CPPUNIT_TEST(testNewFilterLeavesEveryPositionFree);
    CPPUNIT_TEST(testIndexChecks);
    CPPUNIT_TEST(testHostRecord);
    CPPUNIT_TEST(testHostRecordRefusals);
    CPPUNIT_TEST(testViewOfARestrictedFilter);
    CPPUNIT_TEST(testCopiesAreIndependent);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        DataFixture::setUp();
        m_p = openData3D("P", m_mock);
        m_filter = Filter::of(m_p->createFilter());
    }

    void testNewFilterLeavesEveryPositionFree()
    {
        CPPUNIT_ASSERT_EQUAL(3, m_filter->getDimension());
        for (int i = 0; i < 3; ++i)
            CPPUNIT_ASSERT(!m_filter->isFixed(i) && !m_filter->getDomain(i));
        DUVE::Filter record;
        CPPUNIT_ASSERT_EQUAL(3, m_filter->createDuveFilter(mainView(m_p).getDomainSets(), record));
        CPPUNIT_ASSERT(std::vector<int>(3, FreeElementNr) == record.elements);
        CPPUNIT_ASSERT(std::vector<std::string>(3, "") == record.domains);
    }

    void testIndexChecks()
    {
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"4 Filter: The index is negative."},
                             codesAndTexts(internalMessages([&] { m_filter->isFixed(-1); })));
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"4 Filter: The index is too high."},
                             codesAndTexts(internalMessages([&] { m_filter->isFixed(3); })));
    }

    // Fixed positions send their element and no name; free ones the free
    // mark and the restricting set's name, but none for a position
    // restricted to its own domain set.
    void testHostRecord()
    {
        initSubSub2D();
        duzo4rar::BaseSet* u1 = getBaseSet("U1");
        duzo4rar::BaseSet* t0 = getBaseSet("T0");
        FilterTestAccess::restrictTo(*m_filter, 0, t0);
        FilterTestAccess::restrictTo(*m_filter, 1, u1);
        FilterTestAccess::fix(*m_filter, 2, 4);
        CPPUNIT_ASSERT(m_filter->isFixed(2) && !m_filter->isFixed(1));
        CPPUNIT_ASSERT(m_filter->getDomain(0) == t0);
        DUVE::Filter record;
        CPPUNIT_ASSERT_EQUAL(2, m_filter->createDuveFilter(mainView(m_p).getDomainSets(), record));
        CPPUNIT_ASSERT(std::vector<int>({FreeElementNr, FreeElementNr, 4}) == record.elements);
        CPPUNIT_ASSERT(std::vector<std::string>({"", "U1", ""}) == record.domains);

        for (int i = 0; i < 3; ++i)
            FilterTestAccess::fix(*m_filter, i, i + 1);
        CPPUNIT_ASSERT_EQUAL(0, m_filter->createDuveFilter(mainView(m_p).getDomainSets(), record));
        CPPUNIT_ASSERT(std::vector<int>({1, 2, 3}) == record.elements);
    }

    void testHostRecordRefusals()
    {
        DUVE::Filter record;
        std::vector<Common::SmartPtr<duzo4rar::BaseSet> > domains = mainView(m_p).getDomainSets();
        domains.pop_back();
        CPPUNIT_ASSERT_EQUAL(
            std::vector<std::string>{"4 Filter: This filter dimension does not match the number of index domains."},
            codesAndTexts(internalMessages([&] { m_filter->createDuveFilter(domains, record); })));
        domains.push_back(domains.front());
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>{"4 Filter: Root sets mismatch."},
                             codesAndTexts(internalMessages([&] { m_filter->createDuveFilter(domains, record); })));
    }

    // A view covers the free positions, over the restricting subset where
    // the filter gives one; the host cuts its view the same way.
    void testViewOfARestrictedFilter()
    {
        initSubSub2D();
        duzo4rar::BaseSet* u1 = getBaseSet("U1");
        FilterTestAccess::restrictTo(*m_filter, 1, u1);
        FilterTestAccess::fix(*m_filter, 0, 5);
        varnu::IDataView* view = m_p->openView(m_filter);
        CPPUNIT_ASSERT(view);
        CPPUNIT_ASSERT_EQUAL(2, view->getDimension());
        CPPUNIT_ASSERT(view->getIndexDomain(0) == u1);
        CPPUNIT_ASSERT_EQUAL(std::string("T2"), std::string(view->getIndexDomain(1)->getName()));
        // U1 holds 12 and 18, which no tuple of P has at position 1.
        CPPUNIT_ASSERT_EQUAL(0, view->getCardinality());
        m_filter->close();
        // The view's own copy keeps U1.
        CPPUNIT_ASSERT(view->getIndexDomain(0) == u1);
        view->close();
        m_filter = nullptr;
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::filterCount(*m_Session));
    }

    // A copy has its own tuple and references: changing it leaves the
    // original alone, and closing the original leaves it working.
    void testCopiesAreIndependent()
    {
        initSubSub2D();
        duzo4rar::BaseSet* u1 = getBaseSet("U1");
        const int references = u1->getUserRefCount();
        FilterTestAccess::restrictTo(*m_filter, 1, u1);
        Filter* copy = new Filter(*m_filter);
        CPPUNIT_ASSERT_EQUAL(references + 2, u1->getUserRefCount());
        FilterTestAccess::fix(*copy, 0, 2);
        CPPUNIT_ASSERT(copy->isFixed(0) && !m_filter->isFixed(0));
        m_filter->close();
        m_filter = nullptr;
        CPPUNIT_ASSERT_EQUAL(references + 1, u1->getUserRefCount());
        DUVE::Filter record;
        CPPUNIT_ASSERT_EQUAL(2, copy->createDuveFilter(mainView(m_p).getDomainSets(), record));
        CPPUNIT_ASSERT(std::vector<std::string>({"", "U1", ""}) == record.domains);
        const size_t tuples = SessionTestAccess::tupleCount(*m_Session);
        copy->close();
        CPPUNIT_ASSERT_EQUAL(references, u1->getUserRefCount());
        CPPUNIT_ASSERT_EQUAL(tuples - 1, SessionTestAccess::tupleCount(*m_Session));
        CPPUNIT_ASSERT_EQUAL(size_t(0), SessionTestAccess::filterCount(*m_Session));
    }

private:
    RecordingData<3>* m_mock = nullptr;
    MultiDimAdmin* m_p = nullptr;
    Filter* m_filter = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(FilterTest);
