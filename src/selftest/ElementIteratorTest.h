#ifndef DUZO4RAR_ELEMENTITERATORTEST_H
#define DUZO4RAR_ELEMENTITERATORTEST_H

#include "testhost/MockIterator.h"
#include "testhost/UnitBaseTest.h"

#include "Common/SmartPtr.h"

namespace duzo4rar {

class ElementIterator;

// The self-test fixture of the value iterator over element values
// (ElementIterator): the value at a position as an element, as a label and
// through its ordinal in the range set; value elements of the iterator;
// lowerBound with a tuple and with a varnu::Tuple of labels. The twin of
// IntIteratorTest and StringIteratorTest (ValueIteratorScenarios.h).
//
// The base fixture's set-up and (throwing) error mode; the gate stays open
// and the iterator mocks answer on the test's thread, so nothing waits. Life
// and threads as UnitBaseTest.
class ElementIteratorTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(ElementIteratorTest);
    VARNU_SELFTEST(testCreateElement);
    VARNU_SELFTEST(testGetValue);
    VARNU_SELFTEST(testAs);
    CPPUNIT_TEST_SUITE_END();

public:
    // The base fixture's tear-down (the session closed), then the mock
    // iterator released: it outlives the session's close. The destructor
    // releases it too, before the base part goes (member order).
    void tearDown() override;

    // initDomainSets3D, then the element identifier "P" over "T0" x "T1"
    // with range "T2" (getMockElementData2D, writable) and an iterator of 100
    // tuples ahead on it; null when that is no ElementIterator.
    // m_MockIterator holds its host side.
    ElementIterator* setUp2D();
    // The same over the read-only twin "roP"; after setUp2D.
    ElementIterator* ReadOnlyDataIter();

    // Value elements of both iterators are made and closed.
    void testCreateElement();
    void testGetValue();
    void testAs();

    // The host side of the iterator the last set-up method made.
    Common::SmartPtr<MockBaseIterator> m_MockIterator;
};

} // namespace duzo4rar

#endif
