#ifndef DUZO4RAR_INTITERATORTEST_H
#define DUZO4RAR_INTITERATORTEST_H

#include "testhost/MockIterator.h"
#include "testhost/UnitBaseTest.h"

#include "Common/SmartPtr.h"

namespace duzo4rar {

class IntIterator;

// The self-test fixture of the value iterator over integer values
// (IntIterator): the value at a position, lowerBound with a tuple and with a
// varnu::Tuple of labels, and the refused string and element reads (the
// cast error, raised as varnu::InvalidUseException). The twin of
// ElementIteratorTest and StringIteratorTest (ValueIteratorScenarios.h).
//
// The base fixture's set-up and (throwing) error mode; the gate stays open
// and the iterator mocks answer on the test's thread, so nothing waits. Life
// and threads as UnitBaseTest.
class IntIteratorTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(IntIteratorTest);
    VARNU_SELFTEST(testGetValue);
    VARNU_SELFTEST(testAs);
    CPPUNIT_TEST_SUITE_END();

public:
    // The base fixture's tear-down (the session closed), then the mock
    // iterator released: it outlives the session's close. The destructor
    // releases it too, before the base part goes (member order).
    void tearDown() override;

    // initDomainSets3D, then the integer identifier "P" over "T0" x "T1"
    // (getMockIntData2D, writable) and an iterator of 100 tuples ahead on it;
    // null when that is no IntIterator. m_MockIterator holds its host side.
    IntIterator* setUp2D();
    // The same over the read-only twin "roP"; after setUp2D.
    IntIterator* ReadOnlyDataIter();

    void testGetValue();
    void testAs();

    // The host side of the iterator the last set-up method made.
    Common::SmartPtr<MockBaseIterator> m_MockIterator;
};

} // namespace duzo4rar

#endif
