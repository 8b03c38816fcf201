#ifndef DUZO4RAR_ELEMENTSPACETEST_H
#define DUZO4RAR_ELEMENTSPACETEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

class ElementSpace;

// The self-test fixture of the client's element spaces: the label table a
// label space loads from the host and its lookups (by label ignoring case,
// by number, by ordinal, with holes), temporary numbers of new labels and
// their realisation by the session-wide flush, a space's set list, flushing
// one space's set inserts against the session-wide flush, the integer space,
// and loading the table when the host answers slowly, with an error, or
// after the wait for it has timed out.
//
// Most tests build their own element-space mock (one row of the fixture's
// table of worlds) and no standard world; testFlushSets builds the sparse
// three-dimensional world, testIntegerElementSpace no mock at all.
//
// Set-up, tear-down, life and threads are the base fixture's. The
// element-space mocks answer from threads behind gates of their own;
// testFlushSets closes the fixture gate twice and reopens it from a delay
// thread, both guarded so that a failing test leaves the gate open.
class ElementSpaceTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(ElementSpaceTest);
    VARNU_SELFTEST(testGetLabel);
    VARNU_SELFTEST(testGetElement);
    VARNU_SELFTEST(testHoles);
    VARNU_SELFTEST(testErrorThrow);
    VARNU_SELFTEST(testErrorClose);
    VARNU_SELFTEST(testErrorIgnore);
    VARNU_SELFTEST(testRenumber);
    VARNU_SELFTEST(testSets);
    VARNU_SELFTEST(testRealizeLabels);
    VARNU_SELFTEST(testFlushSets);
    VARNU_SELFTEST(testIntegerElementSpace);
    VARNU_SELFTEST(testSlowGetLabels);
    VARNU_SELFTEST(testSlowGetLabels_Throw);
    VARNU_SELFTEST(testSlowGetLabels_Ignore);
    VARNU_SELFTEST(testSlowGetLabels_Close);
    VARNU_SELFTEST(testSlowGetLabel_TimeOut);
    VARNU_SELFTEST(testRequestNrGetLabels);
    CPPUNIT_TEST_SUITE_END();

public:
    // The session's element space of the root set name
    // (Session::getCreateElementSpace). An InternalException fails the test
    // with "This is not what this test is about" (and the result is null).
    // Owned by the session.
    ElementSpace* getElementSpace(const char* name);

    // Lookups of "en": a label by number (the empty text beyond the table);
    // a number by label ignoring case, and new labels that take temporary
    // numbers; ordinals and validity with holes.
    void testGetLabel();
    void testGetElement();
    void testHoles();

    // A failed label load of "S0" under each error mode: the waiting lookup
    // raises the host's error as one message "S0: muhahahahahaha".
    void testErrorThrow();
    void testErrorClose();
    void testErrorIgnore();

    // Two new labels: both numbers temporary (negative), and different.
    void testRenumber();
    // The set list stores and compares set pointers without using them.
    void testSets();
    // A temporary number becomes the host's after the session-wide flush.
    void testRealizeLabels();
    // Flushing one space's set inserts, where it has none, sends nothing and
    // leaves every temporary number alone; the session-wide flush sends the
    // one pending insert and replaces them all.
    void testFlushSets();
    // The integer space accepts 2 and 999, refuses 1, 0 and -999.
    void testIntegerElementSpace();

    // A slow label table within the session time-out: the lookup waits.
    void testSlowGetLabels();
    // A slow failed label table under each error mode.
    void testSlowGetLabels_Throw();
    void testSlowGetLabels_Ignore();
    void testSlowGetLabels_Close();
    // A wait shorter than the mock's delay times out with code 7.
    void testSlowGetLabel_TimeOut();
    // The answers to a timed-out request are ignored once a new one is made.
    void testRequestNrGetLabels();
};

} // namespace duzo4rar

#endif
