/*
 * Enters the self-test fixtures in CppUnit's named registries, so that a runner can ask for a
 * single fixture by name or for all of them through "All". The exported C function calls the
 * static member, which goes through one template instance per fixture class. What is kept between
 * calls is the static objects inside those instances, so a repeated call adds nothing.
 */
#include "selftest/UnitTest.h"

#include "selftest/BaseSetTest.h"
#include "selftest/DataViewTest.h"
#include "selftest/DoubleScalarDataViewTest.h"
#include "selftest/ElementDataViewTest.h"
#include "selftest/ElementIteratorTest.h"
#include "selftest/ElementSpaceTest.h"
#include "selftest/FilterTest.h"
#include "selftest/IntDataViewTest.h"
#include "selftest/IntIteratorTest.h"
#include "selftest/IntegerRootSetIteratorTest.h"
#include "selftest/IntegerRootSetTest.h"
#include "selftest/IntegerSubSetTest.h"
#include "selftest/LabelRootSetIteratorTest.h"
#include "selftest/LabelRootSetTest.h"
#include "selftest/LabelSetTest.h"
#include "selftest/MultiDimAdminTest.h"
#include "selftest/MultiDimIteratorTest.h"
#include "selftest/ProcedureTest.h"
#include "selftest/ScalarTest.h"
#include "selftest/ScalarViewTest.h"
#include "selftest/SessionTest.h"
#include "selftest/StringDataViewTest.h"
#include "selftest/StringIteratorTest.h"
#include "selftest/SubSetIteratorTest.h"
#include "selftest/TupleTest.h"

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
    // Completed before the next static starts: if that one throws, this entry stays, and a later
    // call retries only the "All" entry.
    static CppUnit::AutoRegisterSuite<Fixture> own(name);
    static CppUnit::AutoRegisterSuite<Fixture> all("All");
}

} // namespace

// A row that throws ends the call there; the next call passes over the finished rows and resumes
// at the failed one.
void UnitTest::Register()
{
    // One row per fixture.
    registerFixture<UnitBaseTest>("UnitBaseTest");
    // The text is not checked against the class: a misspelt name still compiles and still reaches
    // "All", but the fixture's own name then finds no suite.
    registerFixture<BaseSetTest>("BaseSetTest");
    registerFixture<LabelSetTest>("LabelSetTest");
    registerFixture<LabelRootSetTest>("LabelRootSetTest");
    registerFixture<IntegerSubSetTest>("IntegerSubSetTest");
    registerFixture<IntegerRootSetTest>("IntegerRootSetTest");
    registerFixture<SubSetIteratorTest>("SubSetIteratorTest");
    registerFixture<LabelRootSetIteratorTest>("LabelRootSetIteratorTest");
    registerFixture<IntegerRootSetIteratorTest>("IntegerRootSetIteratorTest");
    registerFixture<DataViewTest>("DataViewTest");
    registerFixture<IntDataViewTest>("IntDataViewTest");
    registerFixture<ElementDataViewTest>("ElementDataViewTest");
    registerFixture<StringDataViewTest>("StringDataViewTest");
    registerFixture<MultiDimIteratorTest>("MultiDimIteratorTest");
    registerFixture<ElementIteratorTest>("ElementIteratorTest");
    registerFixture<StringIteratorTest>("StringIteratorTest");
    registerFixture<IntIteratorTest>("IntIteratorTest");
    registerFixture<ScalarTest>("ScalarTest");
    registerFixture<ElementSpaceTest>("ElementSpaceTest");
    registerFixture<SessionTest>("SessionTest");
    // TupleTest derives from UnitBaseTest but opens its suite with CPPUNIT_TEST_SUITE, which
    // leaves inherited tests out; those run through the base's own row.
    registerFixture<TupleTest>("TupleTest");
    registerFixture<ProcedureTest>("ProcedureTest");
    registerFixture<FilterTest>("FilterTest");
    registerFixture<MultiDimAdminTest>("MultiDimAdminTest");
    registerFixture<ScalarViewTest>("ScalarViewTest");
    registerFixture<MockMultiDimTest>("MockMultiDimTest");
    registerFixture<DoubleScalarDataViewTest>("DoubleScalarDataViewTest");
}

} // namespace duzo4rar

// C linkage keeps the symbol's name unmangled, so it can be looked up by its plain text.
extern "C" void registerUnitTests()
{
    duzo4rar::UnitTest::Register();
}
