// The self-test fixtures' scenario kit: each check passes what it should and
// fails, with the fixture's own text, what it should not.
#include "selftest/FixtureKit.h"

#include "session/InternalException.h"
#include "testhost/MockErrorBase.h"
#include "testhost/UnitBaseTest.h"

#include <cppunit/Exception.h>
#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <string>
#include <vector>

using namespace duzo4rar;

namespace {

// The failure text CppUnit reports for call (its message with every
// detail), or "passed" when call passed.
std::string failureOf(const std::function<void()>& call)
{
    // The failing checks are provoked on purpose, so their exception must stop here before it ends
    // the surrounding test. Only CppUnit's own exception is caught; an exception of another class
    // goes on to the caller.
    try {
        call();
    } catch (const CppUnit::Exception& e) {
        // The bar separates the two parts, as in "assertion failed|- Expression: false", so a test
        // can tell whether a text stands in the short description or in the details.
        return e.message().details().empty() ? e.message().shortDescription()
                                             : e.message().shortDescription() + "|" + e.message().details();
    }
    return "passed";
}

// A plain substring search, which leaves the order of the details and the text around them free.
bool mentions(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

varnu::VarnuMessage message(varnu::VarnuMessageCode code, const char* text)
{
    varnu::VarnuMessage m;
    m.code = code;
    m.text = text;
    return m;
}

} // namespace

// A fixture that is never set up: the policies only read and fill its
// message lists, so no session is needed.
class FixtureKitTest : public CppUnit::TestFixture {
    // CppUnit does not find test methods by their names: a new one runs only once it is listed
    // here.
    CPPUNIT_TEST_SUITE(FixtureKitTest);
    CPPUNIT_TEST(testExpectThrow);
    CPPUNIT_TEST(testExpectNoInternalException);
    CPPUNIT_TEST(testCheckNamesItsExpression);
    CPPUNIT_TEST(testExpectMessages);
    CPPUNIT_TEST(testThrowPolicy);
    CPPUNIT_TEST(testCollectingPolicies);
    CPPUNIT_TEST(testRunUnderPolicyInstallsWhereTold);
    CPPUNIT_TEST(testErrorInjection);
    CPPUNIT_TEST(testRepeatUntilMessageIsBounded);
    CPPUNIT_TEST(testReadOnlyProbe);
    CPPUNIT_TEST(testFailingFlush);
    CPPUNIT_TEST_SUITE_END();

public:
    void testExpectThrow()
    {
        // The thrown class is derived from the expected one, and that is enough to pass.
        CPPUNIT_ASSERT_EQUAL(std::string("passed"), failureOf([] {
                                 kit::expectThrow<varnu::Exception>(
                                     [] { throw varnu::InvalidUseException("x"); }, "expected throw");
                             }));
        const char* text = "expected a throw because set is not writable";
        const std::string missing = failureOf([text] { kit::expectThrow<varnu::Exception>([] {}, text); });
        // The text under test is also the message of the assertion, here and in the tests below,
        // so that a mismatch shows what was really reported.
        CPPUNIT_ASSERT_MESSAGE(missing, mentions(missing, "assertion failed"));
        CPPUNIT_ASSERT_MESSAGE(missing, mentions(missing, "Expression: false"));
        CPPUNIT_ASSERT_MESSAGE(missing, mentions(missing, "expected a throw because set is not writable"));
        // Another class passes through: the test ends as an error.
        CPPUNIT_ASSERT_THROW(kit::expectThrow<varnu::InvalidUseException>(
                                 [] { throw varnu::RuntimeException("x"); }, "expected throw"),
                             varnu::RuntimeException);
    }

    void testExpectNoInternalException()
    {
        CPPUNIT_ASSERT_EQUAL(std::string("passed"), failureOf([] { kit::expectNoInternalException([] {}); }));
        // The kit must turn the internal exception into a failed assertion. If it let the
        // exception through, failureOf would not catch it either, and this test would end as an
        // error.
        const std::string caught = failureOf([] {
            kit::expectNoInternalException([] { throw InternalException(varnu::InternalError, "x"); });
        });
        CPPUNIT_ASSERT_MESSAGE(caught, mentions(caught, "This Exception should have been catched."));
    }

