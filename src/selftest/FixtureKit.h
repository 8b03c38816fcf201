#ifndef DUZO4RAR_FIXTUREKIT_H
#define DUZO4RAR_FIXTUREKIT_H

// The scenario kit of the self-test fixtures: the pieces that fixture after
// fixture repeats, written once so that a fixture's registered test stays a
// one-line method over a row of its own.
//
//   VARNU_CHECK(condition, text)   a boolean check that names its expression
//   expectThrow<E>(call, text)     a refusal under the default call-back
//   expectNoInternalException(call)
//                                  nothing internal escapes a public call
//   Expected, expectMessages       what a failure must look like, and the
//                                  check of a message list against it
//   Throw<E>, Ignore, Close        the three error policies as traits:
//                                  install() and expectFailure(op, expected)
//   runUnderPolicy<Policy>(...)    installs the policy before or after the
//                                  test's world, runs the operation, checks
//                                  the failure
//   injectDefaultError, clearError the default error of a mock, and its end
//   repeatUntil, repeatUntilMessage
//                                  bounded loops that run until a condition
//                                  holds, or until a message arrives
//   Step, readOnlyProbe(...)       reads that stay silent, writes that each
//                                  add one message
//   failingFlush<Policy>(...)      prepare a failing flush, run the
//                                  operation that flushes, check the one
//                                  message and the neutral value
//
// Every check fails the running test through CppUnit's assertions and keeps
// the fixture's own failure text where the fixture has one ("expected
// throw", "expected a throw..."). A check that wants a label for its
// failure takes it as `what`.
//
// Threads: everything runs on the test's thread, as the fixture and the user
// call-backs do (the library calls a user call-back only on the thread of
// the failing public call). Nothing here locks or waits, apart from what the
// operations handed in do.
//
// The kit is generic over the fixture: it needs only the public members of
// UnitBaseTest (the session, the two user call-backs, the error modes).

#include "session/InternalException.h"
#include "testhost/AssertEquals.h"
#include "testhost/MockErrorBase.h"
#include "testhost/UnitBaseTest.h"

#include "Varnu.h"

#include <cppunit/Asserter.h>
#include <cppunit/Message.h>
#include <cppunit/SourceLine.h>
#include <cppunit/TestAssert.h>

#include <functional>
#include <string>
#include <vector>

