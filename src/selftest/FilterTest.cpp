#include "selftest/FilterTest.h"

#include "data/Filter.h"
#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/ElNr.h"
#include "sets/Element.h"
#include "sets/Tuple.h"
#include "testhost/DataTestAccess.h"
#include "testhost/MockData.h"
#include "testhost/MockSession.h"

#include "Common/SmartPtr.h"
#include "duveRec.h"

#include <log4cxx/logger.h>

#include <sstream>
#include <string>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.FilterTest"));

// --- the world of a test: "P" and its filter -------------------------------------

enum class World {
    // initSparse3D: "T0", "T1", "T2" below "S0", "S1", "S2".
    Sparse,
    // and "U0" below "T0", "U1" below "T1".
    SubSub,
    // initSparse3D and the integer subset "SubInt"; "P" runs over "T0",
    // "T1" and "SubInt".
    IntegerDomain,
};

struct Opened {
    varnu::IMultiDimData* data;
    Filter* filter;
};

// The world, the mock "P" (90 tuples, double values) registered with the
// fixture gate, "P" opened and a new filter of it.
Opened openFilter(UnitBaseTest& f, World world)
{
    f.initSparse3D();
    if (world == World::SubSub)
        f.initSubSub2D();
    if (world == World::IntegerDomain)
        f.initInt1D(false, "SubInt");
    MockData<3>* mock = f.getMockData3D("P", false);
    if (world == World::IntegerDomain) {
        const char* domains[] = {"T0", "T1", "SubInt"};
        const char* roots[] = {"S0", "S1", "Integers"};
        mock->setDomainNames(domains, roots);
    }
    f.m_MockSession->addData(mock, &f.m_RunState);
    Opened opened{f.m_Session->openMultiDim("P"), nullptr};
    CPPUNIT_ASSERT_MESSAGE("P", opened.data);
    opened.filter = Filter::of(opened.data->createFilter());
    CPPUNIT_ASSERT_MESSAGE("filter", opened.filter);
    return opened;
}

// The element of the filter tuple at a position.
Element& positionOf(const Filter& filter, int index)
{
    return *FilterTestAccess::tuple(filter)->internalGetElement(index);
}

varnu::ISetData* openSet(UnitBaseTest& f, const char* name)
{
    varnu::ISetData* set = f.m_Session->openSet(name);
    CPPUNIT_ASSERT_MESSAGE(name, set);
    return set;
}

// --- one restriction ---------------------------------------------------------------

// What a position is restricted by.
enum class By { Set, Element, Label, Integer };

struct RestrictRow {
    World world;
    int index;
    By by;
    // The set's name (By::Set, and By::Element: the set the element is
    // made of), or the label (By::Label, and By::Element: the label the
    // element takes).
    const char* set;
    const char* label;
    int integer;
    // The test's own failure text when a refusal is expected; null when the
    // restriction is accepted.
    const char* refusal;
};

const RestrictRow RestrictDomain = {World::SubSub, 0, By::Set, "U0", nullptr, 0, nullptr};
// "S0" has the root of "T0" but does not lie below it.
const RestrictRow RestrictDomainFailSubset = {World::SubSub, 0, By::Set, "S0", nullptr, 0,
                                              "expected an exception because set S0 is not a subset of domain-set T0"};
// "U1" belongs to another root.
const RestrictRow RestrictDomainFailElementSpace = {World::SubSub, 0, By::Set, "U1", nullptr, 0,
                                                    "expected an exception because set U1 is not compatibile with set T0"};
const RestrictRow RestrictElement = {World::SubSub, 0, By::Element, "U0", "twelve", 0, nullptr};
const RestrictRow RestrictLabel = {World::SubSub, 0, By::Label, nullptr, "twelve", 0, nullptr};
const RestrictRow RestrictLabelFail = {World::SubSub, 0, By::Label, nullptr, "onehundredandeighty", 0,
                                       "expected an exception because element label is not in the domain"};
const RestrictRow RestrictIntLabel = {World::IntegerDomain, 2, By::Integer, nullptr, nullptr, 12, nullptr};
const RestrictRow RestrictIntLabelFail = {World::IntegerDomain, 2, By::Integer, nullptr, nullptr, 180,
                                          "expected an exception because element label is not in the domain"};

