// registerUnitTests: the registries it fills, idempotence, and the
// running-test-name hook of the self-test fixtures.
#include "selftest/NamingTestCaller.h"
#include "testhost/UnitBaseTest.h"

#include "VarnuSelfTest.h"

#include <cppunit/Test.h>
#include <cppunit/TestResult.h>
#include <cppunit/TestResultCollector.h>
#include <cppunit/extensions/HelperMacros.h>
#include <cppunit/extensions/TestFactoryRegistry.h>

#include <memory>
#include <string>
#include <vector>

namespace selftesttest {

// Checks what registerUnitTests puts into CppUnit's process-wide factory registries, and that a
// fixture can read its running test's name. The registry tests go through suitesOf, which has a
// registry build its test tree and flattens it into plain Suite values, so the rest of the code
// compares strings and holds no CppUnit pointers. RegistrationTest registers in its setUp, before
// each of its tests, and compares those values with a hand-written table or with a second
// snapshot. The name hook is checked apart from the registries: HookProbe's suite is built and run
// inside one test, and its static log is read afterwards.
typedef std::vector<std::string> Names;

// The names of the test cases below test, depth first, in suite order.
void collectNames(CppUnit::Test* test, Names& names)
{
    // A test without children counts as a leaf. An empty suite looks the same from here, so it
    // adds its own name instead of nothing; for a fixture without tests the list would then be the
    // suite's name and could not match a table of full method names.
    if (test->getChildTestCount() == 0) {
        names.push_back(test->getName());
        return;
    }
    // The order of the children is kept, since the callers compare lists by position. The child
    // pointers belong to the parent test and are only read here.
    for (int i = 0; i < test->getChildTestCount(); ++i)
        collectNames(test->getChildTestAt(i), names);
}

// The suites a registry makes now, by suite name, each with its tests.
struct Suite {
    // The name that CppUnit gives the suite, which is the fixture's type with its namespace, such
    // as duzo4rar::UnitBaseTest. This differs from the registry's name, which is UnitBaseTest
    // alone.
    std::string name;
    // Full names such as duzo4rar::UnitBaseTest::testTest. A vector keeps both order and repeats,
    // so a test that is registered twice is listed twice.
    Names tests;
};

// Builds the registry's tests afresh on each call, so two calls with a registration between them
// give a before and an after. A name that nobody has registered under is no error: CppUnit creates
// an empty registry for it, and the result is an empty vector.
std::vector<Suite> suitesOf(const std::string& registryName)
{
    // makeTest hands a newly built tree to the caller, so the unique_ptr must delete it. The
    // registry keeps its factories and can build another tree later.
    std::unique_ptr<CppUnit::Test> root(CppUnit::TestFactoryRegistry::getRegistry(registryName).makeTest());
    std::vector<Suite> suites;
    // The root is only the wrapper that the registry puts round its suites, so its name is left
    // out and its direct children are taken as the suites.
    for (int i = 0; i < root->getChildTestCount(); ++i) {
        // The strings are copied out of the tree here. That matters because the whole tree is
        // deleted on return, while the Suite values live on in the caller.
        Suite suite{root->getChildTestAt(i)->getName(), Names()};
        collectNames(root->getChildTestAt(i), suite.tests);
        suites.push_back(suite);
    }
    return suites;
}

// The names one to a line, so that a failure shows where two lists part.
std::string joined(const Names& names)
{
    // The line break goes before each name, not after it, so the first name also starts on a line
    // of its own, below the label that CppUnit prints. The names a and b give a break, a, a break,
    // b; an empty list gives an empty text.
    std::string text;
    for (const std::string& name : names)
        text += "\n" + name;
    return text;
}

// Looks a suite up by name, so that callers need not rely on the order in which a registry makes
// its suites. The result points into the vector that was passed in: it holds only while that
// vector lives unchanged, so don't pass a temporary and keep the pointer. With equal names the
// first one wins.
const Suite* find(const std::vector<Suite>& suites, const std::string& name)
{
    for (const Suite& suite : suites) {
        if (suite.name == name)
            return &suite;
    }
    // A missing suite is an ordinary answer, so callers must test the pointer before they read
    // through it. Both do so inside the assertion itself, with the pointer on the left of the &&.
    return nullptr;
}

// Records the fixture's test name as its set-up and its test see it.
class HookProbe : public duzo4rar::UnitBaseTest {
    // This fixture is not registered anywhere, so its tests run only when
    // testHookNamesTheTestBeforeSetUp builds the suite by hand. The order of the two entries below
    // matters, because that test fetches them as children 0 and 1.
    CPPUNIT_TEST_SUITE(HookProbe);
    // Added with VARNU_SELFTEST, not CPPUNIT_TEST, because the name that m_TestName should hold is
    // what is being tested. RegistrationTest reads no such member and uses the plain macro.
    VARNU_SELFTEST(testFirst);
    VARNU_SELFTEST(testSecond);
    CPPUNIT_TEST_SUITE_END();

public:
    // Overridden only to look at the name at the earliest moment that the fixture's own code runs.
    void setUp() override
    {
        // Must stay ahead of the base call. After it, the entry could no longer show that the name
        // was there when set-up began, only that it was there once the base set-up had finished.
        seen().push_back("setUp " + m_TestName);
        UnitBaseTest::setUp();
    }
    // Logs the name again from the test body, so the record shows that the name is still the same
    // after set-up. The prefixes "setUp " and "test " tell the two moments apart when the log is
    // compared.
    void testFirst() { seen().push_back("test " + m_TestName); }
    void testSecond() { seen().push_back("test " + m_TestName); }

