// The data-view kit over the integer and string value kinds, which no
// registered fixture drives yet: the fifteen-test error block and the shared
// bodies run against the mock host, each case on a fixture of its own.
#include "selftest/DataViewKit.h"

#include "testhost/UnitBaseTest.h"

#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <string>

using namespace duzo4rar;

namespace {

// A fresh base fixture (session and mock host) for one case: set up, run,
// torn down however the case ends.
void onFreshFixture(const std::function<void(UnitBaseTest&)>& body)
{
    UnitBaseTest fixture;
    fixture.setUp();
    try {
        body(fixture);
    } catch (...) {
        fixture.tearDown();
        throw;
    }
    fixture.tearDown();
}

template <class Kind, class Policy>
void errorCase(kit::ErrorFamily family)
{
    onFreshFixture([family](UnitBaseTest& f) { kit::errorCase<Kind, Policy>(f, family); });
}

// All fifteen cases of the block.
template <class Kind>
void errorBlock()
{
    for (kit::ErrorFamily family : {kit::ErrorFamily::Find, kit::ErrorFamily::Empty, kit::ErrorFamily::Card,
                                    kit::ErrorFamily::Iterator, kit::ErrorFamily::Init}) {
        errorCase<Kind, kit::Close>(family);
        errorCase<Kind, kit::Throw<> >(family);
        errorCase<Kind, kit::Ignore>(family);
    }
}

template <class Kind>
void sharedBodies()
{
    onFreshFixture([](UnitBaseTest& f) { kit::construction<Kind>(f); });
    onFreshFixture([](UnitBaseTest& f) { kit::getIterator<Kind>(f); });
    onFreshFixture([](UnitBaseTest& f) { kit::getCard<Kind>(f); });
    onFreshFixture([](UnitBaseTest& f) { kit::errorInit<Kind>(f); });
}

} // namespace

class DataViewKitTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(DataViewKitTest);
    CPPUNIT_TEST(testIntErrorBlock);
    CPPUNIT_TEST(testStringErrorBlock);
    CPPUNIT_TEST(testIntSharedBodies);
    CPPUNIT_TEST(testStringSharedBodies);
    CPPUNIT_TEST(testIntFlushAllError);
    CPPUNIT_TEST(testStringFlushAllError);
    CPPUNIT_TEST_SUITE_END();

public:
    void testIntErrorBlock() { errorBlock<kit::IntKind>(); }
    void testStringErrorBlock() { errorBlock<kit::StringKind>(); }
    void testIntSharedBodies() { sharedBodies<kit::IntKind>(); }
    void testStringSharedBodies() { sharedBodies<kit::StringKind>(); }
    // A pending write whose flush fails reaches the closing call-back once,
    // when a read forces the flush.
    void testIntFlushAllError()
    {
        onFreshFixture([](UnitBaseTest& f) {
            kit::closeFlushAllErrorFind<kit::IntKind>(f, kit::setUpFlushAllError<kit::IntKind>(f, {2, 3}, 3),
                                                      {"two", "tres"});
        });
    }
    void testStringFlushAllError()
    {
        onFreshFixture([](UnitBaseTest& f) {
            kit::closeFlushAllErrorFind<kit::StringKind>(
                f, kit::setUpFlushAllError<kit::StringKind>(f, {2, 2}, "Buffer creation"), {"two", "dos"});
        });
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(DataViewKitTest);