// Restricts the row's position as the row says. Accepted: the position
// holds what it was restricted by. Refused (varnu::InvalidUseException
// only): the position is untouched, free and without restricting set. Then
// the filter, the element, the set and "P" are closed, in this order.
void restrictOne(UnitBaseTest& f, const RestrictRow& row)
{
    const Opened opened = openFilter(f, row.world);
    Filter* filter = opened.filter;
    varnu::ISetData* set = row.set ? openSet(f, row.set) : nullptr;
    varnu::IElement* element = nullptr;
    if (row.by == By::Element) {
        element = set->createElement();
        element->setLabel(row.label);
    }
    const auto restrict = [&] {
        switch (row.by) {
        case By::Set:
            filter->restrict(row.index, set);
            break;
        case By::Element:
            filter->restrict(row.index, element);
            break;
        case By::Label:
            filter->restrict(row.index, std::string(row.label).c_str());
            break;
        case By::Integer:
            filter->restrict(row.index, row.integer);
            break;
        }
    };
    const Element& position = positionOf(*filter, row.index);
    if (row.refusal) {
        kit::expectThrow<varnu::InvalidUseException>(restrict, row.refusal);
        VARNU_ASSERT_EQUAL(static_cast<BaseSet*>(nullptr), filter->getDomain(row.index));
        VARNU_ASSERT_EQUAL(static_cast<int>(FreeElementNr), position.getElementNr());
    } else {
        restrict();
        switch (row.by) {
        case By::Set:
            VARNU_ASSERT_EQUAL(set, filter->getDomain(row.index));
            break;
        case By::Element:
            VARNU_ASSERT_EQUAL(kit::elementOf(element).getElementNr(), position.getElementNr());
            break;
        case By::Label:
            VARNU_ASSERT_EQUAL(row.label, std::string(position.getLabel()));
            break;
        case By::Integer:
            VARNU_ASSERT_EQUAL(row.integer, position.getIntLabel());
            break;
        }
    }
    filter->close();
    if (element)
        element->close();
    if (set)
        set->close();
    opened.data->close();
}

// --- the printed form --------------------------------------------------------------------

// "U0" on position 0, "doce" fixed on position 1; then print gives
// "Filter<U0,@'doce',*>". With copy, a copy made by the copy constructor
// prints the same. Closes the copy, the filter, "U0" and "P".
void printed(UnitBaseTest& f, bool copy)
{
    const Opened opened = openFilter(f, World::SubSub);
    Filter* filter = opened.filter;
    varnu::ISetData* u0 = openSet(f, "U0");
    filter->restrict(0, u0);
    filter->restrict(1, "doce");
    VARNU_ASSERT_EQUAL(u0, filter->getDomain(0));
    std::ostringstream text;
    filter->print(text);
    VARNU_ASSERT_EQUAL("Filter<U0,@'doce',*>", text.str());
    if (copy) {
        Filter* duplicate = new Filter(*filter);
        std::ostringstream copied;
        duplicate->print(copied);
        VARNU_ASSERT_EQUAL(text.str(), copied.str());
        duplicate->close();
    }
    filter->close();
    u0->close();
    opened.data->close();
}

} // namespace

// --- a new filter ---------------------------------------------------------------------------

void FilterTest::testCreateFromMultiDim()
{
    LOG4CXX_TRACE(logger, "testCreateFromMultiDim");
    const Opened opened = openFilter(*this, World::Sparse);
    Filter* filter = opened.filter;
    for (int i = 0; i < 3; ++i)
        VARNU_ASSERT_EQUAL_MESSAGE(std::to_string(i), static_cast<varnu::ISetData*>(nullptr),
                                   static_cast<varnu::ISetData*>(filter->getDomain(i)));
    VARNU_CHECK(!filter->isFixed(0), "!filter->isFixed(0)");
    VARNU_CHECK(!filter->isFixed(1), "!filter->isFixed(1)");
    VARNU_CHECK(!filter->isFixed(2), "!filter->isFixed(2)");
    filter->close();
    opened.data->close();
}

