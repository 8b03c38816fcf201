#ifndef DUZO4RAR_NAMINGTESTCALLER_H
#define DUZO4RAR_NAMINGTESTCALLER_H

#include <cppunit/TestCaller.h>
#include <cppunit/extensions/HelperMacros.h>

#include <string>

namespace duzo4rar {

// The test caller of every self-test: a CppUnit::TestCaller that tells its
// fixture the full name of the test (the name CppUnit composed when the
// suite was built, "<fixture>::<method>") just before the fixture's set-up,
// through the fixture's currentTestName(const std::string&). Stock CppUnit
// has no such hook; the self-test base fixture declares it.
//
// Owns its fixture, as the suite-building macros hand it over, and deletes
// it with itself. Runs on the thread that runs the test and takes no lock.
// An exception from the hook leaves setUp before the fixture's own set-up,
// and CppUnit reports it as a set-up failure of that test.
template <class Fixture>
class NamingTestCaller : public CppUnit::TestCaller<Fixture> {
public:
    typedef void (Fixture::*TestMethod)();

    NamingTestCaller(const std::string& name, TestMethod test, Fixture* fixture)
        : CppUnit::TestCaller<Fixture>(name, test, fixture), m_namedFixture(fixture)
    {
    }

    void setUp() override
    {
        {
            // The reference the hook gets lives only for the call.
            const std::string name(this->getName());
            m_namedFixture->currentTestName(name);
        }
        CppUnit::TestCaller<Fixture>::setUp();
    }

private:
    // The fixture the base owns; kept here because the base does not let it
    // be read.
    Fixture* m_namedFixture;
};

} // namespace duzo4rar

// In a suite declared with CPPUNIT_TEST_SUITE(F) ... CPPUNIT_TEST_SUITE_END(),
// adds the test method of F through a NamingTestCaller, with a fixture of its
// own; use it in place of CPPUNIT_TEST.
#define VARNU_SELFTEST(testMethod)                                                                    \
    CPPUNIT_TEST_SUITE_ADD_TEST((new ::duzo4rar::NamingTestCaller<TestFixtureType>(                    \
        context.getTestNameFor(#testMethod), &TestFixtureType::testMethod, context.makeFixture())))

#endif
