#ifndef DUZO4RAR_INTEGERROOTSETTEST_H
#define DUZO4RAR_INTEGERROOTSETTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

// The self-test fixture of "Integers" (IntegerRootSet) as the application
// sees it: it exists in every session, makes integer elements, iterates and
// searches by value, holds every integer of the valid range, numbers its
// ordinals by element number, refuses every write (code 9) and reads
// silently.
//
// The base fixture's set-up, tear-down and error mode; life and threads as
// UnitBaseTest.
class IntegerRootSetTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(IntegerRootSetTest);
    VARNU_SELFTEST(testConstruction);
    VARNU_SELFTEST(testCreateElement);
    VARNU_SELFTEST(testIterator);
    VARNU_SELFTEST(testFind);
    VARNU_SELFTEST(testErrorOnWrite);
    VARNU_SELFTEST(testUsedFunctions);
    CPPUNIT_TEST_SUITE_END();

public:
    void testConstruction();
    void testCreateElement();
    // Starts at the smallest integer, searches by value, and starts again
    // after reset.
    void testIterator();
    void testFind();
    // Under the collecting call-back: reads add no message, each write adds
    // one, "Integers: The integer root set is readonly.".
    void testErrorOnWrite();
    // Ordinal 1 is element number 2; element number 10 has ordinal 9.
    void testUsedFunctions();
};

} // namespace duzo4rar

#endif