    void testCheckNamesItsExpression()
    {
        CPPUNIT_ASSERT_EQUAL(std::string("passed"), failureOf([] { VARNU_CHECK(true, "rs"); }));
        // The second argument is only the text to report; it need not match the condition, which
        // is why a plain false is reported as "!it".
        const std::string plain = failureOf([] { VARNU_CHECK(false, "!it"); });
        // The bar right after "assertion failed" shows that the short description ends there and
        // that the expression is a detail.
        CPPUNIT_ASSERT_MESSAGE(plain, mentions(plain, "assertion failed|") && mentions(plain, "Expression: !it"));
        const std::string withMessage = failureOf([] { VARNU_CHECK_MESSAGE("make sure", false, "isnext"); });
        CPPUNIT_ASSERT_MESSAGE(withMessage, mentions(withMessage, "Expression: isnext"));
        CPPUNIT_ASSERT_MESSAGE(withMessage, mentions(withMessage, "make sure"));
    }

    void testExpectMessages()
    {
        // Two messages with different codes. The text and the code of an expectation are held
        // against the first one, while the count covers both.
        const kit::Messages one = {message(varnu::RuntimeError, "T0: late"), message(varnu::InvalidUse, "T0: x")};
        struct Case {
            const char* what;
            kit::Expected expected;
            bool passes;
        };
        // The first row shows that text and code are unchecked when left out. The last row asks
        // for InvalidUse, which the second message does have, and must fail all the same because
        // the first message has RuntimeError.
        const Case cases[] = {
            {"count only", kit::failure(2), true},
            {"count, text and code", kit::failure(2, "T0: late", varnu::RuntimeError), true},
            {"wrong count", kit::failure(1), false},
            {"wrong text", kit::failure(2, "T0: early"), false},
            {"wrong code", kit::failure(2, nullptr, varnu::InvalidUse), false},
        };
        for (const Case& c : cases) {
            // Reduced to passed or not, since the rows differ in what is wrong and not in how it
            // is worded.
            const bool passed = failureOf([&] { kit::expectMessages(one, c.expected, c.what); }) == "passed";
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.passes, passed);
        }
        // The label names the failing row.
        CPPUNIT_ASSERT(mentions(failureOf([&] { kit::expectMessages(one, kit::failure(3), "row 7"); }), "row 7"));
    }

    void testThrowPolicy()
    {
        UnitBaseTest fixture;
        typedef kit::Throw<varnu::Exception> Throw;
        // The same number and text that hostError throws; the cases below change one thing at a
        // time against it.
        const kit::Expected expected = kit::failure(1, "T0: muhahahahahaha", 666);
        const auto hostError = [] { throw varnu::Exception(varnu::VarnuMessageCode(666), "T0: muhahahahahaha"); };
        CPPUNIT_ASSERT_EQUAL(std::string("passed"),
                             failureOf([&] { Throw::expectFailure(fixture, hostError, expected); }));
        const std::string none = failureOf([&] { Throw::expectFailure(fixture, [] {}, expected); });
        CPPUNIT_ASSERT_MESSAGE(none, mentions(none, "Expression: false") && mentions(none, "expected a throw..."));
        // Class and code are right and only the text differs, so the policy has to look into the
        // exception, and its report has to show the text it found.
        const std::string other = failureOf([&] {
            Throw::expectFailure(fixture, [] { throw varnu::Exception(varnu::VarnuMessageCode(666), "S0: x"); },
                                 expected);
        });
        CPPUNIT_ASSERT_MESSAGE(other, mentions(other, "S0: x"));
        // The failures above travelled as exceptions, so this policy has no collected messages to
        // show.
        CPPUNIT_ASSERT(Throw::messages(fixture).empty());

        // MayThrow: a throw of the class, or none, passes; another class
        // passes through.
        typedef kit::MayThrow<varnu::InvalidUseException> MayThrow;
        // Its text "x" is not the expected one, yet MayThrow passes below: that policy looks at
        // the class alone.
        const auto invalidUse = [] { throw varnu::InvalidUseException("x"); };
        CPPUNIT_ASSERT_EQUAL(std::string("passed"),
                             failureOf([&] { MayThrow::expectFailure(fixture, invalidUse, expected); }));
        CPPUNIT_ASSERT_EQUAL(std::string("passed"),
                             failureOf([&] { MayThrow::expectFailure(fixture, [] {}, expected); }));
        // hostError throws the base class, which is not an InvalidUseException, so it counts as
        // another class here.
        CPPUNIT_ASSERT_THROW(MayThrow::expectFailure(fixture, hostError, expected), varnu::Exception);
    }

