#ifndef DUZO4RAR_FILTERTEST_H
#define DUZO4RAR_FILTERTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

// The self-test fixture of Filter, the varnu::IFilter that createFilter of a
// multi-dimensional identifier makes: a new filter's state, restricting one
// position to a set, an element, a label or an integer label, the refusals
// that leave a position as it was, the printed form, the copy constructor and
// the host's filter record (createDuveFilter).
//
// Every test opens the three-dimensional identifier "P" (getMockData3D) over
// its world and takes its filter; no test installs a user call-back, so a
// refusal arrives as varnu::InvalidUseException from the default call-back.
// The restriction tests are one line each over one table of rows. Set-up,
// tear-down, the running-test-name hook, threads and life are the base
// fixture's.
class FilterTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(FilterTest);
    VARNU_SELFTEST(testCreateFromMultiDim);
    VARNU_SELFTEST(testElements);
    VARNU_SELFTEST(testRestrictDomain);
    VARNU_SELFTEST(testRestrictDomainFailSubset);
    VARNU_SELFTEST(testRestrictDomainFailElementSpace);
    VARNU_SELFTEST(testRestrictElement);
    VARNU_SELFTEST(testRestrictLabel);
    VARNU_SELFTEST(testRestrictLabelFail);
    VARNU_SELFTEST(testRestrictIntLabel);
    VARNU_SELFTEST(testRestrictIntLabelFail);
    VARNU_SELFTEST(testToString);
    VARNU_SELFTEST(testCopyCtor);
    VARNU_SELFTEST(testCreateDuveFilter);
    CPPUNIT_TEST_SUITE_END();

public:
    // A new filter: no restricting set, no fixed position.
    void testCreateFromMultiDim();
    // Fixing by label and by element; an unassigned element is refused, and
    // accepted once it has a label.
    void testElements();

    // One position restricted to a set, an element, a label or an integer
    // label: accepted, or refused with the position left as it was.
    void testRestrictDomain();
    void testRestrictDomainFailSubset();
    void testRestrictDomainFailElementSpace();
    void testRestrictElement();
    void testRestrictLabel();
    void testRestrictLabelFail();
    void testRestrictIntLabel();
    void testRestrictIntLabelFail();

    // "Filter<U0,@'doce',*>", and a copy that prints the same.
    void testToString();
    void testCopyCtor();
    // The host's record of a filter with a restricted and a fixed position.
    void testCreateDuveFilter();
};

} // namespace duzo4rar

#endif
