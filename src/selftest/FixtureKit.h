#ifndef DUZO4RAR_FIXTUREKIT_H
#define DUZO4RAR_FIXTUREKIT_H

// The scenario kit of the self-test fixtures: the pieces that fixture after
// fixture repeats, written once so that a fixture's registered test stays a
// one-line method over a row of its own.
//
//   VARNU_CHECK(condition, text)   a boolean check that names its expression
//   labelled(what, checks)         a failure of the checks names the row
//   expectThrow<E>(call, text)     a refusal under the default call-back
//   expectNoInternalException(call[, text])
//                                  nothing internal escapes the call
//   Expected, expectMessages       what a failure must look like, and the
//                                  check of a message list against it
//   Throw<E>, Ignore, Close        the three error policies as traits:
//                                  install() and expectFailure(op, expected)
//   MayThrow<E>                    the default call-back where the operation
//                                  need not fail
//   runUnderPolicy<Policy>(...)    installs the policy before or after the
//                                  test's world, runs the operation, checks
//                                  the failure
//   addSubSet                      a subset mock of a world, under the gate
//   injectDefaultError, clearError the default error of a mock, and its end
//   repeatUntil, repeatUntilMessage
//                                  bounded loops that run until a condition
//                                  holds, or until a message arrives
//   Step, readOnlyProbe(...)       reads that stay silent, writes that each
//                                  add one message
//   failingFlush<Policy>(...)      prepare a failing flush, run the
//                                  operation that flushes, check the one
//                                  message and the neutral value
//   elementOf, AnswerRow, WriteRow
//                                  the library's element, rows of answers and
//                                  of refused writes
//   numbersText                    element numbers as one comparable text
//   ByNumber, ByInteger, IteratorRow, checkIteratorRows, openIterator,
//   checkAfterLast, checkReadOnlyIterator
//                                  set iterators: rows of steps and searches,
//                                  and the two shapes every iterator is
//                                  tested in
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
#include "session/RemoteDataType.h"
#include "sets/ElNr.h"
#include "sets/BaseSetIterator.h"
#include "sets/Element.h"
#include "testhost/AssertEquals.h"
#include "testhost/Coordinate.h"
#include "testhost/MockData.h"
#include "testhost/MockErrorBase.h"
#include "testhost/UnitBaseTest.h"

#include "Varnu.h"

#include <cppunit/Asserter.h>
#include <cppunit/Exception.h>
#include <cppunit/Message.h>
#include <cppunit/SourceLine.h>
#include <cppunit/TestAssert.h>

#include <functional>
#include <stdexcept>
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