    void testCollectingPolicies()
    {
        UnitBaseTest fixture;
        // Both names refer to the fixture's own lists. Nothing empties them during this test, so
        // each step starts with the messages of the steps before it, and the order of the steps
        // matters.
        kit::Messages& collected = fixture.m_MockCB.m_messages;
        kit::Messages& closing = fixture.m_MockCallBackSessionClose.m_messages;
        // Makes a command that reports one failure to the given list. The inner lambda refers to
        // the fixture's list itself, so it stays usable after fail has returned.
        const auto fail = [](kit::Messages& to) {
            return [&to] { to.push_back(message(varnu::InvalidUse, "T0: x")); };
        };
        CPPUNIT_ASSERT_EQUAL(std::string("passed"),
                             failureOf([&] { kit::Ignore::expectFailure(fixture, fail(collected), kit::failure(1)); }));
        // Compared by address: the policy must hand out the call-back's list itself and not an
        // equal copy.
        CPPUNIT_ASSERT(&kit::Ignore::messages(fixture) == &collected);
        // Messages on the other call-back's list do not count.
        CPPUNIT_ASSERT(failureOf([&] { kit::Close::expectFailure(fixture, fail(collected), kit::failure(1)); }) !=
                       "passed");
        // The closing list is still empty before this call, which brings it to one message. The
        // next call appends to the same list and so reaches two.
        CPPUNIT_ASSERT_EQUAL(std::string("passed"),
                             failureOf([&] { kit::Close::expectFailure(fixture, fail(closing), kit::failure(1)); }));
        // Two messages where one is due.
        CPPUNIT_ASSERT(failureOf([&] { kit::Close::expectFailure(fixture, fail(closing), kit::failure(1)); }) !=
                       "passed");
    }

    // A policy that records where it was installed.
    struct Recording {
        // The policy is used as a type, without an object, so its record has to be static. It
        // outlives a single run, and each run below clears it first.
        static std::vector<std::string>& log()
        {
            static std::vector<std::string> entries;
            return entries;
        }
        static void install(UnitBaseTest&) { log().push_back("install"); }
        template <class Op>
        static void expectFailure(UnitBaseTest&, Op op, const kit::Expected&)
        {
            // The command runs inside the check, as in a real policy, so "op" is recorded before
            // "checked".
            op();
            log().push_back("checked");
        }
    };

    void testRunUnderPolicyInstallsWhereTold()
    {
        UnitBaseTest fixture;
        const auto world = [] { Recording::log().push_back("world"); };
        const auto op = [] { Recording::log().push_back("op"); };
        Recording::log().clear();
        // Both runs use the same steps and differ only in the place of "install", which must come
        // before or after "world" as told.
        kit::runUnderPolicy<Recording>(fixture, kit::InstallAt::BeforeWorld, world, op, kit::failure(1));
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // argument.
        CPPUNIT_ASSERT((std::vector<std::string>{"install", "world", "op", "checked"} == Recording::log()));
        Recording::log().clear();
        kit::runUnderPolicy<Recording>(fixture, kit::InstallAt::AfterWorld, world, op, kit::failure(1));
        CPPUNIT_ASSERT((std::vector<std::string>{"world", "install", "op", "checked"} == Recording::log()));
    }

    void testErrorInjection()
    {
        MockErrorBase mock;
        // Starts with two entries, so that clearError has something to remove; after the injection
        // only the first entry is looked at.
        mock.status.messages.resize(2);
        kit::injectDefaultError(mock);
        CPPUNIT_ASSERT_EQUAL(1, mock.status.flags);
        CPPUNIT_ASSERT_EQUAL(666, mock.status.messages[0].code);
        // The injected text is bare; the "T0: " in testThrowPolicy's expectation is not part of
        // it.
        CPPUNIT_ASSERT_EQUAL(std::string("muhahahahahaha"), mock.status.messages[0].message);
        kit::clearError(mock);
        CPPUNIT_ASSERT_EQUAL(0, mock.status.flags);
        CPPUNIT_ASSERT(mock.status.messages.empty());
    }

    void testRepeatUntilMessageIsBounded()
    {
        kit::Messages messages;
        int runs = 0;
        // The count returned includes the pass that brings the message: runs 1 and 2 add nothing,
        // run 3 does, so the result is 3.
        const int passes = kit::repeatUntilMessage(
            messages,
            [&] {
                if (++runs == 3)
                    messages.push_back(message(varnu::InternalError, "flush failed"));
            },
            "third pass");
        CPPUNIT_ASSERT_EQUAL(3, passes);
        // A message before the first pass: no pass runs.
        CPPUNIT_ASSERT_EQUAL(0, kit::repeatUntilMessage(messages, [] { CPPUNIT_FAIL("ran"); }, "at once"));

        // A new list, because the one above already holds a message and would end the repetition
        // before its first pass.
        kit::Messages never;
        runs = 0;
        const std::string endless = failureOf([&] { kit::repeatUntilMessage(never, [&] { ++runs; }, "endless", 50); });
        // With a limit of 50 the body runs exactly 50 times before the failure is raised, neither
        // one short nor one over.
        CPPUNIT_ASSERT_EQUAL(50, runs);
        CPPUNIT_ASSERT_MESSAGE(endless, mentions(endless, "endless (waiting for a message): no end after 50 passes"));
        CPPUNIT_ASSERT(kit::MaxPasses >= 10000);
    }

