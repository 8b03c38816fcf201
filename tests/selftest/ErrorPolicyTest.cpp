// The error policies of the self-tests (UnitBaseTest::error and the policies
// of the integer subset fixture): each must fail where a command does not
// fail as the policy requires, so that the registered instances cannot pass
// without the failure they are about.
#include "selftest/IntegerSubSetTest.h"
#include "selftest/NamingTestCaller.h"
#include "session/Session.h"
#include "sets/IntegerSubSet.h"

#include <cppunit/Exception.h>
#include <cppunit/TestFailure.h>
#include <cppunit/TestResult.h>
#include <cppunit/TestResultCollector.h>
#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <memory>
#include <string>

using namespace duzo4rar;

namespace policytest {

// The integer subset fixture with commands of the test's own, on its
// "DefaultIntSet" (m_Set).
class PolicyProbe : public IntegerSubSetTest {
public:
    static PolicyProbe& of(UnitBaseTest* fixture) { return *static_cast<PolicyProbe*>(fixture); }

    // A read that neither asks the host nor flushes: no failure.
    struct NoFailure {
        static void execute(UnitBaseTest* fixture) { CPPUNIT_ASSERT(of(fixture).m_Set->getName()); }
    };
    // Invalid use (code 4), one message.
    struct OneFailure {
        static void execute(UnitBaseTest* fixture) { of(fixture).m_Set->add("aap"); }
    };
    // Code 5: a varnu::RuntimeException under the default call-back.
    struct RuntimeFailure {
        static void execute(UnitBaseTest* fixture) { of(fixture).m_Set->createElement()->setOrdinal(99); }
    };
    // Two sets' inserts fail in one flush: one failure with two messages.
    struct TwoFailures {
        static void execute(UnitBaseTest* fixture)
        {
            PolicyProbe& probe = of(fixture);
            probe.faec_insertSetErrorSet();
            probe.m_Set->add(13);
            probe.setDefaultError(probe.m_Set);
            probe.m_Session->updateData(-1);
        }
    };
    // The library's internal exception of a failing session-wide flush,
    // uncaught.
    struct InternalFailure {
        static void execute(UnitBaseTest* fixture) { of(fixture).m_Session->flushAll(true, -1); }
    };
};

// How a test ended.
enum Outcome { Passed, Failed, Error };

struct Run {
    Outcome outcome;
    std::string description; // the failure's short description
    std::string details;     // its details, one "- " line each
};

// Runs the test method on a fresh fixture, as a registry's suite would.
Run runTest(void (PolicyProbe::*method)())
{
    NamingTestCaller<PolicyProbe> caller("policy", method, new PolicyProbe());
    CppUnit::TestResult controller;
    CppUnit::TestResultCollector result;
    controller.addListener(&result);
    caller.run(&controller);
    if (result.failures().empty())
        return {Passed, std::string(), std::string()};
    const CppUnit::TestFailure* failure = result.failures().front();
    const CppUnit::Message& message = failure->thrownException()->message();
    return {failure->isError() ? Error : Failed, message.shortDescription(), message.details()};
}

} // namespace policytest

using namespace policytest;

class ErrorPolicyTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ErrorPolicyTest);
    CPPUNIT_TEST(testEachPolicyFailsWhereItMust);
    CPPUNIT_TEST_SUITE_END();

public:
    void testEachPolicyFailsWhereItMust()
    {
        typedef PolicyProbe P;
        const struct {
            const char* what;
            void (PolicyProbe::*method)();
            Outcome outcome;
            // Each must occur in the failure's details; empty for a pass.
            std::vector<std::string> details;
        } cases[] = {
            // A class of the family is enough for General.
            {"General, invalid use", &P::error<P::General<P::OneFailure> >, Passed, {}},
            {"General, runtime error", &P::error<P::General<P::RuntimeFailure> >, Passed, {}},
            {"General, no failure", &P::error<P::General<P::NoFailure> >, Failed,
             {"Expression: false", "expected an Exception"}},
            {"InvalidUse, invalid use", &P::error<P::InvalidUse<P::OneFailure> >, Passed, {}},
            // Another class of the family ends the test as an error.
            {"InvalidUse, runtime error", &P::error<P::InvalidUse<P::RuntimeFailure> >, Error, {}},
            {"InvalidUse, no failure", &P::error<P::InvalidUse<P::NoFailure> >, Failed,
             {"Expression: false", "expected an InvalidUseException"}},
            {"Ignore, one failure", &P::error<P::Ignore<P::OneFailure> >, Passed, {}},
            {"Ignore, two messages", &P::error<P::Ignore<P::TwoFailures> >, Failed,
             {"Expected: 1", "Actual  : 2"}},
            {"Ignore, no failure", &P::error<P::Ignore<P::NoFailure> >, Failed, {"Expected: 1", "Actual  : 0"}},
            {"Close, one failure", &P::error<P::Close<P::OneFailure> >, Passed, {}},
            {"Close, two messages", &P::error<P::Close<P::TwoFailures> >, Failed, {"Expected: 1", "Actual  : 2"}},
            {"Close, no failure", &P::error<P::Close<P::NoFailure> >, Failed, {"Expected: 1", "Actual  : 0"}},
            {"FlushClose, a flushing insert", &P::error<P::FlushClose<P::AddIntLabel> >, Passed, {}},
            {"FlushClose, nothing flushed", &P::error<P::FlushClose<P::NoFailure> >, Failed,
             {"Expected: 1", "Actual  : 0"}},
            {"FlushCatchedInternal, the flush fails", &P::error<P::FlushCatchedInternal<P::AddIntLabels> >, Passed,
             {}},
            // Whatever the call-back collected, as long as the command returns.
            {"FlushCatchedInternal, nothing fails", &P::error<P::FlushCatchedInternal<P::NoFailure> >, Passed, {}},
            {"FlushCatchedInternal, another failure", &P::error<P::FlushCatchedInternal<P::OneFailure> >, Passed,
             {}},
            {"FlushCatchedInternal, uncaught", &P::error<P::FlushCatchedInternal<P::InternalFailure> >, Failed,
             {"Expression: false", "This Exception should have been catched."}},
        };
        for (const auto& c : cases) {
            const Run run = runTest(c.method);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what + (": " + run.description + run.details), int(c.outcome),
                                         int(run.outcome));
            for (const std::string& detail : c.details)
                CPPUNIT_ASSERT_MESSAGE(c.what + (": " + run.details), run.details.find(detail) != std::string::npos);
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ErrorPolicyTest);
