#ifndef DUZO4RAR_BASESETTEST_H
#define DUZO4RAR_BASESETTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

// The self-test fixture of what every kind of set shares through BaseSet:
// buffered adds and removals and the set flushes they cause (counted per set
// by the test host), membership of an element object, the internal and user
// reference counts a set owes to its subsets, a multi-dimensional identifier
// and a tuple, element compatibility of sets and set iterators, and the error
// roads of getCardinality, of a removal from a read-only set and of the
// flushes a close or a cardinality request sets off, under the three error
// policies.
//
// The families of a test under three policies are one line each over a
// scenario of BaseSetTest.cpp. Every test builds its own world on a fresh
// session (the base fixture's setUp); what it does not close the session
// deletes at tearDown. Set-up, tear-down, the running-test-name hook,
// threads and life are the base fixture's.
class BaseSetTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(BaseSetTest);
    VARNU_SELFTEST(testAdd);
    VARNU_SELFTEST(testDelete);
    VARNU_SELFTEST(testFlush);
    VARNU_SELFTEST(testFind);
    VARNU_SELFTEST(testRefCount);
    VARNU_SELFTEST(testCompatibleElement);
    VARNU_SELFTEST(testCloseErrorCard);
    VARNU_SELFTEST(testThrowErrorCard);
    VARNU_SELFTEST(testIgnoreErrorCard);
    VARNU_SELFTEST(testCloseErrorDeleteElement);
    VARNU_SELFTEST(testThrowErrorDeleteElement);
    VARNU_SELFTEST(testIgnoreErrorDeleteElement);
    VARNU_SELFTEST(testCloseFlushAllError_close);
    VARNU_SELFTEST(testCloseFlushAllError_getCardinality);
    CPPUNIT_TEST_SUITE_END();

public:
    // A new label along a chain of subsets: only the lowest subset that
    // received it sends an insert flush.
    void testAdd();
    // Removals by element object, flushed while the test host holds its
    // answers back for 100 ms; a subset without the element sends nothing.
    void testDelete();
    // The flush counts of adds and removals on "U0" and its parent "T0".
    void testFlush();
    // contains() of an element object whose number is set directly.
    void testFind();
    // The internal and user reference counts of "T0" while two subsets, an
    // identifier and a tuple depend on it.
    void testRefCount();
    // elementCompatible of sets and set iterators.
    void testCompatibleElement();

    // A host error on getCardinality of "S0".
    void testCloseErrorCard();
    void testThrowErrorCard();
    void testIgnoreErrorCard();
    // A removal from the read-only "S0", refused before anything is sent.
    void testCloseErrorDeleteElement();
    void testThrowErrorDeleteElement();
    void testIgnoreErrorDeleteElement();

    // The failing insert flush of "subG" set off by closing "T0", and by
    // getCardinality of "T0" with a delete pending.
    void testCloseFlushAllError_close();
    void testCloseFlushAllError_getCardinality();
};

} // namespace duzo4rar

#endif
