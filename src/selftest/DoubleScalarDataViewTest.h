#ifndef DUZO4RAR_DOUBLESCALARDATAVIEWTEST_H
#define DUZO4RAR_DOUBLESCALARDATAVIEWTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

// The self-test fixture of the view that a filter fixing every position of a
// three-dimensional double identifier opens: a scalar view
// (varnu::IScalarDataView) of the one value at that tuple, read and written
// through the scalar operations. Default error mode; set-up, tear-down,
// threads and life are the base fixture's.
class DoubleScalarDataViewTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(DoubleScalarDataViewTest);
    VARNU_SELFTEST(testScalarValueSimple);
    CPPUNIT_TEST_SUITE_END();

public:
    // "P" at ("one", "dos", "tre") reads 3.0, and 3.14 once written.
    void testScalarValueSimple();
};

} // namespace duzo4rar

#endif
