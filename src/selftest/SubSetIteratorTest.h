#ifndef DUZO4RAR_SUBSETITERATORTEST_H
#define DUZO4RAR_SUBSETITERATORTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

class IntegerSubSetIterator;
class LabelSubSetIterator;

// The self-test fixture of the subset iterators (LabelSubSetIterator,
// IntegerSubSetIterator): the current element, next, the searches
// lowerBound and lowerBoundLabel, the end, read-only sets, and an iterator
// made after the host added an element.
//
// The base fixture's set-up, tear-down and (throwing) error mode; the gate
// stays open. Life and threads as UnitBaseTest.
class SubSetIteratorTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(SubSetIteratorTest);
    VARNU_SELFTEST(testElement);
    VARNU_SELFTEST(testNext);
    VARNU_SELFTEST(testSearch);
    VARNU_SELFTEST(testIteratorAfterInsertInSet);
    VARNU_SELFTEST(testReadOnly);
    VARNU_SELFTEST(testAfterLast);
    VARNU_SELFTEST(testIntegerSearch);
    CPPUNIT_TEST_SUITE_END();

public:
    // initSparse1D(false, false); "T0" opened into openedSet; its iterator.
    LabelSubSetIterator* createIterator();
    // The read-only "SubInt" (initInt1D) opened into openedSet; its iterator.
    IntegerSubSetIterator* createIntegerIterator();

    void testElement();
    // As many steps as the set's cardinality, then after reset from the
    // start again.
    void testNext();
    void testSearch();
    // The iterator delivers the host's contents as they are when it is made.
    void testIteratorAfterInsertInSet();
    void testReadOnly();
    void testAfterLast();
    void testIntegerSearch();

    // The set the last create method opened; left to the session.
    varnu::ISetData* openedSet = nullptr;
};

} // namespace duzo4rar

#endif