    // The suite creates the fixture objects and the test has no access to them, so the log is
    // static and shared by all HookProbe objects. It is returned by reference because callers both
    // append to it and clear it.
    static Names& seen()
    {
        // Created on first use and kept until the program ends, so entries from an earlier run
        // stay unless they are cleared.
        static Names names;
        return names;
    }
};

} // namespace selftesttest

using namespace selftesttest;

// Declared outside any namespace, so its own test names start with RegistrationTest.
// testOtherRegistriesStayEmpty relies on this: this fixture sits in the default registry, and its
// names must not begin with duzo4rar::.
class RegistrationTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(RegistrationTest);
    CPPUNIT_TEST(testEachRegistryHoldsItsSuite);
    CPPUNIT_TEST(testSecondRegistrationChangesNothing);
    CPPUNIT_TEST(testOtherRegistriesStayEmpty);
    CPPUNIT_TEST(testHookNamesTheTestBeforeSetUp);
    CPPUNIT_TEST_SUITE_END();

public:
    // The registries are global and outlive a test, so from the second test on this call repeats
    // an earlier registration. The exact counts below therefore hold only as long as
    // registerUnitTests adds nothing on a repeat, which testSecondRegistrationChangesNothing
    // checks. The call also lets each test run alone or in another order.
    void setUp() override { registerUnitTests(); }

    // Each fixture's registry makes its suite alone, with its tests by full
    // name in their order; "All" makes every fixture's suite.
    void testEachRegistryHoldsItsSuite()
    {
        // One row for each fixture. The rows are written out by hand, not taken from the
        // registries, so that a lost, added or moved test shows up as a difference.
        struct Case {
            // Serves three purposes: the registry to ask, the fixture's type name once duzo4rar::
            // is put before it, and the message that tells which row failed.
            const char* registry;
            // Written down apart from the list, so that a name dropped from or added to methods by
            // mistake is caught even before the registry is asked. Whoever adds a test must change
            // both, and the total of 640 as well.
            size_t count;
            // Bare method names in suite order. Entries such as error<Close<AddStringLabel> > are
            // compared as plain text, so the space between the closing brackets counts. Repeats
            // count too: SessionTest has 60 entries but 58 different names, since
            // testGetSetNotSet_throw and testGetScalarNotScalar_throw each stand twice.
            Names methods;
        };
        // The order of the rows carries no meaning, because suites are looked up by name. Within a
        // row the order of the methods does matter, as the lists are compared from front to back.
        const Case cases[] = {
            {"UnitBaseTest", 1, {"testTest"}},
            {"BaseSetTest",
             14,
             {"testAdd", "testDelete", "testFlush", "testFind", "testRefCount", "testCompatibleElement",
              "testCloseErrorCard", "testThrowErrorCard", "testIgnoreErrorCard", "testCloseErrorDeleteElement",
              "testThrowErrorDeleteElement", "testIgnoreErrorDeleteElement", "testCloseFlushAllError_close",
              "testCloseFlushAllError_getCardinality"}},
            {"LabelSetTest",
             38,
             {"testConstruction",
              "testGetIterator",
              "testFind",
              "testCreateElement",
              "testEmpty",
              "testWriteRead",
              "testFlushWhileReserving",
              "testAddDeleteInt",
              "testThrowEmpty",
              "testThrowEmpty2",
              "testInternalSetNotCommunicated",
              "testAddElement",
              "testThrowDelete",
              "testMultipleFlush",
              "testCloseFlushAllError_checkInSetForWrite",
              "testCloseFlushAllError_getIterator",
              "testCloseFlushAllError_findLabel",
              "testCloseFlushAllError_addLabel",
              "testInternalException_addLabel",
              "testInternalException_addElement",
              "testInternalException_deleteLabel",
              "testInternalException_deleteElement",
              "testInternalException_find",
              "testInitError_Close",
              "testInitError_Ignore",
              "testInitError_Throw",
              "testIgnore_Readonly",
              "testIgnore_NotExisting",
              "testAddTempElement",
              "testReboundError",
              "testRequestNr",
              "testErrorWhileGettingElements",
              "testErrorWhileGettingElementsviaElement",
              "testChildInSub",
              "testAppendLabels",
              "testSetLabels",
              "testSetLabelsBufSize",
              "testAppendLabelsBufSize"}},
            {"LabelRootSetTest",
             47,
             {"testConstruction",
              "testGetIterator",
              "testCreateElement",
              "testContains",
              "testEmpty",
              "testWriteRead",
              "testFlushWhileReserving",
              "testAddDeleteInt",
              "testThrowEmpty",
              "testThrowEmpty2",
              "testInternalSetNotCommunicated",
              "testAddElement",
              "testThrowDelete",
              "testCloseFlushAllError_checkInSetForWrite",
              "testCloseFlushAllError_getRootIterator",
              "testCloseFlushAllError_getIterator",
              "testCloseFlushAllError_contains",
              "testCloseFlushAllError_addLabel",
              "testCloseFlushAllError_addRootLabel",
              "testInternalException_addRootLabel",
              "testInternalException_deleteRootLabel",
              "testInternalException_deleteRootElement",
              "testInternalException_contains",
              "testInitError_Close",
              "testInitRootError_Close",
              "testInitError_Ignore",
              "testInitRootError_Ignore",
              "testInitError_Throw",
              "testInitRootError_Throw",
              "testInitRoot_noElspace_Close",
              "testInitRoot_noElspace_Ignore",
              "testInitRoot_noElspace_Throw",
              "testIgnore_Readonly",
              "testIgnore_NotExisting",
              "testAddTempElement",
              "testReboundError",
              "testRequestNr",
              "testErrorWhileGettingElements",
              "testErrorWhileGettingElementsviaElement",
              "testChildInSub",
              "testOrdElemRoot",
              "testRootEmpty",
              "testgetRootIteratorError",
              "testAppendLabels",
              "testSetLabels",
              "testSetLabelsBufSize",
              "testAppendLabelsBufSize"}},
            {"IntegerSubSetTest",
             42,
             {"testConstruction",
              "testEmpty",
              "testOrdinal",
              "testFind",
              "testCreateElement",
              "testEmptyFromTheStart",
              "testWriteRead",
              "testWritingOnSubSet",
              "testSetLabels",
              "testAppendLabels",
              "testSetAppendLabelsWithSubSetOrIterator",
              "testMultipleFlush",
              "error<General<EmptyWithError> >",
              "error<Ignore<EmptyWithError> >",
              "error<Close<EmptyWithError> >",
              "error<InvalidUse<AddStringElement> >",
              "error<Ignore<AddStringElement> >",
              "error<Close<AddStringElement> >",
              "error<InvalidUse<AddStringLabel> >",
              "error<Ignore<AddStringLabel> >",
              "error<Close<AddStringLabel> >",
              "error<InvalidUse<DeleteStringLabel> >",
              "error<Ignore<DeleteStringLabel> >",
              "error<Close<DeleteStringLabel> >",
              "error<FlushClose<CreateIterator> >",
              "error<FlushClose<AddIntLabel> >",
              "error<FlushClose<ContainsIntElement> >",
              "error<FlushClose<GetElements> >",
              "error<FlushCatchedInternal<AddIntLabels> >",
              "error<FlushCatchedInternal<AddIntElements> >",
              "error<FlushCatchedInternal<DeleteIntLabels> >",
              "error<FlushCatchedInternal<DeleteIntElements> >",
              "error<Ignore<ElemToOrdWithError> >",
              "error<Ignore<CreateIteratorWithError> >",
              "error<Ignore<ElementUseWithError> >",
              "testInternalException_ordToElNr",
              "testInternalException_elnrToOrd",
              "testEmptyWhileOtherThreadsStillFilling",
              "testErrorInit",
              "testOutofRange",
              "testThrow_EmptyReadOnly",
              "testIntegerReadonly"}},
            {"IntegerRootSetTest",
             6,
             {"testConstruction", "testCreateElement", "testIterator", "testFind", "testErrorOnWrite",
              "testUsedFunctions"}},
            {"SubSetIteratorTest",
             7,
             {"testElement", "testNext", "testSearch", "testIteratorAfterInsertInSet", "testReadOnly", "testAfterLast",
              "testIntegerSearch"}},
            {"LabelRootSetIteratorTest",
             6,
             {"testElement", "testNext", "testSearch", "testReadOnly", "testSearchErrorInCard", "testAfterLast"}},
            {"IntegerRootSetIteratorTest", 4, {"testTuple", "testNext", "testSearch", "testAfterLast"}},
            {"DataViewTest",
             58,
             {"testConstruction",
              "testGetIterator",
              "testGetCard",
              "testFind",
              "testErrorFind",
              "testErrorOpenIterator",
              "testErrorCard",
              "testErrorInit",
              "testFlushIB",
              "testFlushIBAll",
              "testFlushIBFalseError",
              "testFlushMaxTransmit",
              "testConvenient",
              "testConvenientError",
              "testCloseErrorFind",
              "testThrowErrorFind",
              "testIgnoreErrorFind",
              "testCloseErrorEmpty",
              "testThrowErrorEmpty",
              "testIgnoreErrorEmpty",
              "testCloseErrorCard",
              "testThrowErrorCard",
              "testIgnoreErrorCard",
              "testCloseErrorIterator",
              "testThrowErrorIterator",
              "testIgnoreErrorIterator",
              "testCloseErrorInit",
              "testThrowErrorInit",
              "testIgnoreErrorInit",
              "testCloseFlushAllError_find",
              "testCloseFlushAllError_getCardinality",
              "testCloseFlushAllError_getIterator",
              "testEmptyWithIterator",
              "testEmptyWithBuffer",
              "testTuple",
              "testUninitializedTuple",
              "testTupleValidCompatible",
              "testTupleValidError",
              "testWrite",
              "testReadonly",
              "testInsert",
              "testGetIndexDomain",
              "MultiFlushWithThreads",
              "flushIBinClose",
              "testSetValuesSingleBlock",
              "testSetValuesNrIncorrect",
              "testSetDoubleValues",
              "testSetIntValues",
              "testSetCharValues",
              "testSetStringValues",
              "testSetValuesCMO",
              "testROSetValuesError",
              "testSetValuesWithActiveBuffer",
              "testMultipleViews",
              "testSetValuesTriggersFlush",
              "testSetValuesSetError",
              "testSetValuesFlushError",
              "testSetValuesEmptyDomain"}},
            {"IntDataViewTest",
             36,
             {"testConstruction",
              "testGetIterator",
              "testGetCard",
              "testFind",
              "testErrorFind",
              "testErrorOpenIterator",
              "testErrorCard",
              "testErrorInit",
              "testConvenient",
              "testValueRenumber",
              "testCloseErrorFind",
              "testThrowErrorFind",
              "testIgnoreErrorFind",
              "testCloseErrorEmpty",
              "testThrowErrorEmpty",
              "testIgnoreErrorEmpty",
              "testCloseErrorCard",
              "testThrowErrorCard",
              "testIgnoreErrorCard",
              "testCloseErrorIterator",
              "testThrowErrorIterator",
              "testIgnoreErrorIterator",
              "testCloseErrorInit",
              "testThrowErrorInit",
              "testIgnoreErrorInit",
              "testEmpty",
              "testInvalidTuple",
              "testCreateTuple",
              "testWrite",
              "testReadOnly",
              "testInsert",
              "testSetDoubleValues",
              "testSetIntValues",
              "testSetCharValues",
              "testSetStringValues",
              "testCloseFlushAllError_find"}},
            {"ElementDataViewTest",
             51,
             {"testConstruction",
              "testGetIterator",
              "testGetCard",
              "testFind",
              "testConvenient",
              "testErrorFind",
              "testErrorOpenIterator",
              "testErrorCard",
              "testErrorInit",
              "testFlushIB",
              "testCloseErrorFind",
              "testThrowErrorFind",
              "testIgnoreErrorFind",
              "testCloseErrorEmpty",
              "testThrowErrorEmpty",
              "testIgnoreErrorEmpty",
              "testCloseErrorCard",
              "testThrowErrorCard",
              "testIgnoreErrorCard",
              "testCloseErrorIterator",
              "testThrowErrorIterator",
              "testIgnoreErrorIterator",
              "testCloseErrorInit",
              "testThrowErrorInit",
              "testIgnoreErrorInit",
              "testCloseFlushAllError_find",
              "testFlushWithStack",
              "testCreateTuple",
              "testTupleValidCompatible",
              "testWrite",
              "testReadOnly",
              "testInsertInt",
              "testInsertChar",
              "testInsertIntErrorClose",
              "testInsertCharErrorClose",
              "testSetDoubleValues",
              "testSetIntValues",
              "testSetCharValues",
              "testSetStringValues",
              "testSetCharValuesNotInRoot",
              "testSetStringValuesNotInRoot",
              "testSetIntValuesNotInSet",
              "testSetCharValuesIntRange",
              "testSetIntValuesIntRange",
              "testSetElementValueFromString",
              "testSetElementValueFromInt",
              "testGetElementValueToString",
              "testGetElementValueToInt",
              "testOutofRangeRangeInt",
              "testIntElementView",
              "testStringElementView"}},
            {"StringDataViewTest",
             34,
             {"testConstruction",
              "testGetIterator",
              "testGetCard",
              "testFind",
              "testErrorFind",
              "testErrorOpenIterator",
              "testErrorCard",
              "testErrorInit",
              "testConvenient",
              "testCloseErrorFind",
              "testThrowErrorFind",
              "testIgnoreErrorFind",
              "testCloseErrorEmpty",
              "testThrowErrorEmpty",
              "testIgnoreErrorEmpty",
              "testCloseErrorCard",
              "testThrowErrorCard",
              "testIgnoreErrorCard",
              "testCloseErrorIterator",
              "testThrowErrorIterator",
              "testIgnoreErrorIterator",
              "testCloseErrorInit",
              "testThrowErrorInit",
              "testIgnoreErrorInit",
              "testCloseFlushAllError_find",
              "testCreateTuple",
              "testTupleValidCompatible",
              "testWrite",
              "testReadOnly",
              "testInsert",
              "testSetDoubleValues",
              "testSetIntValues",
              "testSetCharValues",
              "testSetStringValues"}},
            {"MultiDimIteratorTest",
             36,
             {"testOutDatedCallBack", "testReadOnly", "testAfterLast", "testDataTypes", "testSimpleNext",
              "testSearchNextMixed", "testManyBlocksNextAndGetValue", "testSearchConv", "testReset", "testGetTuple",
              "testTuple", "testBrackets", "testConvenientErrors", "testBlocks", "testGettingBlocksErrorThrow",
              "testResetErrorThrow", "testNextErrorThrow", "testGetTupleErrorThrow", "testGetValueErrorThrow",
              "testGetWrongValueThrow", "testWrongAsThrow", "testGettingBlocksErrorIgnore", "testResetErrorIgnore",
              "testNextErrorIgnore", "testGetTupleErrorIgnore", "testGetValueErrorIgnore", "testGetWrongValueIgnore",
              "testGettingBlocksErrorClose", "testResetErrorClose", "testNextErrorClose", "testSearchErrorClose",
              "testGetTupleErrorClose", "testGetValueErrorClose", "testGetWrongValueClose", "testWrongAsClose",
              "testIteratorNOTood"}},
            {"ElementIteratorTest", 3, {"testCreateElement", "testGetValue", "testAs"}},
            {"StringIteratorTest",
             5,
             {"testCreateElement", "testGetValue", "testGetValueError", "testAs", "testAsError"}},
            {"IntIteratorTest", 2, {"testGetValue", "testAs"}},
            {"ScalarTest",
             62,
             {"testAll", "testStringElementScalar", "testIntElementScalar", "testAllElement", "testAllElementIntRange",
              "testAllString", "testAllInt", "testGetFromSession", "testScalarIntRO", "testScalarDoubleRO",
              "testScalarElementRO", "testScalarStringRO", "testDefaultErrorSetInt", "testDefaultErrorSetElement",
              "testDefaultErrorSetDouble", "testDefaultErrorSetString", "testDefaultErrorOnChanged", "testErrorGetInt",
              "testErrorGetElement", "testErrorGetDouble", "testErrorGetString", "testErrorSetInt",
              "testErrorSetElement", "testErrorSetDouble", "testErrorSetString", "testSetBool",
              "testThrowDefaultErrorSetInt", "testThrowDefaultErrorSetElement", "testThrowDefaultErrorSetDouble",
              "testThrowDefaultErrorSetString", "testThrowDefaultErrorOnChanged", "testThrowErrorGetInt",
              "testThrowErrorGetElement", "testThrowErrorGetDouble", "testThrowErrorGetString", "testThrowErrorSetInt",
              "testThrowErrorSetElement", "testThrowErrorSetDouble", "testThrowErrorSetString",
              "testIgnoreDefaultErrorSetInt", "testIgnoreDefaultErrorSetElement", "testIgnoreDefaultErrorSetDouble",
              "testIgnoreDefaultErrorSetString", "testIgnoreDefaultErrorOnChanged", "testIgnoreErrorGetInt",
              "testIgnoreErrorGetElement", "testIgnoreErrorGetDouble", "testIgnoreErrorGetString",
              "testIgnoreErrorSetInt", "testIgnoreErrorSetElement", "testIgnoreErrorSetDouble",
              "testIgnoreErrorSetString", "testErrorInitElementIgnore", "testErrorInitElementClose",
              "testSetValueElementNotExist", "testErrorAfterChangeGetCard", "testErrorAfterChangegetDoubleValue",
              "testErrorAfterChangegetIntValue", "testErrorAfterChangegetStringValue",
              "testErrorAfterChangegetElementValue", "testSetGetElementValueFromString",
              "testSetGetElementValueFromInt"}},
            {"ElementSpaceTest",
             17,
             {"testGetLabel", "testGetElement", "testHoles", "testErrorThrow", "testErrorClose", "testErrorIgnore",
              "testRenumber", "testSets", "testRealizeLabels", "testFlushSets", "testIntegerElementSpace",
              "testSlowGetLabels", "testSlowGetLabels_Throw", "testSlowGetLabels_Ignore", "testSlowGetLabels_Close",
              "testSlowGetLabel_TimeOut", "testRequestNrGetLabels"}},
            {"SessionTest",
             60,
             {"testGetOptions", "testBufferOverflow", "testBoundedFlibUndelayed", "testBoundedFlibDelayed",
              "testMaxBufferSize", "testMaxBufferSize2", "testTimeOut", "testUpdateDataTimeOut", "testGetSameData",
              "testCaseInsensitiveDataRetrieval", "testCloseAllData", "testGetSet", "testGetProcedure",
              "testGetChanges", "testSetWrites", "testCloseWhileLabelsComeIn",
              // The throwing twins, then the closing twins, in the same order.
              "testErrorGetData_throw", "testErrorInitData_throw", "testErrorInitScalar_throw",
              "testErrorInitSet_throw", "testErrorInitProcedure_throw", "testErrorGetProcedure_throw",
              "testErrorGetElementSpace_throw", "testErrorClose_throw", "testGetSetNotSet_throw",
              "testGetScalarNotScalar_throw", "testGetMultiDimNotMultiDim_throw", "testErrorGetData_close",
              "testErrorInitData_close", "testErrorInitScalar_close", "testErrorInitSet_close",
              "testErrorInitProcedure_close", "testErrorGetProcedure_close", "testErrorGetElementSpace_close",
              "testErrorClose_close", "testGetSetNotSet_close", "testGetScalarNotScalar_close",
              "testGetMultiDimNotMultiDim_close",
              // No number 2.
              "testRefreshDataError_close_1", "testRefreshDataError_close_3", "testRefreshDataError_close_4",
              "testRefreshDataError_close_5", "testRefreshDataError_close_6", "testRefreshData_MultipleError",
              // The two repeated entries.
              "testGetSetNotSet_throw", "testGetScalarNotScalar_throw",
              "testFlushInReserve", "testClearBuffers", "testRequestNr_ElementData", "testRequestNr_StringData",
              "testRequestNr_DoubleData", "testRequestNr_IntData", "testRequestNr_Set", "testRequestNr_IntSet",
              "testRequestNr_renumber", "testFlibAll", "testLimitedFLIB_amount", "testMutipleFlushError",
              "testFlushAndOtherErrorCombi", "testCharacterEncoding"}},
            {"TupleTest",
             46,
             {"testCreateTuple",
              "testLabels",
              "testStream",
              "testOrdinals",
              "testConverting",
              "testPrintLabel",
              "testAddLabel",
              "testAddIntLabel",
              "testIntegers",
              "testClone",
              "testOrdErrorSC",
              "testGetIntLabelErrorSC",
              "testSetIntLabelErrorSC",
              "testnocheck_setIntLabelErrorSc",
              "testsetLabelErrorSc",
              "testaddLabelErrorSc",
              "testIntElemGetLabelErrorSC",
              "testIntElemSetLabelErrorSC",
              "testIncorrectDimension",
              "testIncorrectconstDimension",
              "testSilentElementErrors",
              "testSilentRootElementErrors",
              "testSilentIntElementErrors",
              "testSilentTupleErrors",
              "testCloseFlushAllError_setLabel",
              "testCloseFlushAllError_setIntLabel",
              "testCloseFlushAllError_setOrd",
              "testCloseFlushAllError_setIntOrd",
              "testCloseFlushAllError_setRootOrd",
              "testCloseFlushAllError_getOrd",
              "testCloseFlushAllError_getIntOrd",
              "testCloseFlushAllError_getRootOrd",
              "testCloseFlushAllError_check_setLabel",
              "testCloseFlushAllError_check_setIntLabel",
              "testCloseFlushAllError_check_setOrd",
              "testCloseFlushAllError_check_setIntOrd",
              "testCloseFlushAllError_check_setRootOrd",
              "testCloseFlushAllError_addLabel",
              "testCloseFlushAllError_addIntLabel",
              "testCloseFlushAllError_addRootLabel",
              "testInternalException_getLabel",
              "testInternalException_setOrdinal",
              "testInternalException_checkSetOrdinal",
              "testTupleAssign",
              "testAssignElementNotExist",
              "testReadUninitializedElement"}},
            {"ProcedureTest",
             20,
             {"testRunNoChanges", "testRunWithChanges", "testRunWithError", "testRunWithErrorAndChanges",
              "testRunWithArgs", "testTimeOut", "testTimeOutNoWaitForCancel", "testTimeOutThrow",
              "testTimeOutSessionClose", "testArguments", "testErrorRunSessionClose", "testErrorArgsSessionClose",
              "testErrorGetArgSessionClose", "testErrorRunIgnore", "testErrorGetArgIgnore", "testRunNr", "testAbort",
              "testAbortWhileNotRunning", "testAbortTimeOut", "testRunAfterAbortShouldBeOK"}},
            {"FilterTest",
             13,
             {"testCreateFromMultiDim", "testElements", "testRestrictDomain", "testRestrictDomainFailSubset",
              "testRestrictDomainFailElementSpace", "testRestrictElement", "testRestrictLabel", "testRestrictLabelFail",
              "testRestrictIntLabel", "testRestrictIntLabelFail", "testToString", "testCopyCtor",
              "testCreateDuveFilter"}},
            {"MultiDimAdminTest",
             17,
             {"testCloseAdmin", "testCloseAdminWithRange", "testCloseView", "testCloseViewWithRange", "testSync",
              "testDimension", "testIteratorView", "testIteratorOutOfDate", "testIteratorOnView",
              "testIteratorOnViewOutOfDate", "testEmptyMain", "testEmptyScalarView", "testEmptyView",
              "testErrorFlushInBackGround", "testErrorFlushInUpdateData", "testErrorFlushforOtherView",
              "testCombiFlushWriteError"}},
            {"ScalarViewTest",
             11,
             {"testScalarFunc", "testViewFunc", "testDoubleFunc", "testIntFunc", "testElementFunc", "testStringFunc",
              "testZeroTuple", "testIterator", "testSetValues", "testSetValuesCMO", "testDimensionErrorBracket"}},
            {"MockMultiDimTest",
             3,
             {"testOpenFilterViewIdentity", "testOpenFilterView", "testOpenFilterIterator"}},
            {"DoubleScalarDataViewTest", 1, {"testScalarValueSimple"}},
        };
        // Every fixture of the library, and every test of each.
        size_t total = 0;
        // Adds up the written counts, not the lengths of the lists. The two are tied together
        // later, row by row, so the total in the end covers the real lists.
        for (const Case& c : cases)
            total += c.count;
        // Fixes the number of rows, so that a row deleted together with its tests cannot go by
        // unseen. The cast is needed because CPPUNIT_ASSERT_EQUAL wants both sides to have the
        // same type, and sizeof yields size_t.
        CPPUNIT_ASSERT_EQUAL(size_t(27), sizeof cases / sizeof cases[0]);
        // Catches a change made consistently inside one row. If a name is removed and its count
        // lowered from 14 to 13, the row still agrees with itself, but the sum falls to 639.
        CPPUNIT_ASSERT_EQUAL(size_t(640), total);
        // Taken once before the loop, since each call builds the tests of every fixture again.
        const std::vector<Suite> all = suitesOf("All");
        // Together with the lookup at the end of the loop this rules out extra suites: "All" holds
        // 27, and each of the 27 different names in the table must be found there, which leaves no
        // room for another.
        CPPUNIT_ASSERT_EQUAL(sizeof cases / sizeof cases[0], all.size());
        // A failed assertion throws and ends the test, so only the first row that differs is
        // reported. That is why each assertion here carries the registry's name.
        for (const Case& c : cases) {
            // The suite is named after the fixture's type, and so is every
            // test in it.
            const std::string suite = std::string("duzo4rar::") + c.registry;
            // Builds the full names to expect. The row UnitBaseTest with testTest becomes
            // duzo4rar::UnitBaseTest::testTest, and the suite part in front is the same for the
            // whole row.
            Names tests;
            for (const std::string& method : c.methods)
                tests.push_back(suite + "::" + method);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.registry, c.count, tests.size());
            const std::vector<Suite> own = suitesOf(c.registry);
            // Has to come before own[0] is read, because indexing an empty vector is undefined. It
            // also shows that the fixture's registry holds no second suite.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.registry, size_t(1), own.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.registry, suite, own[0].name);
            // The lists are turned into text first because CPPUNIT_ASSERT_EQUAL must print both
            // values, and a vector has no stream output. The text differs when a name is missing,
            // extra, repeated or out of place.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.registry, joined(tests), joined(own[0].tests));
            const Suite* inAll = find(all, suite);
            // A plain comparison is enough here, as the line above has already shown the names in
            // readable form. The test for null comes first, so a suite that is absent from "All"
            // fails the assertion instead of crashing.
            CPPUNIT_ASSERT_MESSAGE(c.registry, inAll && inAll->tests == tests);
        }
    }

    // Compares snapshots from before and after, not fixed numbers, so it needs no change when
    // fixtures are added. The first registration has already happened in setUp.
    void testSecondRegistrationChangesNothing()
    {
        const std::vector<Suite> before = suitesOf("All");
        const size_t ownBefore = suitesOf("UnitBaseTest").size();
        // Two more calls follow the one in setUp. If each of them added the suites again, the 27
        // in "All" would grow to 81 and the size check below would fail.
        registerUnitTests();
        registerUnitTests();
        const std::vector<Suite> after = suitesOf("All");
        CPPUNIT_ASSERT_EQUAL(before.size(), after.size());
        // Equal sizes alone would miss one suite being replaced by another, so each earlier suite
        // must be found again with the same tests in the same order.
        for (const Suite& suite : before) {
            const Suite* again = find(after, suite.name);
            CPPUNIT_ASSERT_MESSAGE(suite.name, again && again->tests == suite.tests);
        }
        // A fixture's own registry is filled apart from "All" and could grow on its own, so one of
        // them is checked as well.
        CPPUNIT_ASSERT_EQUAL(ownBefore, suitesOf("UnitBaseTest").size());
    }

    // Registry names are exact, and CppUnit's default registry gets nothing.
    void testOtherRegistriesStayEmpty()
    {
        // The names differ from real ones only in case or by the added namespace. A lookup that
        // ignored case or accepted the full type name would return a suite here and break the
        // expected 0.
        for (const char* name :
             {"unitbasetest", "duzo4rar::UnitBaseTest", "all", "sessiontest", "duzo4rar::SessionTest"})
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name, size_t(0), suitesOf(name).size());
        // Without an argument getRegistry returns CppUnit's default registry, which is a different
        // one from "All". It is not empty in this program, since RegistrationTest itself is
        // registered there, so the check looks at the names and not at the count.
        std::unique_ptr<CppUnit::Test> defaults(CppUnit::TestFactoryRegistry::getRegistry().makeTest());
        Names names;
        collectNames(defaults.get(), names);
        // The prefix duzo4rar:: is 10 characters long, and comparing just those tests the start of
        // the name. A shorter name is no problem: compare then takes what there is and reports a
        // difference.
        for (const std::string& name : names)
            CPPUNIT_ASSERT_MESSAGE(name, name.compare(0, 10, "duzo4rar::") != 0);
    }

    // The fixture knows its test's full name when its set-up starts, and a
    // later test's name replaces it.
    void testHookNamesTheTestBeforeSetUp()
    {
        // The log is static, so entries from an earlier run in the same process would otherwise
        // stand in front of the four expected ones.
        HookProbe::seen().clear();
        // suite() returns a new suite that belongs to the caller. It must stay alive past the run,
        // because the names are read from its children afterwards.
        std::unique_ptr<CppUnit::Test> suite(HookProbe::suite());
        CppUnit::TestResult controller;
        CppUnit::TestResultCollector result;
        // The controller keeps only the pointer and does not own the collector, so the collector
        // has to exist for the whole run.
        controller.addListener(&result);
        suite->run(&controller);
        // A failure or an exception in a HookProbe test does not leave run; it is only handed to
        // the listener. Without this check it would go unnoticed here, or show up merely as a
        // puzzling difference in the log.
        CPPUNIT_ASSERT_EQUAL(0, result.testFailuresTotal());

        const std::string first = suite->getChildTestAt(0)->getName();
        const std::string second = suite->getChildTestAt(1)->getName();
        // The expected log is built from names that the suite itself reports, so one of them is
        // held against a literal. If the suite and the hook both gave empty names, the comparison
        // of the logs alone would still succeed.
        CPPUNIT_ASSERT_EQUAL(std::string("selftesttest::HookProbe::testFirst"), first);
        // Four entries in running order. The third shows that the second test's name is already in
        // place at its set-up; a name left over from the first test would appear there instead.
        const Names expected = {"setUp " + first, "test " + first, "setUp " + second, "test " + second};
        // Compares number, order and text at once. The plain assertion is used because the
        // equality macro would have to print the vectors.
        CPPUNIT_ASSERT(HookProbe::seen() == expected);
    }
};

// Adds this fixture to the default registry during static initialisation, before main starts, so a
// runner that builds the default registry finds it without further calls.
CPPUNIT_TEST_SUITE_REGISTRATION(RegistrationTest);
