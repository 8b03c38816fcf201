#ifndef DUZO4RAR_MULTIDIMADMINTEST_H
#define DUZO4RAR_MULTIDIMADMINTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

class MultiDimAdmin;

// The self-test fixture of MultiDimAdmin, the administration of one
// multi-dimensional identifier: the views that filters open on it and their
// dimensions, the iterators made on it and on its views and when they go out
// of date, its write buffers under the rule of one writer view, emptying,
// sync, and the moment a failed flush reaches the application.
//
// Every test builds the three-dimensional domain world and the identifier
// "P" with setUp3D (doubles over "T0" x "T1" x "T2") or setUpElement
// (elements over "T0" x "T1", range set "T2"); the flush-error tests and
// testSync collect messages with userIgnoreError. Set-up, tear-down, threads
// and life are the base fixture's; the mock of "P" and its view mocks answer
// at once, on the calling thread or behind the open gate.
class MultiDimAdminTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(MultiDimAdminTest);
    VARNU_SELFTEST(testCloseAdmin);
    VARNU_SELFTEST(testCloseAdminWithRange);
    VARNU_SELFTEST(testCloseView);
    VARNU_SELFTEST(testCloseViewWithRange);
    VARNU_SELFTEST(testSync);
    VARNU_SELFTEST(testDimension);
    VARNU_SELFTEST(testIteratorView);
    VARNU_SELFTEST(testIteratorOutOfDate);
    VARNU_SELFTEST(testIteratorOnView);
    VARNU_SELFTEST(testIteratorOnViewOutOfDate);
    VARNU_SELFTEST(testEmptyMain);
    VARNU_SELFTEST(testEmptyScalarView);
    VARNU_SELFTEST(testEmptyView);
    VARNU_SELFTEST(testErrorFlushInBackGround);
    VARNU_SELFTEST(testErrorFlushInUpdateData);
    VARNU_SELFTEST(testErrorFlushforOtherView);
    VARNU_SELFTEST(testCombiFlushWriteError);
    CPPUNIT_TEST_SUITE_END();

public:
    // The domain world and "P" opened; std::bad_cast when the open gave no
    // MultiDimAdmin.
    MultiDimAdmin& setUp3D();
    MultiDimAdmin& setUpElement();

    // Closing "P" with views still open leaves only "Integers" registered.
    void testCloseAdmin();
    void testCloseAdminWithRange();
    void testCloseView();
    void testCloseViewWithRange();

    // sync flushes the writer view and reports its failed flush once.
    void testSync();
    // 2, 1, 0 free positions; none free is a scalar view.
    void testDimension();

    // Iterators: dimensions, the sets of their tuples' elements, going out of
    // date.
    void testIteratorView();
    void testIteratorOutOfDate();
    void testIteratorOnView();
    void testIteratorOnViewOutOfDate();

    // Emptying the identifier, a scalar view and a view.
    void testEmptyMain();
    void testEmptyScalarView();
    void testEmptyView();

    // When a failed flush is reported, and by whom.
    void testErrorFlushInBackGround();
    void testErrorFlushInUpdateData();
    void testErrorFlushforOtherView();
    void testCombiFlushWriteError();

    // Not registered: views and iterators of a filter with a position
    // restricted to a subset and of one fixing every position, each advanced
    // once; asserts only that the last view is a scalar view.
    void testToString();
};

} // namespace duzo4rar

#endif
