#include "selftest/UnitTest.h"

#include "selftest/BaseSetTest.h"
#include "selftest/FilterTest.h"
#include "selftest/IntegerRootSetIteratorTest.h"
#include "selftest/IntegerRootSetTest.h"
#include "selftest/IntegerSubSetTest.h"
#include "selftest/LabelRootSetIteratorTest.h"
#include "selftest/LabelRootSetTest.h"
#include "selftest/LabelSetTest.h"
#include "selftest/ScalarViewTest.h"
#include "selftest/SessionTest.h"
#include "selftest/SubSetIteratorTest.h"

#include "testhost/MockMultiDimTest.h"
#include "testhost/UnitBaseTest.h"

#include "VarnuSelfTest.h"

#include <cppunit/extensions/AutoRegisterSuite.h>

namespace duzo4rar {

namespace {

// The two registrations of one fixture: under its own name (its class name
// without the namespace), then under "All". One pair per fixture class, so
// each fixture is registered under the first name it is called with.
template <class Fixture>
void registerFixture(const char* name)
{
    static CppUnit::AutoRegisterSuite<Fixture> own(name);
    static CppUnit::AutoRegisterSuite<Fixture> all("All");
}

} // namespace

void UnitTest::Register()
{
    // One row per fixture.
    registerFixture<UnitBaseTest>("UnitBaseTest");
    registerFixture<BaseSetTest>("BaseSetTest");
    registerFixture<LabelSetTest>("LabelSetTest");
    registerFixture<LabelRootSetTest>("LabelRootSetTest");
    registerFixture<IntegerSubSetTest>("IntegerSubSetTest");
    registerFixture<IntegerRootSetTest>("IntegerRootSetTest");
    registerFixture<SubSetIteratorTest>("SubSetIteratorTest");
    registerFixture<LabelRootSetIteratorTest>("LabelRootSetIteratorTest");
    registerFixture<IntegerRootSetIteratorTest>("IntegerRootSetIteratorTest");
    registerFixture<SessionTest>("SessionTest");
    registerFixture<FilterTest>("FilterTest");
    registerFixture<ScalarViewTest>("ScalarViewTest");
    registerFixture<MockMultiDimTest>("MockMultiDimTest");
}

} // namespace duzo4rar

extern "C" void registerUnitTests()
{
    duzo4rar::UnitTest::Register();
}
