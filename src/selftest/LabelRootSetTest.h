#ifndef DUZO4RAR_LABELROOTSETTEST_H
#define DUZO4RAR_LABELROOTSETTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

// The self-test fixture of label root sets (LabelRootSet) and the label
// subsets below them, as the application sees them through varnu::ISetData,
// varnu::IElement and varnu::ISetIterator: what an opened root set reports,
// membership, emptying along a chain of subsets, labels added through
// subsets, ordinals, pending inserts, whole label lists, write permissions,
// the three error policies when an initialisation, a flush or a label request
// fails, request numbers of content requests, re-reads of a changed element
// space and the change report of updateData.
//
// Most tests are one line over a scenario the label subset fixture shares
// (selftest/LabelSetScenarios.h) with this fixture's row; the rest are this
// fixture's own. Every test builds its own world on a fresh session (the base
// fixture's setUp); what it does not close the session deletes at tearDown.
// Set-up, tear-down and the running-test-name hook are the base fixture's;
// threads and life as there. testThrowAdd and testReboundNew are not
// registered.
class LabelRootSetTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(LabelRootSetTest);
    VARNU_SELFTEST(testConstruction);
    VARNU_SELFTEST(testGetIterator);
    VARNU_SELFTEST(testCreateElement);
    VARNU_SELFTEST(testContains);
    VARNU_SELFTEST(testEmpty);
    VARNU_SELFTEST(testWriteRead);
    VARNU_SELFTEST(testFlushWhileReserving);
    VARNU_SELFTEST(testAddDeleteInt);
    VARNU_SELFTEST(testThrowEmpty);
    VARNU_SELFTEST(testThrowEmpty2);
    VARNU_SELFTEST(testInternalSetNotCommunicated);
    VARNU_SELFTEST(testAddElement);
    VARNU_SELFTEST(testThrowDelete);
    VARNU_SELFTEST(testCloseFlushAllError_checkInSetForWrite);
    VARNU_SELFTEST(testCloseFlushAllError_getRootIterator);
    VARNU_SELFTEST(testCloseFlushAllError_getIterator);
    VARNU_SELFTEST(testCloseFlushAllError_contains);
    VARNU_SELFTEST(testCloseFlushAllError_addLabel);
    VARNU_SELFTEST(testCloseFlushAllError_addRootLabel);
    VARNU_SELFTEST(testInternalException_addRootLabel);
    VARNU_SELFTEST(testInternalException_deleteRootLabel);
    VARNU_SELFTEST(testInternalException_deleteRootElement);
    VARNU_SELFTEST(testInternalException_contains);
    VARNU_SELFTEST(testInitError_Close);
    VARNU_SELFTEST(testInitRootError_Close);
    VARNU_SELFTEST(testInitError_Ignore);
    VARNU_SELFTEST(testInitRootError_Ignore);
    VARNU_SELFTEST(testInitError_Throw);
    VARNU_SELFTEST(testInitRootError_Throw);
    VARNU_SELFTEST(testInitRoot_noElspace_Close);
    VARNU_SELFTEST(testInitRoot_noElspace_Ignore);
    VARNU_SELFTEST(testInitRoot_noElspace_Throw);
    VARNU_SELFTEST(testIgnore_Readonly);
    VARNU_SELFTEST(testIgnore_NotExisting);
    VARNU_SELFTEST(testAddTempElement);
    VARNU_SELFTEST(testReboundError);
    VARNU_SELFTEST(testRequestNr);
    VARNU_SELFTEST(testErrorWhileGettingElements);
    VARNU_SELFTEST(testErrorWhileGettingElementsviaElement);
    VARNU_SELFTEST(testChildInSub);
    VARNU_SELFTEST(testOrdElemRoot);
    VARNU_SELFTEST(testRootEmpty);
    VARNU_SELFTEST(testgetRootIteratorError);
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
    // The element-space mock "S0" of ten counting labels carrying the
    // default error, its root set and subset "T0"; the collecting policy.
    void setUpElementSpaceErrorforInternalException();

    // --- construction and contents ---------------------------------------------------
    void testConstruction();
    void testGetIterator();
    void testCreateElement();
    void testContains();
    void testEmpty();
    void testWriteRead();
    void testAddElement();
    void testAddTempElement();
    void testChildInSub();
    void testOrdElemRoot();
    void testRootEmpty();

    // --- writes, label lists, write permissions ----------------------------------
    void testFlushWhileReserving();
    void testAddDeleteInt();
    void testThrowEmpty();
    void testThrowEmpty2();
    void testThrowDelete();
    // Not registered: an add that would enter a read-only parent is refused.
    void testThrowAdd();
    void testIgnore_Readonly();
    void testIgnore_NotExisting();
    void testAppendLabels();
    void testSetLabels();
    void testSetLabelsBufSize();
    void testAppendLabelsBufSize();

    // --- error policies ------------------------------------------------------------------
    void testCloseFlushAllError_checkInSetForWrite();
    void testCloseFlushAllError_getRootIterator();
    void testCloseFlushAllError_getIterator();
    void testCloseFlushAllError_contains();
    void testCloseFlushAllError_addLabel();
    void testCloseFlushAllError_addRootLabel();
    void testInternalException_addRootLabel();
    void testInternalException_deleteRootLabel();
    void testInternalException_deleteRootElement();
    void testInternalException_contains();
    void testInitError_Close();
    void testInitRootError_Close();
    void testInitError_Ignore();
    void testInitRootError_Ignore();
    void testInitError_Throw();
    void testInitRootError_Throw();
    void testInitRoot_noElspace_Close();
    void testInitRoot_noElspace_Ignore();
    void testInitRoot_noElspace_Throw();

    // --- request numbers, re-reads, change reports -----------------------------
    void testInternalSetNotCommunicated();
    void testReboundError();
    // Not registered: a label whose removal is pending is added back across
    // the re-read of the changed element space.
    void testReboundNew();
    void testRequestNr();
    void testErrorWhileGettingElements();
    void testErrorWhileGettingElementsviaElement();
    void testgetRootIteratorError();
};

} // namespace duzo4rar

#endif