// Runs checks; a CppUnit failure in them leaves with `what` added to its
// message as a further detail, so that a row of a table whose checks carry
// fixed texts still says which row failed. Other exceptions pass unchanged.
template <class Checks>
void labelled(const std::string& what, Checks checks)
{
    try {
        checks();
    } catch (const CppUnit::Exception& e) {
        CppUnit::Message message = e.message();
        message.addDetail("in: " + what);
        throw CppUnit::Exception(message, e.sourceLine());
    }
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

// Runs call, which must fail with an exception of class E (or derived):
// returns a copy of it, for the caller's checks of code or text. When call
// returns, the test fails with CppUnit's forced failure and text. Any other
// exception passes through, as in expectThrow.
template <class E, class Call>
E expectRefused(Call call, const char* text)
{
    try {
        call();
    } catch (const E& e) {
        return e;
    }
    CPPUNIT_FAIL(text);
    throw std::logic_error(text); // not reached: CPPUNIT_FAIL throws
}

// Runs call; an InternalException that reaches here fails the test with
// text: by default "This Exception should have been catched." (every public
// operation must hand it to its error handler); a test that calls an
// internal operation (a session-wide flush, a set's load) whose failure is
// no part of its scenario passes NotAboutThis.
const char* const NotAboutThis = "This is not what this test is about";

template <class Call>
void expectNoInternalException(Call call, const char* text = "This Exception should have been catched.")
{
    try {
        call();
    } catch (const InternalException&) {
        CPPUNIT_ASSERT_MESSAGE(text, false);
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

// The default call-back, where the operation need not fail: an exception
// of class E that leaves it is dropped, and nothing else is checked (other
// exceptions pass through).
template <class E = varnu::Exception>
struct MayThrow : Throw<E> {
    template <class Op>
    static void expectFailure(UnitBaseTest&, Op op, const Expected&)
    {
        try {
            op();
        } catch (const E&) {
        }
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

// --- worlds ----------------------------------------------------------------------

// A subset mock of the parent set holding the element numbers, of the
// host's type (RemoteLabelSubSet, RemoteIntegerSubSet), writable, registered
// with the fixture gate; the mock session owns it.
inline MockBaseData* addSubSet(UnitBaseTest& fixture, const char* name, const char* parentSetName,
                               const std::vector<ElNr>& numbers, RemoteDataType type)
{
    std::vector<Coordinate<1> > coordinates;
    for (ElNr n : numbers)
        coordinates.push_back(Coordinate<1>{{n}});
    MockBaseData* mock = createMockSubSet(fixture.m_MockSession.get(), name, static_cast<int>(coordinates.size()),
                                          coordinates.data(), parentSetName, false, type);
    fixture.m_MockSession->addData(mock, &fixture.m_RunState);
    return mock;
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


// --- elements, answers, refused writes and set iterators ------------------------
//
// The checks of the set and set-iterator fixtures: rows of yes/no answers,
// rows of writes that each add one message, rows of iterator steps and
// searches, and the two shapes every set iterator is tested in (after its
// last element, on a read-only set). Each row carries a `what` that every
// assertion of the row names, so a failing row says which it is.

// The library's element behind a public pointer; the test fails when it is
// none.
inline Element& elementOf(varnu::IElement* element)
{
    Element* e = dynamic_cast<Element*>(element);
    CPPUNIT_ASSERT_MESSAGE("not an element of the library", e);
    return *e;
}

inline const Element& elementOf(const varnu::IElement* element)
{
    const Element* e = dynamic_cast<const Element*>(element);
    CPPUNIT_ASSERT_MESSAGE("not an element of the library", e);
    return *e;
}

// "{1, 2, 5}": element numbers (a set's contents, a tuple) as one text, so
// that two lists compare in one equality assertion that shows both.
inline std::string numbersText(const std::vector<ElNr>& numbers)
{
    std::string text = "{";
    for (size_t i = 0; i < numbers.size(); ++i)
        text += (i ? ", " : "") + std::to_string(numbers[i]);
    return text + "}";
}

// --- rows of answers ------------------------------------------------------------

// A question with a yes/no answer (a membership, a checked setter).
struct AnswerRow {
    const char* what;
    std::function<bool()> ask;
    bool expected;
};

// Asks each row in order.
inline void checkAnswers(const std::vector<AnswerRow>& rows)
{
    for (const AnswerRow& row : rows)
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.expected, row.ask());
}

// --- rows of refused writes -----------------------------------------------------

struct WriteRow {
    const char* what;
    std::function<void()> write;
};

// Each write must add exactly one message to messages (a collecting
// call-back's list), with the code and the text given: a refusal names the
// set and never the value written.
inline void checkEachAddsOneMessage(const std::vector<varnu::VarnuMessage>& messages, const std::vector<WriteRow>& rows,
                                    varnu::VarnuMessageCode code, const char* text)
{
    for (const WriteRow& row : rows) {
        const unsigned long before = messages.size();
        row.write();
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, before + 1, static_cast<unsigned long>(messages.size()));
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, code, messages.back().code);
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, text, messages.back().text);
    }
}

// --- iterator rows --------------------------------------------------------------

// How a fixture names elements in its rows: by element number (label sets),
// or by integer (integer sets).
struct ByNumber {
    static void set(varnu::IElement* element, int key) { elementOf(element).setElementNr(key); }
    static int read(const varnu::IElement* element) { return elementOf(element).getElementNr(); }
};

struct ByInteger {
    static void set(varnu::IElement* element, int key) { element->nocheck_setIntLabel(key); }
    static int read(const varnu::IElement* element) { return element->getIntLabel(); }
};

// One step or search of an iterator, and what it must answer. After an
// answer true the iterator must stand on `expected`, read through both
// getElement and element(); `label`, when given, is the label of that
// element.
struct IteratorRow {
    enum Op {
        Next,
        Reset,       // answers nothing; `result` is not checked
        LowerBound,  // with an element given `key`
        LabelSearch, // lowerBoundLabel(text)
        IntegerSearch // lowerBoundLabel(key)
    };
    const char* what;
    Op op;
    int key;
    const char* text;
    bool result;
    int expected;
    const char* label;

    // next() answers true on expected (whose label, when given, is label).
    static IteratorRow step(const char* what, int expected, const char* label = nullptr)
    {
        return {what, Next, 0, nullptr, true, expected, label};
    }
    // next() answers false.
    static IteratorRow end(const char* what) { return {what, Next, 0, nullptr, false, 0, nullptr}; }
    static IteratorRow reset() { return {"reset", Reset, 0, nullptr, false, 0, nullptr}; }
    // lowerBound with key finds expected, or (notFound) answers false.
    static IteratorRow search(const char* what, int key, int expected)
    {
        return {what, LowerBound, key, nullptr, true, expected, nullptr};
    }
    static IteratorRow notFound(const char* what, int key) { return {what, LowerBound, key, nullptr, false, 0, nullptr}; }
    // lowerBoundLabel(label) finds expected, which has that label.
    static IteratorRow searchLabel(const char* label, int expected)
    {
        return {label, LabelSearch, 0, label, true, expected, label};
    }
    // lowerBoundLabel(value) finds expected.
    static IteratorRow searchInteger(const char* what, int value, int expected)
    {
        return {what, IntegerSearch, value, nullptr, true, expected, nullptr};
    }
};

// Runs the rows in order on the iterator; element is the test's element of
// the iterator's set, which the rows overwrite.
template <class Kind>
void checkIteratorRows(BaseSetIterator* it, varnu::IElement* element, const std::vector<IteratorRow>& rows)
{
    for (const IteratorRow& row : rows) {
        bool answer = false;
        switch (row.op) {
        case IteratorRow::Next:
            answer = it->next();
            break;
        case IteratorRow::Reset:
            it->reset();
            continue;
        case IteratorRow::LowerBound:
            Kind::set(element, row.key);
            answer = it->lowerBound(element);
            break;
        case IteratorRow::LabelSearch:
            answer = it->lowerBoundLabel(row.text);
            break;
        case IteratorRow::IntegerSearch:
            answer = it->lowerBoundLabel(row.key);
            break;
        }
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.result, answer);
        if (!answer)
            continue;
        it->getElement(element);
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.expected, Kind::read(element));
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.expected, Kind::read(it->element()));
        if (row.label) {
            VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.label, std::string(element->getLabel()));
            VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.label, std::string(static_cast<const char*>(*it->element())));
        }
    }
}

