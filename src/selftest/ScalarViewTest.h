#ifndef DUZO4RAR_SCALARVIEWTEST_H
#define DUZO4RAR_SCALARVIEWTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

// The self-test fixture of the scalar data views: the 0-dimensional views a
// multi-dimensional identifier gives from openView when a filter fixes every
// index position. The tests open such views on data mocks of every value
// kind and check their identity, their one value through the scalar
// interface, through the view interface with tuples of dimension 0 and with
// whole-array writes, and their one-position iterator.
//
// No test installs a user call-back: a refused operation reaches the test as
// an exception of the default call-back. The whole-array tests share one
// scenario over the call (row-major or column-major), the integer and text
// round trips one scenario over the value kind. Set-up, tear-down (which
// closes whatever a test leaves open), the running-test-name hook, threads
// and life are the base fixture's.
class ScalarViewTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(ScalarViewTest);
    VARNU_SELFTEST(testScalarFunc);
    VARNU_SELFTEST(testViewFunc);
    VARNU_SELFTEST(testDoubleFunc);
    VARNU_SELFTEST(testIntFunc);
    VARNU_SELFTEST(testElementFunc);
    VARNU_SELFTEST(testStringFunc);
    VARNU_SELFTEST(testZeroTuple);
    VARNU_SELFTEST(testIterator);
    VARNU_SELFTEST(testSetValues);
    VARNU_SELFTEST(testSetValuesCMO);
    VARNU_SELFTEST(testDimensionErrorBracket);
    CPPUNIT_TEST_SUITE_END();

public:
    // initDomainSets3D, the double mock "P" (90 tuples) under the fixture
    // gate, and "P" opened; fails the test when the open gives nothing.
    varnu::IMultiDimData* setUp3D();
    // The view of data with position 0 fixed to "one", 1 to "dos" and, on a
    // third position, 2 to "tre"; the filter is closed again. Null when
    // openView gives nothing or no scalar view.
    varnu::IScalarDataView* getScalarView(varnu::IMultiDimData* data);

    // Value kind, cardinality, dimension and data type of a scalar view.
    void testScalarFunc();
    // Tuples of dimension 0 fit the view, tuples of "P" do not; empty and
    // flush.
    void testViewFunc();
    // One value of each kind written and read through the scalar, through the
    // view (by its own tuple and by an empty varnu::Tuple), by insert, and
    // through an iterator before and after a change.
    void testDoubleFunc();
    void testIntFunc();
    void testElementFunc();
    void testStringFunc();
    // The view's own tuple has dimension 0, is valid and fits the view.
    void testZeroTuple();
    // The iterator's one position, its tuples and reset.
    void testIterator();
    // Whole-array writes take exactly one number; counts other than 1 and
    // text into a double view are refused and leave the value alone.
    void testSetValues();
    void testSetValuesCMO();
    // Position 2 of the iterator's tuple of dimension 0 is refused.
    void testDimensionErrorBracket();
};

} // namespace duzo4rar

#endif