void FilterTest::testElements()
{
    LOG4CXX_TRACE(logger, "testElements");
    const Opened opened = openFilter(*this, World::Sparse);
    Filter* filter = opened.filter;
    filter->restrict(0, "three");
    VARNU_ASSERT_EQUAL("three", std::string(positionOf(*filter, 0).getLabel()));
    varnu::IElement* e2 = const_cast<varnu::ISetData*>(opened.data->getIndexDomain(2))->createElement();
    kit::expectThrow<varnu::InvalidUseException>([&] { filter->restrict(2, e2); },
                                                 "expected an exception because  e2 is not initialized.");
    e2->setLabel("fem");
    filter->restrict(2, e2);
    filter->close();
    e2->close();
}

// --- one restriction ------------------------------------------------------------------------

void FilterTest::testRestrictDomain()
{
    LOG4CXX_TRACE(logger, "testRestrictDomain");
    restrictOne(*this, RestrictDomain);
}

void FilterTest::testRestrictDomainFailSubset()
{
    LOG4CXX_TRACE(logger, "testRestrictDomainFailSubset");
    restrictOne(*this, RestrictDomainFailSubset);
}

void FilterTest::testRestrictDomainFailElementSpace()
{
    LOG4CXX_TRACE(logger, "testRestrictDomainFailElementSpace");
    restrictOne(*this, RestrictDomainFailElementSpace);
}

void FilterTest::testRestrictElement()
{
    LOG4CXX_TRACE(logger, "testRestrictElement");
    restrictOne(*this, RestrictElement);
}

void FilterTest::testRestrictLabel()
{
    LOG4CXX_TRACE(logger, "testRestrictLabel");
    restrictOne(*this, RestrictLabel);
}

void FilterTest::testRestrictLabelFail()
{
    LOG4CXX_TRACE(logger, "testRestrictLabelFail");
    restrictOne(*this, RestrictLabelFail);
}

void FilterTest::testRestrictIntLabel()
{
    LOG4CXX_TRACE(logger, "testRestrictIntLabel");
    restrictOne(*this, RestrictIntLabel);
}

void FilterTest::testRestrictIntLabelFail()
{
    LOG4CXX_TRACE(logger, "testRestrictIntLabelFail");
    restrictOne(*this, RestrictIntLabelFail);
}

// --- the printed form, the copy and the host's record -----------------------------------------

void FilterTest::testToString()
{
    LOG4CXX_TRACE(logger, "testToString");
    printed(*this, false);
}

void FilterTest::testCopyCtor()
{
    LOG4CXX_TRACE(logger, "testCopyCtor");
    printed(*this, true);
}

void FilterTest::testCreateDuveFilter()
{
    LOG4CXX_TRACE(logger, "testCreateDuveFilter");
    const Opened opened = openFilter(*this, World::SubSub);
    Filter* filter = opened.filter;
    varnu::ISetData* u0 = openSet(*this, "U0");
    filter->restrict(0, u0);
    filter->restrict(1, "doce");
    {
        // Each holder keeps an internal reference of its set until the list
        // goes; the user references of the opens stay for the tear-down.
        std::vector<Common::SmartPtr<BaseSet> > domains;
        for (const char* name : {"T0", "T1", "T2"}) {
            BaseSet* set = dynamic_cast<BaseSet*>(openSet(*this, name));
            CPPUNIT_ASSERT_MESSAGE(name, set);
            domains.push_back(set);
        }
        DUVE::Filter record;
        int free = -1;
        kit::expectNoInternalException([&] { free = filter->createDuveFilter(domains, record); }, kit::NotAboutThis);
        VARNU_ASSERT_EQUAL(2, free);
        VARNU_ASSERT_EQUAL(3ul, static_cast<unsigned long>(record.domains.size()));
        VARNU_ASSERT_EQUAL(3ul, static_cast<unsigned long>(record.elements.size()));
        VARNU_ASSERT_EQUAL("U0", record.domains[0]);
        VARNU_ASSERT_EQUAL("", record.domains[1]);
        VARNU_ASSERT_EQUAL("", record.domains[2]);
        VARNU_ASSERT_EQUAL(static_cast<int>(FreeElementNr), record.elements[0]);
        VARNU_ASSERT_EQUAL(12, record.elements[1]);
        VARNU_ASSERT_EQUAL(static_cast<int>(FreeElementNr), record.elements[2]);
    }
    filter->close();
    u0->close();
    opened.data->close();
}

} // namespace duzo4rar
