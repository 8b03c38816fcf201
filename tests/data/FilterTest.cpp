// Filters over a multi-dimensional identifier: a new filter, its index
// checks, the host's record it fills (free, fixed and restricted
// positions), the views opened with it, copies and the references a filter
// holds.
#include "DataTestSupport.h"

#include "data/Filter.h"
#include "sets/BaseSet.h"

#include <functional>
#include <sstream>

using DataTest::RecordingData;
using duzo4rar::Filter;
using duzo4rar::FilterTestAccess;
using duzo4rar::FreeElementNr;
using duzo4rar::MultiDimAdmin;
using duzo4rar::SessionTestAccess;
using ErrorTest::codesAndTexts;
using ErrorTest::internalMessages;
using DataTest::Texts;

class FilterTest : public DataTest::DataFixture {
    CPPUNIT_TEST_SUITE(FilterTest);
    CPPUNIT_TEST(testNewFilterLeavesEveryPositionFree);
    CPPUNIT_TEST(testIndexChecks);
    CPPUNIT_TEST(testHostRecord);
    CPPUNIT_TEST(testHostRecordRefusals);
    CPPUNIT_TEST(testViewOfARestrictedFilter);
    CPPUNIT_TEST(testCopiesAreIndependent);
    CPPUNIT_TEST(testPrintAndHostRecord);
    CPPUNIT_TEST(testFailedRestrictsLeaveTheFilterAlone);
    CPPUNIT_TEST(testFailedRestrictUnderAThrowingCallBackHoldsNoSet);
    CPPUNIT_TEST(testClearBuffersLeavesFiltersAlone);
    CPPUNIT_TEST(testFilterOnNewAndDeletedLabels);
    CPPUNIT_TEST(testPrintOfPositionsWhoseElementIsGone);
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