// Opens the set of that name into opened and makes its iterator, which must
// be of class It; the test fails when either is missing. Both are left to
// the session.
template <class It>
It* openIterator(varnu::ISession& session, const char* name, varnu::ISetData*& opened)
{
    opened = session.openSet(name);
    CPPUNIT_ASSERT_MESSAGE(name, opened);
    It* it = dynamic_cast<It*>(opened->createIterator());
    CPPUNIT_ASSERT_MESSAGE(name, it);
    return it;
}

// The rows on a new element of the iterator; then the iterator is closed,
// and then the element.
template <class Kind>
void checkIteratorRowsAndClose(BaseSetIterator* it, const std::vector<IteratorRow>& rows)
{
    varnu::IElement* element = it->createElement();
    checkIteratorRows<Kind>(it, element, rows);
    it->close();
    element->close();
}

// --- the two shapes of every set iterator ----------------------------------------

// The answers true of next() from where the iterator stands until its first
// false; more than limit fails the test instead of running on. Any iterator
// with a next() answering bool: set and value iterators alike.
template <class It>
int countSteps(It* it, int limit)
{
    int steps = 0;
    while (it->next()) {
        ++steps;
        CPPUNIT_ASSERT_MESSAGE("the iterator does not end", steps <= limit);
    }
    return steps;
}

// From where it stands, the iterator answers next() true exactly `remaining`
// times and then false; one more next() is invalid use ("expected an
// error."). A search with an element that setKey gives a key then makes it
// usable again: the search and the next step both answer true.
inline void checkAfterLast(BaseSetIterator* it, int remaining, const std::function<void(varnu::IElement*)>& setKey)
{
    VARNU_ASSERT_EQUAL_MESSAGE("answers true before the end", remaining, countSteps(it, remaining));
    expectThrow<varnu::InvalidUseException>([&] { it->next(); }, "expected an error.");
    varnu::IElement* element = it->createElement();
    setKey(element);
    CPPUNIT_ASSERT_MESSAGE("search after the end", it->lowerBound(element));
    CPPUNIT_ASSERT_MESSAGE("next after the search", it->next());
}

// On a read-only set reading, stepping and searching raise nothing: after
// reset the first next() answers true on `first`, and a search for the
// current element finds it. The iterator is closed at the end; its element
// is left to the session.
inline void checkReadOnlyIterator(BaseSetIterator* it, int first)
{
    varnu::IElement* element = it->createElement();
    it->reset();
    CPPUNIT_ASSERT_MESSAGE("next on a read-only set", it->next());
    it->getElement(element);
    VARNU_ASSERT_EQUAL(first, elementOf(element).getElementNr());
    CPPUNIT_ASSERT_MESSAGE("search on a read-only set", it->lowerBound(element));
    VARNU_ASSERT_EQUAL(first, ByNumber::read(it->element()));
    it->close();
}

} // namespace kit
} // namespace duzo4rar

// kit::check at the caller's line.
#define VARNU_CHECK(condition, expression) \
    (::duzo4rar::kit::check((condition), (expression), std::string(), CPPUNIT_SOURCELINE()))
#define VARNU_CHECK_MESSAGE(message, condition, expression) \
    (::duzo4rar::kit::check((condition), (expression), std::string(message), CPPUNIT_SOURCELINE()))

#endif
