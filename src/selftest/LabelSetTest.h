#ifndef DUZO4RAR_LABELSETTEST_H
#define DUZO4RAR_LABELSETTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

// The self-test fixture of label subsets (LabelSubSet) over a label root
// set, as the application sees them through varnu::ISession,
// varnu::ISetData, varnu::IElement and varnu::ISetIterator: what an opened
// subset reports, membership, labels added through a subset of a subset,
// emptying, pending inserts, whole label lists, buffered writes and their
// flushes, write permissions, the three error policies when an
// initialisation, a flush, an element space or a content request fails,
// request numbers of content requests, re-reads of a changed element space
// and the change report of updateData.
//
// Most tests are one line over a scenario the label root set fixture shares
// (selftest/LabelSetScenarios.h) with this fixture's row; the rest are this
// fixture's own. Every test builds its own world on a fresh session (the base
// fixture's setUp); what it does not close the session deletes at tearDown.
// Set-up, tear-down and the running-test-name hook are the base fixture's;
// threads and life as there. testThrowAdd and testReboundNew are not
// registered.
class LabelSetTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(LabelSetTest);
    VARNU_SELFTEST(testConstruction);
    VARNU_SELFTEST(testGetIterator);
    VARNU_SELFTEST(testFind);
    VARNU_SELFTEST(testCreateElement);
    VARNU_SELFTEST(testEmpty);
    VARNU_SELFTEST(testWriteRead);
    VARNU_SELFTEST(testFlushWhileReserving);
    VARNU_SELFTEST(testAddDeleteInt);
    VARNU_SELFTEST(testThrowEmpty);
    VARNU_SELFTEST(testThrowEmpty2);
    VARNU_SELFTEST(testInternalSetNotCommunicated);
    VARNU_SELFTEST(testAddElement);
    VARNU_SELFTEST(testThrowDelete);
    VARNU_SELFTEST(testMultipleFlush);
    VARNU_SELFTEST(testCloseFlushAllError_checkInSetForWrite);
    VARNU_SELFTEST(testCloseFlushAllError_getIterator);
    VARNU_SELFTEST(testCloseFlushAllError_findLabel);
    VARNU_SELFTEST(testCloseFlushAllError_addLabel);
    VARNU_SELFTEST(testInternalException_addLabel);
    VARNU_SELFTEST(testInternalException_addElement);
    VARNU_SELFTEST(testInternalException_deleteLabel);
    VARNU_SELFTEST(testInternalException_deleteElement);
    VARNU_SELFTEST(testInternalException_find);
    VARNU_SELFTEST(testInitError_Close);
    VARNU_SELFTEST(testInitError_Ignore);
    VARNU_SELFTEST(testInitError_Throw);
    VARNU_SELFTEST(testIgnore_Readonly);
    VARNU_SELFTEST(testIgnore_NotExisting);
    VARNU_SELFTEST(testAddTempElement);
    VARNU_SELFTEST(testReboundError);
    VARNU_SELFTEST(testRequestNr);
    VARNU_SELFTEST(testErrorWhileGettingElements);
    VARNU_SELFTEST(testErrorWhileGettingElementsviaElement);
    VARNU_SELFTEST(testChildInSub);
    VARNU_SELFTEST(testAppendLabels);
    VARNU_SELFTEST(testSetLabels);
    VARNU_SELFTEST(testSetLabelsBufSize);
    VARNU_SELFTEST(testAppendLabelsBufSize);
    CPPUNIT_TEST_SUITE_END();

public:
    // --- set-ups (not tests) ---------------------------------------------------------
    // The session-closing policy; the sparse world with "two" removed from
    // "S0"; the failing insert of "subG" (faec_insertSetErrorSet).
    void setUpFlushAllErrorLabelforClose();
    // The sparse world, "S0" and "T0" opened and T0's contents loaded; the
    // collecting policy; the failing insert of "subG".
    void setUpFlushAllErrorLabelforInternalException();
    // The element-space mock "S0" of ten counting labels carrying the
    // default error, its root set and subset "T0"; the collecting policy.
    void setUpElementSpaceErrorforInternalException();

    // --- construction and contents ---------------------------------------------------
    void testConstruction();
    void testGetIterator();
    void testFind();
    void testCreateElement();
    void testEmpty();
    void testAddElement();
    void testAddTempElement();
    void testChildInSub();
    void testAppendLabels();
    void testSetLabels();
    void testSetLabelsBufSize();
    void testAppendLabelsBufSize();

    // --- writes, flushes, write permissions -------------------------------------------
    void testWriteRead();
    void testFlushWhileReserving();
    void testThrowEmpty();
    void testThrowEmpty2();
    void testInternalSetNotCommunicated();
    void testThrowDelete();
    // Not registered: an add that would enter a read-only parent is refused.
    void testThrowAdd();
    void testMultipleFlush();
    void testIgnore_Readonly();

    // --- error policies ------------------------------------------------------------------
    void testAddDeleteInt();
    void testCloseFlushAllError_checkInSetForWrite();
    void testCloseFlushAllError_getIterator();
    void testCloseFlushAllError_findLabel();
    void testCloseFlushAllError_addLabel();
    void testInternalException_addLabel();
    void testInternalException_addElement();
    void testInternalException_deleteLabel();
    void testInternalException_deleteElement();
    void testInternalException_find();
    void testInitError_Close();
    void testInitError_Ignore();
    void testInitError_Throw();
    void testIgnore_NotExisting();

    // --- request numbers, re-reads, content errors -------------------------------------
    void testReboundError();
    // Not registered: a label whose removal is pending is added back across
    // the re-read of the changed element space.
    void testReboundNew();
    void testRequestNr();
    void testErrorWhileGettingElements();
    void testErrorWhileGettingElementsviaElement();
};

} // namespace duzo4rar

#endif