    // What print shows and what the host receives, after restricts through
    // the public operations.
    void testPrintAndHostRecord()
    {
        initSubSub2D();
        varnu::ISetData* u0 = m_Session->openSet("U0");
        varnu::ISetData* t2 = m_Session->openSet("T2");
        varnu::IElement* dos = m_Session->openSet("T1")->createElement();
        dos->setLabel("dos");
        const int F = FreeElementNr;
        const struct {
            const char* what;
            std::function<void(varnu::IFilter&)> restrict;
            const char* printed;
            std::vector<int> elements;
            std::vector<std::string> domains;
            int free;
        } cases[] = {
            {"new", [](varnu::IFilter&) {}, "Filter<*,*,*>", {F, F, F}, {"", "", ""}, 3},
            {"subset, element, free",
             [&](varnu::IFilter& f) {
                 f.restrict(0, u0);
                 f.restrict(1, dos);
             },
             "Filter<U0,@'dos',*>", {F, 2, F}, {"U0", "", ""}, 2},
            {"the domain set itself", [&](varnu::IFilter& f) { f.restrict(2, t2); }, "Filter<*,*,*>", {F, F, F},
             {"", "", ""}, 3},
            {"fixed, then restricted",
             [&](varnu::IFilter& f) {
                 f.restrict(0, "one");
                 f.restrict(0, u0);
             },
             "Filter<U0,*,*>", {F, F, F}, {"U0", "", ""}, 3},
            {"every position fixed",
             [&](varnu::IFilter& f) {
                 f.restrict(0, u0);
                 f.restrict(0, "one");
                 f.restrict(1, "dos");
                 f.restrict(2, "tre");
             },
             "Filter<@'one',@'dos',@'tre'>", {1, 2, 3}, {"", "", ""}, 0},
        };
        const int u0References = dynamic_cast<duzo4rar::BaseSet*>(u0)->getUserRefCount();
        for (const auto& c : cases) {
            varnu::IFilter* filter = m_p->createFilter();
            c.restrict(*filter);
            std::ostringstream printed;
            filter->print(printed);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(c.printed), printed.str());
            DUVE::Filter record;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(
                c.what, c.free, Filter::of(filter)->createDuveFilter(mainView(m_p).getDomainSets(), record));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.elements, record.elements);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.domains, record.domains);
            filter->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, u0References,
                                         dynamic_cast<duzo4rar::BaseSet*>(u0)->getUserRefCount());
        }
        dos->close();
    }

    // Each refused restrict reports its message and changes nothing: not
    // the position, not the set references.
    void testFailedRestrictsLeaveTheFilterAlone()
    {
        userIgnoreError();
        initSubSub2D();
        varnu::ISetData* u0 = m_Session->openSet("U0");
        varnu::ISetData* u1 = m_Session->openSet("U1");
        varnu::ISetData* s1 = m_Session->openSet("S1");
        varnu::IElement* unset = s1->createElement();
        m_filter->restrict(0, u0);
        m_filter->restrict(1, "dos");
        const struct {
            const char* what;
            std::function<void(varnu::IFilter&)> restrict;
            Texts messages;
        } cases[] = {
            {"negative index", [&](varnu::IFilter& f) { f.restrict(-1, "one"); }, {"4 Filter: The index is negative."}},
            {"index too high", [&](varnu::IFilter& f) { f.restrict(3, u0); }, {"4 Filter: The index is too high."}},
            {"set of another root set", [&](varnu::IFilter& f) { f.restrict(0, u1); },
             {"4 Filter: filter level 0 ('T0') is not compatible with specified set 'U1'"}},
            {"the domain set's parent", [&](varnu::IFilter& f) { f.restrict(1, s1); },
             {"4 Filter: specified set 'S1' is not a subset of domain - filter level 1 ('T1')"}},
            {"unassigned element", [&](varnu::IFilter& f) { f.restrict(1, unset); },
             {"4 Filter: Element is not assigned."}},
            {"label outside the domain", [&](varnu::IFilter& f) { f.restrict(0, "zzz"); },
             {"4 Filter: label 'zzz' is not part of domain set 'T0' on level 0."}},
            {"integer on a label domain", [&](varnu::IFilter& f) { f.restrict(0, 4); },
             {"4 T0: Label type is not integer.", "4 Filter: label '4' is not part of domain set 'T0' on level 0."}},
            {"null set", [&](varnu::IFilter& f) { f.restrict(0, static_cast<const varnu::ISetData*>(nullptr)); },
             {"4 Filter: The set is null or not made by this library."}},
            {"null element", [&](varnu::IFilter& f) { f.restrict(0, static_cast<const varnu::IElement*>(nullptr)); },
             {"4 Filter: The element is null or not made by this library."}},
            {"null label", [&](varnu::IFilter& f) { f.restrict(0, static_cast<const char*>(nullptr)); },
             {"4 Filter: The label is a null pointer."}},
        };
        const int references = dynamic_cast<duzo4rar::BaseSet*>(u0)->getUserRefCount();
        for (const auto& c : cases) {
            c.restrict(*m_filter);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.messages, codesAndTexts(m_MockCB.m_messages));
            m_MockCB.m_messages.clear();
            std::ostringstream printed;
            m_filter->print(printed);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string("Filter<U0,@'dos',*>"), printed.str());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, references, dynamic_cast<duzo4rar::BaseSet*>(u0)->getUserRefCount());
        }
        unset->close();
    }

    // A refused restrict whose failure the call-back throws leaves no set
    // held: a set the application closes afterwards is gone at its close,
    // on each road of restrict.
    void testFailedRestrictUnderAThrowingCallBackHoldsNoSet()
    {
        initSubSub2D();
        varnu::ISetData* u0 = m_Session->openSet("U0");
        const struct {
            const char* what;
            std::function<void(varnu::IFilter&)> restrict;
        } cases[] = {
            {"set", [&](varnu::IFilter& f) { f.restrict(3, u0); }},
            {"label", [&](varnu::IFilter& f) { f.restrict(0, "zzz"); }},
            {"integer", [&](varnu::IFilter& f) { f.restrict(0, 4); }},
            {"element", [&](varnu::IFilter& f) { f.restrict(0, static_cast<const varnu::IElement*>(nullptr)); }},
        };
        for (const auto& c : cases) {
            varnu::ISetData* u1 = m_Session->openSet("U1");
            const size_t open = SessionTestAccess::dataCount(*m_Session);
            CPPUNIT_ASSERT_THROW_MESSAGE(c.what, c.restrict(*m_filter), varnu::Exception);
            u1->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, open - 1, SessionTestAccess::dataCount(*m_Session));
        }
    }

    // Discarding the buffered writes leaves filters alone, a view's own copy
    // too: free positions stay free and restricted, fixed ones keep their
    // element. Only a position fixed to a label the clear drops unsent
    // names no element any more, also once a label added after the clear
    // took its temporary number; a view of it is refused, naming the
    // position.
    void testClearBuffersLeavesFiltersAlone()
    {
        userIgnoreError();
        initSubSub2D();
        varnu::ISetData* u1 = m_Session->openSet("U1");
        varnu::ISetData* t2 = m_Session->openSet("T2");
        varnu::IFilter* kept = m_p->createFilter();
        kept->restrict(0, "two");
        kept->restrict(1, u1);
        varnu::IDataView* before = m_p->openView(kept);
        t2->add("nuevo");
        m_filter->restrict(1, "dos");
        m_filter->restrict(2, "nuevo");
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
        const auto print = [](varnu::IFilter* filter) {
            std::ostringstream printed;
            filter->print(printed);
            return printed.str();
        };
        DUVE::Filter held;
        Filter::of(kept)->createDuveFilter(mainView(m_p).getDomainSets(), held);

        m_Session->clearBuffers();
        // A label new to the host after the clear takes the temporary
        // numbers anew: the filter's dropped "nuevo" must not come to name
        // it once it is realised.
        t2->add("otro");
        CPPUNIT_ASSERT(t2->contains("otro"));

        CPPUNIT_ASSERT_EQUAL(std::string("Filter<@'two',U1,*>"), print(kept));
        DUVE::Filter after;
        CPPUNIT_ASSERT_EQUAL(2, Filter::of(kept)->createDuveFilter(mainView(m_p).getDomainSets(), after));
        CPPUNIT_ASSERT(held.elements == after.elements && held.domains == after.domains);
        varnu::IDataView* again = m_p->openView(kept);
        CPPUNIT_ASSERT(again);
        CPPUNIT_ASSERT(m_p->createIterator(kept, 4));
        CPPUNIT_ASSERT_EQUAL(2, again->getDimension());
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(!m_filter->isFixed(0) && m_filter->isFixed(1) && m_filter->isFixed(2));

        CPPUNIT_ASSERT(!m_p->openView(m_filter));
        CPPUNIT_ASSERT(!m_p->createIterator(m_filter, 4));
        const std::string refused =
            "4 Filter: Position 2 of the filter is fixed to no element (its label was deleted or dropped).";
        CPPUNIT_ASSERT_EQUAL(Texts(2, refused), codesAndTexts(m_MockCB.m_messages));
        again->close();
        before->close();
        kept->close();
    }

    // A position fixed to a label not yet sent reaches the host with the
    // number its realisation gave; one whose label was deleted since is
    // refused here, naming the position, and nothing reaches the host.
    void testFilterOnNewAndDeletedLabels()
    {
        userIgnoreError();
        varnu::ISetData* t0 = m_Session->openSet("T0");
        t0->add("nuevo");
        m_filter->restrict(0, "nuevo");
        CPPUNIT_ASSERT(m_filter->holdsTemporaryElement());
        varnu::IDataView* view = m_p->openView(m_filter);
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(view);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_mock->viewFilters.size());
        const int sent = m_mock->viewFilters[0][0];
        CPPUNIT_ASSERT_MESSAGE(std::to_string(sent), sent > 0 && sent != FreeElementNr);
        CPPUNIT_ASSERT(t0->contains("nuevo"));
        view->close();

        varnu::IFilter* deleted = m_p->createFilter();
        deleted->restrict(1, "tres");
        varnu::ISetData* s1 = m_Session->openSet("S1");
        s1->remove("tres");
        m_Session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(Texts(), codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT(!m_p->openView(deleted));
        CPPUNIT_ASSERT(!m_p->createIterator(deleted, 4));
        const std::string refused =
            "4 Filter: Position 1 of the filter is fixed to no element (its label was deleted or dropped).";
        CPPUNIT_ASSERT_EQUAL(Texts(2, refused), codesAndTexts(m_MockCB.m_messages));
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_mock->viewFilters.size());
        deleted->close();
    }

    // Positions fixed to a label dropped unsent (clearBuffers) and to one
    // deleted from its root set print as holding no element: the whole text
    // comes out, and nothing is reported (the default call-back would
    // throw).
    void testPrintOfPositionsWhoseElementIsGone()
    {
        varnu::ISetData* t2 = m_Session->openSet("T2");
        varnu::ISetData* s1 = m_Session->openSet("S1");
        t2->add("nuevo");
        m_filter->restrict(0, "two");
        m_filter->restrict(1, "tres");
        m_filter->restrict(2, "nuevo");
        m_Session->clearBuffers();
        s1->remove("tres");
        m_Session->updateData(0);
        std::ostringstream printed;
        m_filter->print(printed);
        CPPUNIT_ASSERT_EQUAL(std::string("Filter<@'two',@(no element),@(no element)>"), printed.str());
    }

private:
    RecordingData<3>* m_mock = nullptr;
    MultiDimAdmin* m_p = nullptr;
    Filter* m_filter = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(FilterTest);
