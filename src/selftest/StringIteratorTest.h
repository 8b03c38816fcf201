#ifndef DUZO4RAR_STRINGITERATORTEST_H
#define DUZO4RAR_STRINGITERATORTEST_H

#include "testhost/MockIterator.h"
#include "testhost/UnitBaseTest.h"

#include "Common/SmartPtr.h"

namespace duzo4rar {

class StringIterator;

// The self-test fixture of the value iterator over string values
// (StringIterator): the value at a position as a string and a C string,
// lowerBound with a tuple and with a varnu::Tuple of labels, and the refusals
// (a value element, a double read, a read before the first step). The twin
// of ElementIteratorTest and IntIteratorTest (ValueIteratorScenarios.h).
//
// The base fixture's set-up and (throwing) error mode, testAsError the
// collecting call-back; the gate stays open and the iterator mocks answer on
// the test's thread, so nothing waits. Life and threads as UnitBaseTest.
class StringIteratorTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(StringIteratorTest);
    VARNU_SELFTEST(testCreateElement);
    VARNU_SELFTEST(testGetValue);
    VARNU_SELFTEST(testGetValueError);
    VARNU_SELFTEST(testAs);
    VARNU_SELFTEST(testAsError);
    CPPUNIT_TEST_SUITE_END();

public:
    // The base fixture's tear-down (the session closed), then the mock
    // iterator released: it outlives the session's close. The destructor
    // releases it too, before the base part goes (member order).
    void tearDown() override;

    // initDomainSets3D, then the string identifier "P" over "T0" x "T1"
    // (getMockStringData2D, writable) and an iterator of 100 tuples ahead on
    // it; null when that is no StringIterator. m_MockIterator holds its host
    // side.
    StringIterator* setUp2D();
    // The same over the read-only twin "roP"; after setUp2D.
    StringIterator* ReadOnlyDataIter();

    // A string iterator makes no value element.
    void testCreateElement();
    void testGetValue();
    // A string iterator refuses a double read.
    void testGetValueError();
    void testAs();
    // A read before the first step: one message, and the call returns.
    void testAsError();

    // The host side of the iterator the last set-up method made.
    Common::SmartPtr<MockBaseIterator> m_MockIterator;
};

} // namespace duzo4rar

#endif