namespace duzo4rar {
namespace kit {

typedef std::vector<varnu::VarnuMessage> Messages;

// --- boolean checks ------------------------------------------------------------

// Fails, where the condition is false, as CppUnit's own assertion of
// `expression` does: "assertion failed", "Expression: " + expression, and
// message as a further detail when it is not empty. For checks written once
// for many callers, whose expression text is the callers' (VARNU_CHECK).
inline void check(bool condition, const char* expression, const std::string& message, const CppUnit::SourceLine& line)
{
    if (condition)
        return;
    CppUnit::Message failure("assertion failed", std::string("Expression: ") + expression);
    if (!message.empty())
        failure.addDetail(message);
    CppUnit::Asserter::fail(failure, line);
}

// --- refusals ----------------------------------------------------------------

// Runs call. An exception of class E (or derived) is the expected refusal and
// is dropped. When call returns, the test fails with CppUnit's message form
// of asserting false: "assertion failed", "Expression: false" and text. Any
// other exception (CppUnit's own failures included) passes through, so a
// refusal of the wrong class ends the test as an error.
template <class E, class Call>
void expectThrow(Call call, const char* text)
{
    try {
        call();
    } catch (const E&) {
        return;
    }
    CPPUNIT_ASSERT_MESSAGE(text, false);
}

// Runs call; an InternalException that reaches here fails the test with
// "This Exception should have been catched.": every public operation must
// hand it to its error handler.
template <class Call>
void expectNoInternalException(Call call)
{
    try {
        call();
    } catch (const InternalException&) {
        CPPUNIT_ASSERT_MESSAGE("This Exception should have been catched.", false);
    }
}

// --- what a failure must look like -------------------------------------------

struct Expected {
    // The messages a user call-back receives (the default call-back raises
    // the first).
    unsigned long count = 1;
    // The text and code of the first message; not checked when null or
    // negative.
    const char* firstText = nullptr;
    int code = -1;
    // The test's own failure text when nothing is thrown.
    const char* noThrowText = "expected a throw...";
};

// One failure of count messages whose first has code and text.
inline Expected failure(unsigned long count, const char* firstText = nullptr, int code = -1)
{
    Expected expected;
    expected.count = count;
    expected.firstText = firstText;
    expected.code = code;
    return expected;
}

// messages holds expected.count messages, the first with the expected code
// and text where they are given; what labels every assertion.
inline void expectMessages(const Messages& messages, const Expected& expected, const std::string& what = "")
{
    VARNU_ASSERT_EQUAL_MESSAGE(what, expected.count, messages.size());
    if (messages.empty())
        return;
    if (expected.code >= 0)
        VARNU_ASSERT_EQUAL_MESSAGE(what, expected.code, messages[0].code);
    if (expected.firstText)
        VARNU_ASSERT_EQUAL_MESSAGE(what, expected.firstText, messages[0].text);
}

// --- the three error policies --------------------------------------------------
//
// A policy knows how a failure shows: install() sets the error mode on the
// fixture's session; messages() is the list a user call-back fills (empty
// for the default call-back); expectFailure(fixture, op, expected) runs the
// operation and checks the failure. Scenarios hold no test of which policy
// runs.

// The default call-back: the first message leaves the operation as an
// exception of class E (the varnu::Exception family). Its what() and which()
// are checked against the first text and code where given.
template <class E = varnu::Exception>
struct Throw {
    static void install(UnitBaseTest&) {}
    static const Messages& messages(UnitBaseTest&)
    {
        static const Messages none;
        return none;
    }
    template <class Op>
    static void expectFailure(UnitBaseTest&, Op op, const Expected& expected)
    {
        bool thrown = false;
        std::string text;
        int code = -1;
        try {
            op();
        } catch (const E& e) {
            thrown = true;
            text = e.what();
            code = e.which();
        }
        if (!thrown)
            CPPUNIT_ASSERT_MESSAGE(expected.noThrowText, false);
        if (expected.code >= 0)
            VARNU_ASSERT_EQUAL(expected.code, code);
        if (expected.firstText)
            VARNU_ASSERT_EQUAL(expected.firstText, text);
    }
};

// What the two user call-backs share: the operation returns, and the list
// Policy::messages names holds the messages.
template <class Policy>
struct Collecting {
    template <class Op>
    static void expectFailure(UnitBaseTest& fixture, Op op, const Expected& expected)
    {
        op();
        expectMessages(Policy::messages(fixture), expected);
    }
};

// The collecting call-back (UnitBaseTest::userIgnoreError): m_MockCB holds
// the messages.
struct Ignore : Collecting<Ignore> {
    static void install(UnitBaseTest& fixture) { fixture.userIgnoreError(); }
    static const Messages& messages(UnitBaseTest& fixture) { return fixture.m_MockCB.m_messages; }
};

// The session-closing call-back (UnitBaseTest::userCloseSessionOnError):
// m_MockCallBackSessionClose holds the messages, and the session is gone
// (the test must not touch it afterwards).
struct Close : Collecting<Close> {
    static void install(UnitBaseTest& fixture) { fixture.userCloseSessionOnError(); }
    static const Messages& messages(UnitBaseTest& fixture) { return fixture.m_MockCallBackSessionClose.m_messages; }
};

// Where a scenario installs its policy: before it builds its world (so that
// failures while building reach the policy too) or between the world and
// the operation.
enum class InstallAt { BeforeWorld, AfterWorld };

// Installs Policy at `at`, builds the world, runs op and checks that it
// failed as expected.
template <class Policy, class World, class Op>
void runUnderPolicy(UnitBaseTest& fixture, InstallAt at, World world, Op op, const Expected& expected)
{
    if (at == InstallAt::BeforeWorld)
        Policy::install(fixture);
    world();
    if (at == InstallAt::AfterWorld)
        Policy::install(fixture);
    Policy::expectFailure(fixture, op, expected);
}

// --- injected errors -------------------------------------------------------------

// The mock answers from now on with the default error {666,
// "muhahahahahaha"} (status flags 1).
inline void injectDefaultError(MockErrorBase& mock)
{
    mock.setDefaultError();
}

// The mock answers without error again: flags 0, no messages.
inline void clearError(MockErrorBase& mock)
{
    mock.status.flags = 0;
    mock.status.messages.clear();
}

// --- loops -------------------------------------------------------------------------

// Passes a loop that waits for a message may take before the test gives up:
// far more than any scenario needs, far fewer than a hang.
const int MaxPasses = 10000;

// Runs pass until done() holds, asking before every pass; fails with what
// and the number of passes when maxPasses passes left it false. Returns the
// passes run.
template <class Done, class Pass>
int repeatUntil(Done done, Pass pass, const std::string& what, int maxPasses = MaxPasses)
{
    int passes = 0;
    while (!done()) {
        if (passes == maxPasses)
            CPPUNIT_FAIL(what + ": no end after " + std::to_string(passes) + " passes");
        pass();
        ++passes;
    }
    return passes;
}

// Runs pass until messages holds at least one message (repeatUntil).
template <class Pass>
int repeatUntilMessage(const Messages& messages, Pass pass, const std::string& what, int maxPasses = MaxPasses)
{
    return repeatUntil([&messages] { return !messages.empty(); }, pass, what + " (waiting for a message)",
                       maxPasses);
}

// --- read-only probe -------------------------------------------------------------

// One labelled operation of a probe.
struct Step {
    const char* what;
    std::function<void()> run;
};

// On data the host reports read-only: every read runs without a message;
// then between() (reopening what the reads closed, say); then every write
// adds exactly one message to messages, the first of which must be as
// firstWrite says (its count is ignored).
inline void readOnlyProbe(const Messages& messages, const std::vector<Step>& reads,
                          const std::function<void()>& between, const std::vector<Step>& writes,
                          const Expected& firstWrite)
{
    for (const Step& read : reads) {
        read.run();
        VARNU_ASSERT_EQUAL_MESSAGE(read.what, 0UL, messages.size());
    }
    between();
    unsigned long count = 0;
    for (const Step& write : writes) {
        write.run();
        VARNU_ASSERT_EQUAL_MESSAGE(write.what, ++count, messages.size());
        if (count == 1) {
            Expected first = firstWrite;
            first.count = 1;
            expectMessages(messages, first, write.what);
        }
    }
}

// --- failing flush ------------------------------------------------------------------

// prepare() leaves a pending write whose flush fails and installs Policy
// itself where its scenario says; op() runs an operation that flushes first.
// Policy then holds exactly one message, and op's result is neutral.
template <class Policy, class Prepare, class Op, class R>
void failingFlush(UnitBaseTest& fixture, Prepare prepare, Op op, const R& neutral, const char* what)
{
    prepare();
    const R result = op();
    expectMessages(Policy::messages(fixture), failure(1), what);
    VARNU_ASSERT_EQUAL_MESSAGE(what, neutral, result);
}

// The same for an operation without a result.
template <class Policy, class Prepare, class Op>
void failingFlush(UnitBaseTest& fixture, Prepare prepare, Op op, const char* what)
{
    prepare();
    op();
    expectMessages(Policy::messages(fixture), failure(1), what);
}

} // namespace kit
} // namespace duzo4rar

// kit::check at the caller's line.
#define VARNU_CHECK(condition, expression) \
    (::duzo4rar::kit::check((condition), (expression), std::string(), CPPUNIT_SOURCELINE()))
#define VARNU_CHECK_MESSAGE(message, condition, expression) \
    (::duzo4rar::kit::check((condition), (expression), std::string(message), CPPUNIT_SOURCELINE()))

#endif
