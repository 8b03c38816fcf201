#ifndef DUZO4RAR_DATAVIEWTEST_H
#define DUZO4RAR_DATAVIEWTEST_H

#include "selftest/DataViewKit.h"
#include "selftest/FixtureKit.h"
#include "testhost/UnitBaseTest.h"

#include "Varnu.h"

namespace duzo4rar {

// The self-test fixture of multi-dimensional identifiers with double values
// (MultiDimAdmin and its double views): what an opened identifier reports,
// reads by tuple, iterators, tuples and their validity, reads and writes
// through varnu::Tuple, buffered writes and read-only data, failures under
// the three error policies, emptying, flushes of the write buffer (some held
// back at the closed fixture gate) and whole-array writes.
//
// Every test builds its own world on the fresh session of UnitBaseTest,
// mostly the standard one with "P" (setUp3D); the default call-back throws
// unless a test installs another. Scenarios shared with the other value
// kinds come from the data-view kit (DoubleKind).
//
// Life and threads as UnitBaseTest: the test's thread only; a test that
// closes the gate reopens it and joins its delay threads through a
// GateGuard, however it ends.
class DataViewTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(DataViewTest);
    VARNU_SELFTEST(testConstruction);
    VARNU_SELFTEST(testGetIterator);
    VARNU_SELFTEST(testGetCard);
    VARNU_SELFTEST(testFind);
    VARNU_SELFTEST(testErrorFind);
    VARNU_SELFTEST(testErrorOpenIterator);
    VARNU_SELFTEST(testErrorCard);
    VARNU_SELFTEST(testErrorInit);
    VARNU_SELFTEST(testFlushIB);
    VARNU_SELFTEST(testFlushIBAll);
    VARNU_SELFTEST(testFlushIBFalseError);
    VARNU_SELFTEST(testFlushMaxTransmit);
    VARNU_SELFTEST(testConvenient);
    VARNU_SELFTEST(testConvenientError);
    VARNU_DATAVIEW_ERROR_BLOCK_SUITE();
    VARNU_SELFTEST(testCloseFlushAllError_find);
    VARNU_SELFTEST(testCloseFlushAllError_getCardinality);
    VARNU_SELFTEST(testCloseFlushAllError_getIterator);
    VARNU_SELFTEST(testEmptyWithIterator);
    VARNU_SELFTEST(testEmptyWithBuffer);
    VARNU_SELFTEST(testTuple);
    VARNU_SELFTEST(testUninitializedTuple);
    VARNU_SELFTEST(testTupleValidCompatible);
    VARNU_SELFTEST(testTupleValidError);
    VARNU_SELFTEST(testWrite);
    VARNU_SELFTEST(testReadonly);
    VARNU_SELFTEST(testInsert);
    VARNU_SELFTEST(testGetIndexDomain);
    VARNU_SELFTEST(MultiFlushWithThreads);
    VARNU_SELFTEST(flushIBinClose);
    VARNU_SELFTEST(testSetValuesSingleBlock);
    VARNU_SELFTEST(testSetValuesNrIncorrect);
    VARNU_SELFTEST(testSetDoubleValues);
    VARNU_SELFTEST(testSetIntValues);
    VARNU_SELFTEST(testSetCharValues);
    VARNU_SELFTEST(testSetStringValues);
    VARNU_SELFTEST(testSetValuesCMO);
    VARNU_SELFTEST(testROSetValuesError);
    VARNU_SELFTEST(testSetValuesWithActiveBuffer);
    VARNU_SELFTEST(testMultipleViews);
    VARNU_SELFTEST(testSetValuesTriggersFlush);
    VARNU_SELFTEST(testSetValuesSetError);
    VARNU_SELFTEST(testSetValuesFlushError);
    VARNU_SELFTEST(testSetValuesEmptyDomain);
    CPPUNIT_TEST_SUITE_END();

public:
    // --- set-ups (not tests) -------------------------------------------------------
    // The standard world and the double identifier "P" (90 tuples over "T0",
    // "T1", "T2"), read-only as asked, opened.
    varnu::IMultiDimData* setUp3D(bool readOnly);
    // "SubInt" (2, 4, ..., 12) and "AltPar" over "SubInt" x "T1" holding
    // (2, "nueve") 3.0 and (4, "seis") 5.9, opened. Needs "T1" of the
    // standard world first.
    varnu::IMultiDimData* setUpMix();
    // setUp3D(false), 3.7 buffered at (2, 3, 2), the default error in the
    // mock of "P", the closing call-back installed; "P" returned.
    varnu::IMultiDimData* setUpFlushAllError();

    // --- contents and tuples --------------------------------------------------------
    void testConstruction();
    void testGetIterator();
    void testGetCard();
    void testFind();
    void testTuple();
    void testUninitializedTuple();
    void testTupleValidCompatible();
    void testTupleValidError();
    void testGetIndexDomain();

    // --- writes, read-only data and inserts -----------------------------------------
    void testConvenient();
    void testConvenientError();
    void testWrite();
    void testReadonly();
    void testInsert();

    // --- error handling -------------------------------------------------------------
    void testErrorFind();
    void testErrorOpenIterator();
    void testErrorCard();
    void testErrorInit();
    // The fifteen-test error block.
    VARNU_DATAVIEW_ERROR_BLOCK_METHODS(kit::DoubleKind)
    void testCloseFlushAllError_find();
    void testCloseFlushAllError_getCardinality();
    void testCloseFlushAllError_getIterator();

    // --- buffers and flushes --------------------------------------------------------
    void testEmptyWithIterator();
    void testEmptyWithBuffer();
    void testFlushIB();
    // Held back at the closed gate: the waiting flush waits for the answer.
    void testFlushIBAll();
    // A flush that waits for the unanswered one before it times out; a new
    // label makes the next flush a background flush.
    void testFlushIBFalseError();
    void MultiFlushWithThreads();
    // Closing with a pending write does not wait for the flush answer.
    void flushIBinClose();

    // --- whole-array writes ---------------------------------------------------------
    void testFlushMaxTransmit();
    void testSetValuesSingleBlock();
    void testSetValuesNrIncorrect();
    void testSetDoubleValues();
    void testSetIntValues();
    void testSetCharValues();
    void testSetStringValues();
    void testSetValuesCMO();
    void testROSetValuesError();
    void testSetValuesWithActiveBuffer();
    void testMultipleViews();
    void testSetValuesTriggersFlush();
    void testSetValuesSetError();
    void testSetValuesFlushError();
    void testSetValuesEmptyDomain();
    // Not registered: counts that no array can match.
    void testSetValuesErrorAmount();

};

} // namespace duzo4rar

#endif
