#ifndef DUZO4RAR_TUPLETEST_H
#define DUZO4RAR_TUPLETEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

class Element;
class Tuple;

// The self-test fixture of tuples and elements as the application sees
// them: a varnu::ITuple of one element per domain set, and the
// varnu::IElement operations that set and read an element by label, integer,
// ordinal and element number, print, copy and clone it, and report misuse;
// then the error modes: one error each under the closing call-back, errors
// counted by a collecting call-back, a failing session-wide flush set off
// inside an element operation, and a failed label delivery.
//
// The world is the base fixture's (sparse sets over "S0" to "S2", the
// integer subset "SubInt"); the error set-ups below add what their tests
// need. Set-up, tear-down, life and threads are the base fixture's; the label
// answers of setUpInternalException come from mock threads after 200 ms,
// far inside the session's 10 s.
class TupleTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(TupleTest);
    VARNU_SELFTEST(testCreateTuple);
    VARNU_SELFTEST(testLabels);
    VARNU_SELFTEST(testStream);
    VARNU_SELFTEST(testOrdinals);
    VARNU_SELFTEST(testConverting);
    VARNU_SELFTEST(testPrintLabel);
    VARNU_SELFTEST(testAddLabel);
    VARNU_SELFTEST(testAddIntLabel);
    VARNU_SELFTEST(testIntegers);
    VARNU_SELFTEST(testClone);
    VARNU_SELFTEST(testOrdErrorSC);
    VARNU_SELFTEST(testGetIntLabelErrorSC);
    VARNU_SELFTEST(testSetIntLabelErrorSC);
    VARNU_SELFTEST(testnocheck_setIntLabelErrorSc);
    VARNU_SELFTEST(testsetLabelErrorSc);
    VARNU_SELFTEST(testaddLabelErrorSc);
    VARNU_SELFTEST(testIntElemGetLabelErrorSC);
    VARNU_SELFTEST(testIntElemSetLabelErrorSC);
    VARNU_SELFTEST(testIncorrectDimension);
    VARNU_SELFTEST(testIncorrectconstDimension);
    VARNU_SELFTEST(testSilentElementErrors);
    VARNU_SELFTEST(testSilentRootElementErrors);
    VARNU_SELFTEST(testSilentIntElementErrors);
    VARNU_SELFTEST(testSilentTupleErrors);
    VARNU_SELFTEST(testCloseFlushAllError_setLabel);
    VARNU_SELFTEST(testCloseFlushAllError_setIntLabel);
    VARNU_SELFTEST(testCloseFlushAllError_setOrd);
    VARNU_SELFTEST(testCloseFlushAllError_setIntOrd);
    VARNU_SELFTEST(testCloseFlushAllError_setRootOrd);
    VARNU_SELFTEST(testCloseFlushAllError_getOrd);
    VARNU_SELFTEST(testCloseFlushAllError_getIntOrd);
    VARNU_SELFTEST(testCloseFlushAllError_getRootOrd);
    VARNU_SELFTEST(testCloseFlushAllError_check_setLabel);
    VARNU_SELFTEST(testCloseFlushAllError_check_setIntLabel);
    VARNU_SELFTEST(testCloseFlushAllError_check_setOrd);
    VARNU_SELFTEST(testCloseFlushAllError_check_setIntOrd);
    VARNU_SELFTEST(testCloseFlushAllError_check_setRootOrd);
    VARNU_SELFTEST(testCloseFlushAllError_addLabel);
    VARNU_SELFTEST(testCloseFlushAllError_addIntLabel);
    VARNU_SELFTEST(testCloseFlushAllError_addRootLabel);
    VARNU_SELFTEST(testInternalException_getLabel);
    VARNU_SELFTEST(testInternalException_setOrdinal);
    VARNU_SELFTEST(testInternalException_checkSetOrdinal);
    VARNU_SELFTEST(testTupleAssign);
    VARNU_SELFTEST(testAssignElementNotExist);
    VARNU_SELFTEST(testReadUninitializedElement);
    CPPUNIT_TEST_SUITE_END();

public:
    // --- set-ups (each but setUp3D and setUpInternalException logs its name)
    // initSparse3D and a tuple over "T0", "T1", "T2" (registered with the
    // session). The world of the tests of correct use.
    Tuple* setUp3D();
    // The closing call-back, initSparse1D(false, false) and "SubInt".
    void setUpErrorSessionCloseTest();
    // The closing call-back, a pending delete in the space of the returned
    // element's set, and a pending insert whose flush fails
    // (faec_insertSetErrorSet): the element's next operation that flushes
    // fails once. The element is registered with the session (not freed by
    // the test). Label: an element of "T0", "two" removed from "S0"; root:
    // an element of "S0", "eight" removed from "T0"; integer: an element of
    // "SubInt", 10 removed from "SecondSubInt" (7, 10, 19).
    Element* setUpLabelFlushAllError();
    Element* setUpRootFlushAllError();
    Element* setUpIntFlushAllError();
    // The element-space mock "S0" ("zero" to "twenty", chunks of 4 after
    // 200 ms) answering with the default error, its root set, and the
    // collecting call-back.
    void setUpInternalException();

    // --- correct use --------------------------------------------------------------
    void testCreateTuple();
    void testLabels();
    void testStream();
    void testOrdinals();
    void testConverting();
    void testPrintLabel();
    void testAddLabel();
    void testAddIntLabel();
    void testIntegers();
    void testClone();

    // --- one error each under the closing call-back: exactly one message ---------
    void testOrdErrorSC();
    void testGetIntLabelErrorSC();
    void testSetIntLabelErrorSC();
    void testnocheck_setIntLabelErrorSc();
    void testsetLabelErrorSc();
    void testaddLabelErrorSc();
    void testIntElemGetLabelErrorSC();
    void testIntElemSetLabelErrorSC();
    void testIncorrectDimension();
    void testIncorrectconstDimension();

    // --- errors counted by a collecting call-back ---------------------------------
    void testSilentElementErrors();
    void testSilentRootElementErrors();
    void testSilentIntElementErrors();
    void testSilentTupleErrors();

    // --- a failing session-wide flush inside an element operation: one
    // message, the neutral result -----------------------------------------------
    void testCloseFlushAllError_setLabel();
    void testCloseFlushAllError_setIntLabel();
    void testCloseFlushAllError_setOrd();
    void testCloseFlushAllError_setIntOrd();
    void testCloseFlushAllError_setRootOrd();
    void testCloseFlushAllError_getOrd();
    void testCloseFlushAllError_getIntOrd();
    void testCloseFlushAllError_getRootOrd();
    void testCloseFlushAllError_check_setLabel();
    void testCloseFlushAllError_check_setIntLabel();
    void testCloseFlushAllError_check_setOrd();
    void testCloseFlushAllError_check_setIntOrd();
    void testCloseFlushAllError_check_setRootOrd();
    void testCloseFlushAllError_addLabel();
    void testCloseFlushAllError_addIntLabel();
    void testCloseFlushAllError_addRootLabel();

    // --- a failed label delivery: one message, the neutral result -----------------
    void testInternalException_getLabel();
    void testInternalException_setOrdinal();
    void testInternalException_checkSetOrdinal();

    // --- assignment and unset elements --------------------------------------------
    void testTupleAssign();
    void testAssignElementNotExist();
    void testReadUninitializedElement();

    // Elements whose root-set element was removed read as the empty text.
    // Built, and run by no registry.
    void testRemovedElement();
};

} // namespace duzo4rar

#endif
