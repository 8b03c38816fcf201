#ifndef DUZO4RAR_MOCKMULTIDIMTEST_H
#define DUZO4RAR_MOCKMULTIDIMTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

// The self-test fixture of the test host itself: a multi-dimensional data
// mock answers openDataView with a view mock of the right dimension and size,
// and a filtered iterator streams that view. It drives the mocks through
// their host-side interface and makes no call on the client session; the
// base fixture's set-up and world builders only prepare the world.
//
// Set-up, tear-down and the running-test-name hook are the base fixture's;
// threads and life as there.
class MockMultiDimTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(MockMultiDimTest);
    VARNU_SELFTEST(testOpenFilterViewIdentity);
    VARNU_SELFTEST(testOpenFilterView);
    VARNU_SELFTEST(testOpenFilterIterator);
    CPPUNIT_TEST_SUITE_END();

public:
    // Every position free: a view of the same dimension with every tuple.
    void testOpenFilterViewIdentity();
    // The second position fixed to 3: a two-dimensional view of 6 tuples.
    void testOpenFilterView();
    // The second position fixed to 5: a filtered iterator streams the 11
    // matching tuples, free positions only, with their values.
    void testOpenFilterIterator();

private:
    // The world of every test: the domain sets and the registered
    // three-dimensional data mock "P" over "T0", "T1", "T2".
    MockData<3>* prepareWorld();
};

} // namespace duzo4rar

#endif