    void testReadOnlyProbe()
    {
        kit::Messages messages;
        // Makes a step that reports one refusal. The text is kept as a pointer, which is enough
        // for the string literals passed here.
        const auto refuse = [&messages](const char* text) {
            return [&messages, text] { messages.push_back(message(varnu::InvalidUse, text)); };
        };
        const auto silent = [] {};
        // Describes the first write only. In the passing probe below the second write reports "S0:
        // other" and is still accepted.
        const kit::Expected first = kit::failure(1, "S0: Write attempt on read only data.", varnu::InvalidUse);
        // Set by the step between the reads and the writes, to prove that the probe runs it.
        bool between = false;
        CPPUNIT_ASSERT_EQUAL(std::string("passed"), failureOf([&] {
                                 kit::readOnlyProbe(messages, {{"read", silent}}, [&] { between = true; },
                                                    {{"remove", refuse("S0: Write attempt on read only data.")},
                                                     {"add", refuse("S0: other")}},
                                                    first);
                             }));
        CPPUNIT_ASSERT(between);

        struct Case {
            const char* what;
            std::vector<kit::Step> reads;
            std::vector<kit::Step> writes;
        };
        // Each row has a single step, which breaks the rule named in front of it.
        const Case failing[] = {
            {"a read that reports", {{"read", refuse("S0: x")}}, {}},
            {"a write that does not", {}, {{"remove", silent}}},
            {"a write that reports twice",
             {},
             {{"remove",
               [&] {
                   // refuse makes a step and the second pair of parentheses runs it at once. The
                   // first text is the right one, so only the count of two can make this row fail.
                   refuse("S0: Write attempt on read only data.")();
                   refuse("S0: again")();
               }}}},
            {"the wrong first text", {}, {{"remove", refuse("S0: other")}}},
        };
        for (const Case& c : failing) {
            // The passing probe left its messages in this list, and each row adds more; without
            // clearing, a row could fail for the messages of an earlier one.
            messages.clear();
            CPPUNIT_ASSERT_MESSAGE(c.what,
                                   failureOf([&] { kit::readOnlyProbe(messages, c.reads, [] {}, c.writes, first); }) !=
                                       "passed");
        }
    }

    void testFailingFlush()
    {
        UnitBaseTest fixture;
        kit::Messages& closing = fixture.m_MockCallBackSessionClose.m_messages;
        // Does nothing: the command itself reports the failure, so no pending write has to be
        // prepared.
        const auto prepare = [] {};
        // Behaves like a command whose flush fails: it reports one message to the closing
        // call-back and returns false, the neutral value the first call below expects.
        const auto failOnce = [&] {
            closing.push_back(message(varnu::VarnuMessageCode(666), "subG: muhahahahahaha"));
            return false;
        };
        CPPUNIT_ASSERT_EQUAL(std::string("passed"), failureOf([&] {
                                 kit::failingFlush<kit::Close>(fixture, prepare, failOnce, false, "!found");
                             }));
        // Close counts the whole list, so a message left from the call before would make two and
        // hide what the next call is about.
        closing.clear();
        // The neutral value is checked.
        const std::string wrong = failureOf([&] {
            // The message is the right one and only the returned true is wrong, so a failure here
            // can come from nothing but the check of the value.
            kit::failingFlush<kit::Close>(fixture, prepare, [&] {
                failOnce();
                return true;
            }, false, "!found");
        });
        // The last argument of failingFlush must show up in the report, so that the reader learns
        // which value was wrong.
        CPPUNIT_ASSERT_MESSAGE(wrong, mentions(wrong, "!found"));
        // Otherwise the message left here could pass for the failure that the last call must find
        // missing. That call uses the form for commands without a result, which takes no expected
        // value.
        closing.clear();
        // No failure at all.
        CPPUNIT_ASSERT(failureOf([&] { kit::failingFlush<kit::Close>(fixture, prepare, [] {}, "add"); }) != "passed");
    }
};

// Puts the suite into CppUnit's default registry during static initialisation, where a run without
// a registry name finds it.
CPPUNIT_TEST_SUITE_REGISTRATION(FixtureKitTest);
