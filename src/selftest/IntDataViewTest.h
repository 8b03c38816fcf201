#ifndef DUZO4RAR_INTDATAVIEWTEST_H
#define DUZO4RAR_INTDATAVIEWTEST_H

#include "selftest/DataViewKit.h"
#include "selftest/FixtureKit.h"
#include "testhost/UnitBaseTest.h"

#include "Varnu.h"

namespace duzo4rar {

class MultiDimAdmin;

// The self-test fixture of multi-dimensional identifiers with integer values
// (MultiDimAdmin and its integer default view): what an opened identifier
// reports, reads by tuple object and by varnu::Tuple, iterators, buffered
// writes and inserts, emptying, the read-only rule, whole-array writes and
// failures of the host under the three error policies.
//
// Every test builds its own world on the fresh session of UnitBaseTest,
// mostly the standard one with the integer identifier "P" (42 tuples over
// "T0" x "T1"). The default call-back throws unless a test installs another.
// Scenarios shared with the other value kinds come from the data-view kit
// (IntKind).
//
// Life and threads as UnitBaseTest: the test's thread only; no test closes
// the gate.
class IntDataViewTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(IntDataViewTest);
    VARNU_SELFTEST(testConstruction);
    VARNU_SELFTEST(testGetIterator);
    VARNU_SELFTEST(testGetCard);
    VARNU_SELFTEST(testFind);
    VARNU_SELFTEST(testErrorFind);
    VARNU_SELFTEST(testErrorOpenIterator);
    VARNU_SELFTEST(testErrorCard);
    VARNU_SELFTEST(testErrorInit);
    VARNU_SELFTEST(testConvenient);
    VARNU_SELFTEST(testValueRenumber);
    VARNU_DATAVIEW_ERROR_BLOCK_SUITE();
    VARNU_SELFTEST(testEmpty);
    VARNU_SELFTEST(testInvalidTuple);
    VARNU_SELFTEST(testCreateTuple);
    VARNU_SELFTEST(testWrite);
    VARNU_SELFTEST(testReadOnly);
    VARNU_SELFTEST(testInsert);
    VARNU_SELFTEST(testSetDoubleValues);
    VARNU_SELFTEST(testSetIntValues);
    VARNU_SELFTEST(testSetCharValues);
    VARNU_SELFTEST(testSetStringValues);
    VARNU_SELFTEST(testCloseFlushAllError_find);
    CPPUNIT_TEST_SUITE_END();

public:
    // --- set-up (not a test) ---------------------------------------------------------
    // The standard world and the integer identifier "P" (42 tuples over "T0"
    // x "T1"), read-only as asked, opened with openMultiDim; null when the
    // open answered nothing. The caller holds one user reference.
    MultiDimAdmin* setUp2D(bool readOnly);

    // --- reads, tuples and writes ----------------------------------------------------
    void testConstruction() { kit::construction<kit::IntKind>(*this); }
    void testGetIterator() { kit::getIterator<kit::IntKind>(*this); }
    void testGetCard() { kit::getCard<kit::IntKind>(*this); }
    void testFind();
    void testConvenient();
    void testCreateTuple() { kit::createTuple<kit::IntKind>(*this); }
    void testInvalidTuple();
    void testWrite() { kit::writeByNumbers<kit::IntKind>(*this, {2, 3}, 5); }
    // -999 is a value, not an element number: flushed as it is.
    void testValueRenumber();
    void testEmpty();
    void testReadOnly();
    void testInsert() { kit::insertNewLabels<kit::IntKind>(*this, {"hey", "new."}, 78); }

    // --- error handling -------------------------------------------------------------
    void testErrorFind();
    void testErrorOpenIterator();
    void testErrorCard();
    void testErrorInit() { kit::errorInit<kit::IntKind>(*this); }
    // The fifteen-test error block.
    VARNU_DATAVIEW_ERROR_BLOCK_METHODS(kit::IntKind)
    void testCloseFlushAllError_find();

    // --- whole-array writes ---------------------------------------------------------
    void testSetDoubleValues();
    void testSetIntValues();
    void testSetCharValues();
    void testSetStringValues();
};

} // namespace duzo4rar

#endif
