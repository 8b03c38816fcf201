#ifndef DUZO4RAR_STRINGDATAVIEWTEST_H
#define DUZO4RAR_STRINGDATAVIEWTEST_H

#include "selftest/DataViewKit.h"
#include "selftest/FixtureKit.h"
#include "testhost/UnitBaseTest.h"

#include "Varnu.h"

namespace duzo4rar {

class MultiDimAdmin;
class Session;

// The number of blocks a whole-array write of the 81 tuples of "T0" x "T1"
// of a string identifier travels in under the session's transmit size, when
// a tuple counts 16 bytes: 8 for the string, 4 for each element number.
int nrStringBlocks2D(Session* session);

// The self-test fixture of multi-dimensional identifiers with string values
// (MultiDimAdmin and its string default view): what an opened identifier
// reports, reads by tuple object and by varnu::Tuple, tuples and their
// validity, buffered writes and inserts, the read-only rule, values of other
// kinds refused, whole-array writes in blocks and failures of the host under
// the three error policies.
//
// Every test builds its own world on the fresh session of UnitBaseTest,
// mostly the standard one with the string identifier "P" (42 tuples over
// "T0" x "T1"). The default call-back throws unless a test installs another.
// Scenarios shared with the other value kinds come from the data-view kit
// (StringKind).
//
// Life and threads as UnitBaseTest: the test's thread only; no test closes
// the gate.
class StringDataViewTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(StringDataViewTest);
    VARNU_SELFTEST(testConstruction);
    VARNU_SELFTEST(testGetIterator);
    VARNU_SELFTEST(testGetCard);
    VARNU_SELFTEST(testFind);
    VARNU_SELFTEST(testErrorFind);
    VARNU_SELFTEST(testErrorOpenIterator);
    VARNU_SELFTEST(testErrorCard);
    VARNU_SELFTEST(testErrorInit);
    VARNU_SELFTEST(testConvenient);
    VARNU_DATAVIEW_ERROR_BLOCK_SUITE();
    VARNU_SELFTEST(testCloseFlushAllError_find);
    VARNU_SELFTEST(testCreateTuple);
    VARNU_SELFTEST(testTupleValidCompatible);
    VARNU_SELFTEST(testWrite);
    VARNU_SELFTEST(testReadOnly);
    VARNU_SELFTEST(testInsert);
    VARNU_SELFTEST(testSetDoubleValues);
    VARNU_SELFTEST(testSetIntValues);
    VARNU_SELFTEST(testSetCharValues);
    VARNU_SELFTEST(testSetStringValues);
    CPPUNIT_TEST_SUITE_END();

public:
    // --- set-up (not a test) ---------------------------------------------------------
    // The standard world and the string identifier "P" (42 tuples over "T0"
    // x "T1"), read-only as asked, opened with openMultiDim; null when the
    // open answered nothing. The caller holds one user reference.
    MultiDimAdmin* setUp2D(bool readOnly);

    // --- reads, tuples and writes ----------------------------------------------------
    void testConstruction();
    void testGetIterator();
    void testGetCard();
    void testFind();
    void testConvenient();
    void testCreateTuple();
    void testTupleValidCompatible();
    void testWrite();
    void testReadOnly();
    void testInsert() { kit::insertNewLabels<kit::StringKind>(*this, {"hey", "new"}, "inserted"); }

    // --- error handling -------------------------------------------------------------
    void testErrorFind();
    void testErrorOpenIterator();
    void testErrorCard();
    void testErrorInit();
    // The fifteen-test error block.
    VARNU_DATAVIEW_ERROR_BLOCK_METHODS(kit::StringKind)
    void testCloseFlushAllError_find();

    // --- whole-array writes ---------------------------------------------------------
    void testSetDoubleValues();
    void testSetIntValues();
    void testSetCharValues();
    void testSetStringValues();
};

} // namespace duzo4rar

#endif
