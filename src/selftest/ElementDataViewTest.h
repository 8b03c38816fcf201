#ifndef DUZO4RAR_ELEMENTDATAVIEWTEST_H
#define DUZO4RAR_ELEMENTDATAVIEWTEST_H

#include "selftest/DataViewKit.h"
#include "selftest/FixtureKit.h"
#include "testhost/UnitBaseTest.h"

#include "Varnu.h"

namespace duzo4rar {

class MultiDimAdmin;

// The self-test fixture of multi-dimensional identifiers whose values are
// elements of a range set (MultiDimAdmin and its element views over a label
// or an integer range): what an opened identifier reports, reads by tuple,
// tuples and element values, buffered writes, failures under the three
// error policies, flushes around new labels and a nearly full budget,
// read-only data, inserts, values written from labels and integers, and
// whole-array writes on the identifier and on filtered views.
//
// Every test builds its own world on the fresh session of UnitBaseTest,
// mostly the standard one with the element identifier "P" over "T0" x "T1"
// (setUp2D: range "T2"; setUpInt2D: range "SubInt"). The default call-back
// throws unless a test installs another. Scenarios shared with the other
// value kinds come from the data-view kit (ElementKind).
//
// Life and threads as UnitBaseTest: the test's thread only; no test closes
// the gate.
class ElementDataViewTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(ElementDataViewTest);
    VARNU_SELFTEST(testConstruction);
    VARNU_SELFTEST(testGetIterator);
    VARNU_SELFTEST(testGetCard);
    VARNU_SELFTEST(testFind);
    VARNU_SELFTEST(testConvenient);
    VARNU_SELFTEST(testErrorFind);
    VARNU_SELFTEST(testErrorOpenIterator);
    VARNU_SELFTEST(testErrorCard);
    VARNU_SELFTEST(testErrorInit);
    VARNU_SELFTEST(testFlushIB);
    VARNU_DATAVIEW_ERROR_BLOCK_SUITE();
    VARNU_SELFTEST(testCloseFlushAllError_find);
    VARNU_SELFTEST(testFlushWithStack);
    VARNU_SELFTEST(testCreateTuple);
    VARNU_SELFTEST(testTupleValidCompatible);
    VARNU_SELFTEST(testWrite);
    VARNU_SELFTEST(testReadOnly);
    VARNU_SELFTEST(testInsertInt);
    VARNU_SELFTEST(testInsertChar);
    VARNU_SELFTEST(testInsertIntErrorClose);
    VARNU_SELFTEST(testInsertCharErrorClose);
    VARNU_SELFTEST(testSetDoubleValues);
    VARNU_SELFTEST(testSetIntValues);
    VARNU_SELFTEST(testSetCharValues);
    VARNU_SELFTEST(testSetStringValues);
    VARNU_SELFTEST(testSetCharValuesNotInRoot);
    VARNU_SELFTEST(testSetStringValuesNotInRoot);
    VARNU_SELFTEST(testSetIntValuesNotInSet);
    VARNU_SELFTEST(testSetCharValuesIntRange);
    VARNU_SELFTEST(testSetIntValuesIntRange);
    VARNU_SELFTEST(testSetElementValueFromString);
    VARNU_SELFTEST(testSetElementValueFromInt);
    VARNU_SELFTEST(testGetElementValueToString);
    VARNU_SELFTEST(testGetElementValueToInt);
    VARNU_SELFTEST(testOutofRangeRangeInt);
    VARNU_SELFTEST(testIntElementView);
    VARNU_SELFTEST(testStringElementView);
    CPPUNIT_TEST_SUITE_END();

public:
    // --- set-ups and helpers (not tests) -------------------------------------------
    // The standard world and the element identifier "P" (42 tuples over "T0"
    // x "T1"), range "T2", read-only as asked, opened with openData; null
    // when the open answered nothing.
    MultiDimAdmin* setUp2D(bool readOnly);
    // The same over the range "SubInt" (2, 4, ..., 12), which is built and
    // opened first.
    MultiDimAdmin* setUpInt2D(bool readOnly);
    // The tuples waiting in the write buffer of the main view of data; 0
    // without a buffer.
    int getTuplesInBuffer(varnu::IMultiDimData* data);
    // setUp2D(false), the empty element buffered at (2, 3), the default
    // error in the mock of "P", the closing call-back installed; "P"
    // returned.
    MultiDimAdmin* setUpFlushAllError();

    // --- reads, tuples and writes ----------------------------------------------------
    void testConstruction();
    void testGetIterator();
    void testGetCard();
    void testFind();
    void testConvenient();
    void testCreateTuple();
    void testTupleValidCompatible();
    void testWrite();

    // --- error handling -------------------------------------------------------------
    void testErrorFind();
    void testErrorOpenIterator();
    void testErrorCard();
    void testErrorInit();
    // The fifteen-test error block; each test logs its name first.
    VARNU_DATAVIEW_ERROR_BLOCK_DECLARATIONS()
    // An integer insert that the range refuses, under the closing call-back.
    void testInsertIntErrorClose();

    // --- flushes and read-only data ---------------------------------------------------
    void testFlushIB();
    void testCloseFlushAllError_find();
    // The first reservation of the write buffer sets off a background flush
    // that realises three new labels; the buffered entry is renumbered.
    void testFlushWithStack();
    void testReadOnly();

    // --- inserts and element values ---------------------------------------------------
    void testInsertInt();
    void testInsertChar();
    void testInsertCharErrorClose();
    void testSetElementValueFromString();
    void testSetElementValueFromInt();
    void testGetElementValueToString();
    void testGetElementValueToInt();
    void testOutofRangeRangeInt();

    // --- whole-array writes -----------------------------------------------------------
    void testSetDoubleValues();
    void testSetIntValues();
    void testSetCharValues();
    void testSetStringValues();
    void testSetCharValuesNotInRoot();
    void testSetStringValuesNotInRoot();
    void testSetIntValuesNotInSet();
    void testSetCharValuesIntRange();
    void testSetIntValuesIntRange();
    void testIntElementView();
    void testStringElementView();

};

} // namespace duzo4rar

#endif
