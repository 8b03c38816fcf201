#ifndef DUZO4RAR_INTEGERROOTSETITERATORTEST_H
#define DUZO4RAR_INTEGERROOTSETITERATORTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

class IntegerRootSetIterator;

// The self-test fixture of the iterator of "Integers": its first elements,
// next, the searches and their bounds, and the end after the last integer.
// "Integers" exists in every session, so there is no world to build.
//
// The base fixture's set-up, tear-down and (throwing) error mode. Life and
// threads as UnitBaseTest.
class IntegerRootSetIteratorTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(IntegerRootSetIteratorTest);
    VARNU_SELFTEST(testTuple);
    VARNU_SELFTEST(testNext);
    VARNU_SELFTEST(testSearch);
    VARNU_SELFTEST(testAfterLast);
    CPPUNIT_TEST_SUITE_END();

public:
    // "Integers" opened into openedSet; its iterator.
    IntegerRootSetIterator* createIterator();

    void testTuple();
    void testNext();
    // Searches up to the last element number; one past it leaves the
    // iterator without a position.
    void testSearch();
    void testAfterLast();

    // "Integers" as createIterator opened it; left to the session.
    varnu::ISetData* openedSet = nullptr;
};

} // namespace duzo4rar

#endif
