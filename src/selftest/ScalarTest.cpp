/*
 * Drives the session's int, double, string and element scalars against mocks that play the host,
 * checking values, cardinality, casts, read-only refusals and error reports. A test adds a
 * MockScalar to the mock session first and then opens the scalar of that name through the client
 * session. To change a value on the host's side a test writes the mock's value, which the client
 * sees once onChanged(-1) has dropped its cache. The error cases are rows of steps that shared
 * runners play in the closing, throwing or collecting mode, so the forms of a case differ just in
 * mode and assertions. Rows work on m_Scalar, which a create method must have set before.
 */
#include "selftest/ScalarTest.h"

#include "data/BaseScalar.h"
#include "data/DoubleScalar.h"
#include "data/ElementScalar.h"
#include "data/IntScalar.h"
#include "data/StringScalar.h"
#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/Element.h"
#include "testhost/FlushAllErrorCases.h"
#include "testhost/MockProcedure.h"
#include "testhost/MockSession.h"

#include "Value.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace duzo4rar {

namespace {

// Absolute tolerance for doubles. It is far below the distance between the values testAll reads in
// turn (0.0, 8.9, 8.0, 5.0), so a value left over from the step before still fails the comparison.
const double Tolerance = 0.01;

// --- mocks -----------------------------------------------------------------------------

DUVE::Value intValue(int value)
{
    DUVE::Value v;
    v.setInt(value);
    return v;
}

DUVE::Value elementValue(int elementNumber)
{
    // Holds the number alone. The range set stays the one the mock was built with, so
    // elementValue(9) assigned to a mock over "T0" means element 9 of "T0".
    DUVE::Value v;
    v.setElement(elementNumber);
    return v;
}

// What every scalar reports of itself: its value type, one value, no
// domain, the scalar data type.
void assertScalarShape(varnu::IScalarData* s, varnu::ValueType valueType)
{
    VARNU_ASSERT_EQUAL(static_cast<int>(valueType), static_cast<int>(s->getValueType()));
    // Holds only while the scalar has a value: after 0, 0.0 or an empty element is written the
    // cardinality is 0, so call this before the test's first write.
    VARNU_ASSERT_EQUAL(1, s->getCardinality());
    VARNU_ASSERT_EQUAL(0, s->getDimension());
    VARNU_ASSERT_EQUAL(static_cast<int>(varnu::DataType_Scalar), static_cast<int>(s->getType()));
}

// A scalar mock of the type holding the value, added without a gate.
MockScalar* addScalar(UnitBaseTest& f, RemoteDataType type, const char* name, const DUVE::Value& value,
                      bool readOnly)
{
    // The raw pointer goes to the mock session and is not deleted here; the pointer returned is
    // for reaching the mock later, for instance to inject an error.
    MockScalar* mock = new MockScalar(type, f.m_MockSession.get(), name, readOnly, value);
    f.m_MockSession->addData(mock);
    return mock;
}

// An element scalar mock over the range set, added without a gate or with the
// fixture's gate.
MockScalar* addElementScalar(UnitBaseTest& f, const char* name, int elementNumber, const char* rangeSet,
                             bool readOnly, bool gated = false)
{
    // This constructor takes the name first and the read-only flag last, unlike the one in
    // addScalar. The number is not checked here against the range set: testAllElementIntRange
    // relies on passing 10 over "SubInt".
    MockScalar* mock = new MockScalar(name, f.m_MockSession.get(), elementNumber, rangeSet, readOnly);
    if (gated)
        f.m_MockSession->addData(mock, &f.m_RunState);
    else
        f.m_MockSession->addData(mock);
    return mock;
}

// Finds the mock again by name, so a test need not keep the pointer it got when adding it. A name
// with no mock, or with a mock that is no scalar, fails the test with the name as message.
MockScalar& mockOf(UnitBaseTest& f, const char* name)
{
    MockScalar* mock = dynamic_cast<MockScalar*>(f.m_MockSession->getMockData(name));
    CPPUNIT_ASSERT_MESSAGE(name, mock);
    return *mock;
}

// Stops the test on a null result, so callers may use the scalar straight away. errorInitElement
// goes to the session directly instead, because there the open is meant to fail.
varnu::IScalarData* openScalar(UnitBaseTest& f, const char* name)
{
    varnu::IScalarData* scalar = f.m_Session->openScalar(name);
    CPPUNIT_ASSERT_MESSAGE(name, scalar);
    return scalar;
}

// Checks the concrete class behind the interface and hands it out; the tests reach onChanged
// through it.
template <class Kind>
Kind& kindOf(varnu::IScalarData* scalar)
{
    Kind* kind = dynamic_cast<Kind*>(scalar);
    CPPUNIT_ASSERT(kind);
    return *kind;
}

// An empty element has the number 0, which the tests use to recognise one.
ElNr numberOf(const varnu::IElement* element)
{
    return kit::elementOf(element).getElementNr();
}

// The call-back's messages in a mode.
enum class Mode { Close, Throw, Ignore };

// The closing mode has a call-back of its own with its own message list, so the mode passed must
// be the one the test switched on; with another mode the count comes from a list that the error
// never reached.
unsigned long messageCount(UnitBaseTest& f, Mode mode)
{
    const kit::Messages& messages =
        mode == Mode::Close ? f.m_MockCallBackSessionClose.m_messages : f.m_MockCB.m_messages;
    // The cast gives the count the type of the 0ul and 1ul it is compared with.
    return static_cast<unsigned long>(messages.size());
}

// Needs the throwing mode, so neither userCloseSessionOnError nor userIgnoreError may have been
// called before. The text must match in full, scalar name included. An exception of an unrelated
// type is not caught here and leaves the helper.
void expectCastError(const std::function<void()>& op, const char* text)
{
    try {
        op();
    } catch (const varnu::InvalidUseException& e) {
        VARNU_ASSERT_EQUAL(std::string(text), std::string(e.what()));
        // Returns from inside the handler, so the failure below is reached only when op came back
        // without throwing.
        return;
    }
    CPPUNIT_FAIL("expected an InvalidUseException");
}

// --- the thirteen error cases ------------------------------------------------------------

// What a case needs between its steps: the element of the element rows.
struct Scene {
    // Set by prepare in the rows that pass an element to the failing step; the other rows leave it
    // null and do not read it.
    varnu::IElement* element = nullptr;
};

// One error case, written without regard to the mode. The runner calls prepare and then fail;
// prepare must leave m_Scalar set, because fail works on it. What passes between the two goes
// through m_Scalar and the Scene, so one row can serve all three modes.
struct ErrorRow {
    // Makes the scalar and everything the failing step needs; injects the
    // host's error where the row has one.
    std::function<void(ScalarTest&, Scene&)> prepare;
    // The failing step; its result is the cardinality read (OnChanged) or 0.
    std::function<int(ScalarTest&, Scene&)> fail;
    // The first message's text asserted in the collecting form; null: only
    // the count.
    const char* collectingText;
    // OnChanged: the scalar drops its cache before the failing step, which
    // asks the host; no message before it, and the cardinality read is -1.
    bool onChanged;
};

// Finds the mock by the name of m_Scalar, so one of the create methods must have run first.
void injectDefaultError(ScalarTest& f)
{
    kit::injectDefaultError(mockOf(f, f.m_Scalar->getName()));
}

// The element "four" of the element scalar "testscalar" (element 7 over
// "T0"), then the host's error.
void prepareElementWrite(ScalarTest& f, Scene& scene)
{
    // The set comes before the scalar that names it as its range, and the error comes last, so
    // that it is the write in the failing step that meets it and not one of these steps.
    f.initSparse1D(false, false);
    f.create(7, "T0");
    scene.element = f.m_Scalar->createElementValue();
    scene.element->setLabel("four");
    injectDefaultError(f);
}

// The host's error: code 666 "testscalar: muhahahahahaha".
const ErrorRow DefaultSetInt = {[](ScalarTest& f, Scene&) { f.create(7); injectDefaultError(f); },
                                [](ScalarTest& f, Scene&) { f.m_Scalar->setValue(4); return 0; },
                                "testscalar: muhahahahahaha", false};
const ErrorRow DefaultSetElement = {prepareElementWrite,
                                    [](ScalarTest& f, Scene& s) { f.m_Scalar->setValue(s.element); return 0; },
                                    nullptr, false};
// The literals pick the case: 7.0 selects the create for a double scalar and 4.0 the double
// overload of setValue. Written as 7 and 4 the row would repeat DefaultSetInt.
const ErrorRow DefaultSetDouble = {[](ScalarTest& f, Scene&) { f.create(7.0); injectDefaultError(f); },
                                   [](ScalarTest& f, Scene&) { f.m_Scalar->setValue(4.0); return 0; }, nullptr,
                                   false};
const ErrorRow DefaultSetString = {[](ScalarTest& f, Scene&) { f.create("a"); injectDefaultError(f); },
                                   [](ScalarTest& f, Scene&) { f.m_Scalar->setValue("b"); return 0; }, nullptr,
                                   false};
// Nothing is written here. The read itself fails: with the cache dropped, getCardinality has to
// ask the host, meets the injected error and gives -1 in the modes that do not throw.
const ErrorRow DefaultOnChanged = {[](ScalarTest& f, Scene&) { f.create(7.0); injectDefaultError(f); },
                                   [](ScalarTest& f, Scene&) { return f.m_Scalar->getCardinality(); },
                                   "testscalar: muhahahahahaha", true};

// The element of "T0" the cast rows hand over (the cast error comes before
// the element is looked at).
void makeT0Element(ScalarTest& f, Scene& scene)
{
    // The element is made by the set and not by the scalar, since the scalar in these rows is an
    // int scalar without a range set.
    f.initSparse1D(false, false);
    varnu::ISetData* t0 = f.m_Session->openSet("T0");
    CPPUNIT_ASSERT(t0);
    scene.element = t0->createElement();
}

// Cast errors: code 4 "testscalar: Cannot cast from '<from>' to '<to>'.".
const ErrorRow CastGetElement = {[](ScalarTest& f, Scene& s) { f.create(7); makeT0Element(f, s); },
                                 [](ScalarTest& f, Scene& s) { f.m_Scalar->getValue(s.element); return 0; },
                                 "testscalar: Cannot cast from 'int' to 'varnu::IElement'.", false};
// 7.0 makes a double scalar, and the int read is refused even though 7.0 would fit an int exactly.
const ErrorRow CastGetInt = {[](ScalarTest& f, Scene&) { f.create(7.0); },
                             [](ScalarTest& f, Scene&) { int v = 0; f.m_Scalar->getValue(v); return 0; }, nullptr,
                             false};
// Widening is refused too: an int scalar does not answer a double read. Writes are less strict, as
// testAll writes the int 8 into a double scalar.
const ErrorRow CastGetDouble = {[](ScalarTest& f, Scene&) { f.create(7); },
                                [](ScalarTest& f, Scene&) { double v = 0; f.m_Scalar->getValue(v); return 0; },
                                nullptr, false};
const ErrorRow CastGetString = {[](ScalarTest& f, Scene&) { f.create(7); },
                                [](ScalarTest& f, Scene&) { std::string v; f.m_Scalar->getValue(v); return 0; },
                                nullptr, false};
// The scalar has to be a string one for this case, because a double scalar accepts setValue(4) and
// would raise no cast error.
const ErrorRow CastSetInt = {[](ScalarTest& f, Scene&) { f.create("a"); },
                             [](ScalarTest& f, Scene&) { f.m_Scalar->setValue(4); return 0; }, nullptr, false};
const ErrorRow CastSetElement = {[](ScalarTest& f, Scene& s) { f.create(7); makeT0Element(f, s); },
                                 [](ScalarTest& f, Scene& s) { f.m_Scalar->setValue(s.element); return 0; },
                                 nullptr, false};
// An int scalar refuses 7.7 and does not cut it down to 7.
const ErrorRow CastSetDouble = {[](ScalarTest& f, Scene&) { f.create(7); },
                                [](ScalarTest& f, Scene&) { f.m_Scalar->setValue(7.7); return 0; }, nullptr, false};
const ErrorRow CastSetString = {[](ScalarTest& f, Scene&) { f.create(7); },
                                [](ScalarTest& f, Scene&) { f.m_Scalar->setValue("A"); return 0; }, nullptr, false};

// Closing and collecting forms: the mode first, then the steps; exactly one
// message. Throwing form: the steps, the failing one must raise Thrown
// ("expected throw").
template <class Thrown>
void runError(ScalarTest& f, Mode mode, const ErrorRow& row)
{
    // The mode is switched on before prepare, so a message raised while preparing is counted as
    // well and spoils the expected total of one. The throwing mode switches nothing on: it is the
    // mode the fixture starts in.
    if (mode == Mode::Close)
        f.userCloseSessionOnError();
    if (mode == Mode::Ignore)
        f.userIgnoreError();
    Scene scene;
    row.prepare(f, scene);
    // This comes after prepare, so the host's error is already waiting when the cache is dropped
    // and the next read runs into it.
    if (row.onChanged) {
        // Dropping the cache does not ask the host.
        dynamic_cast<BaseScalar&>(*f.m_Scalar).onChanged(-1);
        // In the throwing mode an error at this point would leave runError as an exception,
        // outside expectThrow, so there is no count to check.
        if (mode != Mode::Throw)
            VARNU_ASSERT_EQUAL(0ul, messageCount(f, mode));
    }
    if (mode == Mode::Throw) {
        // No message is counted in this form; the exception is the whole report.
        kit::expectThrow<Thrown>([&] { row.fail(f, scene); }, "expected throw");
        return;
    }
    // Kept for the OnChanged row. The other rows return a constant 0 that says nothing about the
    // scalar.
    const int result = row.fail(f, scene);
    if (row.onChanged)
        VARNU_ASSERT_EQUAL(-1, result);
    // Neither a lost error nor one reported twice passes. In the closing mode the error has closed
    // the session by now, so from here on only the call-back's messages are read and m_Scalar is
    // left alone.
    VARNU_ASSERT_EQUAL(1ul, messageCount(f, mode));
    // Index 0 exists, because the count of one was asserted just before.
    if (mode == Mode::Ignore && row.collectingText)
        VARNU_ASSERT_EQUAL(std::string(row.collectingText), f.m_MockCB.m_messages[0].text);
}

// For rows whose error the host sends. The exception type matters in the throwing mode only; the
// other two modes look at messages.
void defaultError(ScalarTest& f, Mode mode, const ErrorRow& row)
{
    runError<varnu::Exception>(f, mode, row);
}

// For rows in which no host error is injected: the client refuses the cast by itself, hence the
// narrower exception type.
void castError(ScalarTest& f, Mode mode, const ErrorRow& row)
{
    runError<varnu::InvalidUseException>(f, mode, row);
}

// --- read-only scalars --------------------------------------------------------------------

struct ReadOnlyRow {
    // Builds the read-only mock and opens it (before the collecting mode).
    std::function<varnu::IScalarData*(ScalarTest&)> open;
    // The read of the scalar's own kind, and the write after empty().
    std::function<void(varnu::IScalarData*)> read;
    // Must pass a value of the scalar's own kind, so that the refusal comes from the read-only
    // state and not from a cast.
    std::function<void(varnu::IScalarData*)> write;
    // The first message's text asserted; null: its code only.
    const char* firstText;
};

// The row is usually a temporary of the calling test. It lives until this call returns, which is
// long enough for the lambdas below that hold a reference to it.
void readOnly(ScalarTest& f, const ReadOnlyRow& row)
{
    // Opened while the fixture still throws, so a failing open ends the test here and leaves no
    // message to confuse the probe.
    varnu::IScalarData* s = row.open(f);
    f.userIgnoreError();
    kit::Expected first = kit::failure(1, row.firstText, varnu::InvalidUse);
    // Reads and writes go in as separate lists, because a read-only scalar must answer the first
    // and refuse the second. Both empty() and setValue count as writes.
    kit::readOnlyProbe(f.m_MockCB.m_messages,
                       {{"getCardinality", [s] { s->getCardinality(); }},
                        {"getDimension", [s] { s->getDimension(); }},
                        {"getName", [s] { s->getName(); }},
                        {"getValue", [s, &row] { row.read(s); }},
                        {"getType", [s] { s->getType(); }},
                        {"getValueType", [s] { s->getValueType(); }}},
                       [] {},
                       {{"empty", [s] { s->empty(); }}, {"setValue", [s, &row] { row.write(s); }}}, first);
    // The collecting mode leaves the session open after the refused writes, so the scalar can
    // still be closed in the normal way.
    s->close();
}

// --- errors after a change --------------------------------------------------------------------

struct AfterChangeRow {
    // Must set m_Scalar through a create method, since setUpErrorAfterChange marks that scalar as
    // changed by its name.
    std::function<void(ScalarTest&)> create;
    // The read that asks the host; its cardinality result is checked when
    // checkCardinality.
    std::function<int(ScalarTest&)> read;
    // False for the value reads: their lambdas return a fixed 0, so there is no result worth
    // checking.
    bool checkCardinality;
};

void afterChange(ScalarTest& f, const AfterChangeRow& row)
{
    row.create(f);
    // Also switches to the closing mode, which is why the messages below are taken from that
    // call-back.
    f.setUpErrorAfterChange();
    // The change notice has made the cached value stale, so this read goes to the host and meets
    // the injected error.
    const int result = row.read(f);
    if (row.checkCardinality)
        VARNU_ASSERT_EQUAL(-1, result);
    VARNU_ASSERT_EQUAL(1ul, messageCount(f, Mode::Close));
}

// The element scalar "Y" after the host's value 9 came with a change
// notice: read back, emptied, written again from the element read, then
// written with the empty element `empty`; the cardinality and the element
// read follow each step.
void hostValueThenEmpty(UnitBaseTest& f, varnu::IScalarData* s, ElementScalar& scalar, varnu::IElement* empty,
                        varnu::IElement* read, varnu::IElement* copy)
{
    // Expects `empty` to be an empty element already. On return the scalar is empty, `read` holds
    // element 9 and `copy` holds number 0; testAllElement goes on with the 9.
    mockOf(f, "Y").value = elementValue(9);
    scalar.onChanged(-1);
    s->getValue(read);
    VARNU_ASSERT_EQUAL(9, numberOf(read));
    VARNU_ASSERT_EQUAL(1, s->getCardinality());

    // Emptying the scalar leaves `read` alone: it still holds 9, so writing it back takes the
    // cardinality from 0 to 1 again.
    s->empty();
    VARNU_ASSERT_EQUAL(0, s->getCardinality());
    s->setValue(read);
    VARNU_ASSERT_EQUAL(1, s->getCardinality());
    // The scalar's own element is copied into one of the test's, and the number is checked on that
    // copy.
    copy->copy(s->asElement());
    VARNU_ASSERT_EQUAL(9, numberOf(copy));

    // Writing an empty element has the same effect as empty(): cardinality 0 and element number 0.
    s->setValue(empty);
    VARNU_ASSERT_EQUAL(0, s->getCardinality());
    copy->copy(s->asElement());
    VARNU_ASSERT_EQUAL(0, numberOf(copy));
}

} // namespace

// Stays null until a create method opens the scalar.
ScalarTest::ScalarTest() : m_Scalar(nullptr) {}

// --- create methods ----------------------------------------------------------------------------

void ScalarTest::create(int value)
{
    // The name is the same in all four create methods and appears in the expected error texts, so
    // changing it here means changing those too.
    addScalar(*this, RemoteIntScalar, "testscalar", intValue(value), false);
    m_Scalar = openScalar(*this, "testscalar");
}

void ScalarTest::create(double value)
{
    addScalar(*this, RemoteDoubleScalar, "testscalar", DUVE::Value(value), false);
    m_Scalar = openScalar(*this, "testscalar");
}

void ScalarTest::create(const char* value)
{
    addScalar(*this, RemoteStringScalar, "testscalar", DUVE::Value(value), false);
    m_Scalar = openScalar(*this, "testscalar");
}

void ScalarTest::create(int elementNumber, const char* rangeSet)
{
    // The range set must have been set up by the test before, for instance "T0" by initSparse1D.
    addElementScalar(*this, "testscalar", elementNumber, rangeSet, false);
    m_Scalar = openScalar(*this, "testscalar");
}

void ScalarTest::setUpErrorAfterChange()
{
    getMockProcedure(0, true);
    varnu::IProcedure* proc = m_Session->openProcedure("proc");
    CPPUNIT_ASSERT(proc);
    // Marked before the run, because the change notice travels with the run; marked afterwards,
    // the client would keep answering from its cache.
    m_MockSession->setChanged(m_Scalar->getName());
    proc->run(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1);
    // Injected after the run, so the run goes through and the error waits for the next request to
    // this scalar.
    injectDefaultError(*this);
    // Comes last, so a failure in the steps above still throws and does not end up as the one
    // message the caller counts.
    userCloseSessionOnError();
}

void ScalarTest::setUpFlushAllError()
{
    faec_insertSetErrorSet();
    initSparse1D(false, false);
    userCloseSessionOnError();
}

// --- values and kinds ------------------------------------------------------------------------------

void ScalarTest::testAll()
{
    addScalar(*this, RemoteDoubleScalar, "Y", DUVE::Value(5.7), false);
    varnu::IScalarData* s = openScalar(*this, "Y");
    kindOf<DoubleScalar>(s);
    assertScalarShape(s, varnu::ValueType_Double);

    double value = -1.0;
    s->setValue(0.0);
    // The change notice makes the read below fetch the value again: the host must have received
    // the 0.0, and a scalar holding 0.0 has cardinality 0.
    m_MockSession->setChanged("Y");
    s->getValue(value);
    CPPUNIT_ASSERT_DOUBLES_EQUAL(0.0, value, Tolerance);
    VARNU_ASSERT_EQUAL(0, s->getCardinality());

    // Unseen by the client until the cache is dropped.
    mockOf(*this, "Y").value = DUVE::Value(8.9);
    kindOf<BaseScalar>(s).onChanged(-1);
    s->getValue(value);
    CPPUNIT_ASSERT_DOUBLES_EQUAL(8.9, value, Tolerance);
    VARNU_ASSERT_EQUAL(1, s->getCardinality());

    // An int written to a double scalar is accepted and read back as 8.0.
    s->setValue(8);
    CPPUNIT_ASSERT_DOUBLES_EQUAL(8.0, s->asDouble(), Tolerance);
    s->setValue(5.0);
    const double five = s->asDouble();
    CPPUNIT_ASSERT_DOUBLES_EQUAL(5.0, five, Tolerance);
    // Writes the scalar's own value back, once as a double and once as an int. No assertion
    // follows: in the throwing mode a refusal would end the test.
    s->setValue(five);
    s->setValue(5);
    s->close();
}

void ScalarTest::testStringElementScalar()
{
    initSparse1D(false, false);
    addElementScalar(*this, "Y", 10, "T0", false, true);
    varnu::IScalarData* s = openScalar(*this, "Y");
    int number = 8;
    expectCastError([&] { number = s->asInt(); }, "Y: Cannot cast from 'string element' to 'int'.");
    // The cast error is raised before the assignment, so the 8 from the start must still be there.
    VARNU_ASSERT_EQUAL(8, number);
    expectCastError([&] { s->setValue(8); }, "Y: Cannot cast from 'int' to 'string element'.");
    // The string kind goes both ways on a string element scalar: the label is written and read
    // back as text.
    s->setValue("six");
    VARNU_ASSERT_EQUAL(0, std::strcmp("six", s->asString().c_str()));
    varnu::IElement* element = s->createElementValue();
    CPPUNIT_ASSERT(element);
    // A new element value of this scalar accepts a label of "T0"; a refusal would throw and fail
    // the test.
    element->add("six");
}

void ScalarTest::testIntElementScalar()
{
    initInt1D(false, "SubInt");
    // The element number of the integer 6.
    addElementScalar(*this, "Y", 0x40000004, "SubInt", false, true);
    varnu::IScalarData* s = openScalar(*this, "Y");
    std::string text = "six";
    expectCastError([&] { text = s->asString(); }, "Y: Cannot cast from 'integer element' to 'std::string'.");
    VARNU_ASSERT_EQUAL(std::string("six"), text);
    expectCastError([&] { s->setValue("six"); }, "Y: Cannot cast from 'const char*' to 'integer element'.");
    // The mirror image of the string case: over an integer set the int is accepted both ways and
    // the string refused.
    s->setValue(8);
    int number = 77;
    number = s->asInt();
    VARNU_ASSERT_EQUAL(8, number);
    varnu::IElement* element = s->createElementValue();
    CPPUNIT_ASSERT(element);
    element->add(8);
}

void ScalarTest::testAllElement()
{
    initSparse1D(false, false);
    addElementScalar(*this, "Y", 10, "T0", false);
    varnu::IScalarData* s = openScalar(*this, "Y");
    ElementScalar& scalar = kindOf<ElementScalar>(s);
    assertScalarShape(s, varnu::ValueType_Element);

    // The three elements have fixed parts: e1 is the empty one, e2 receives what is read, e3 takes
    // copies of the scalar's element.
    varnu::IElement* e1 = s->createElementValue();
    varnu::IElement* e2 = s->createElementValue();
    varnu::IElement* e3 = s->createElementValue();
    e1->setEmpty();
    s->setValue(e1);
    m_MockSession->setChanged("Y");
    s->getValue(e2);
    VARNU_ASSERT_EQUAL(0, numberOf(e2));
    VARNU_ASSERT_EQUAL(0, s->getCardinality());

    hostValueThenEmpty(*this, s, scalar, e1, e2, e3);

    // e2 still holds the 9 read inside hostValueThenEmpty, and element 9 of "T0" has the label
    // "nine".
    s->setValue(e2);
    VARNU_ASSERT_EQUAL(std::string("nine"), std::string(s->asElement()->getLabel()));
    VARNU_ASSERT_EQUAL(std::string("nine"), s->asString());
    expectCastError([&] { s->asInt(); }, "Y: Cannot cast from 'string element' to 'int'.");

    s->setValue(e1);
    // An empty element converts to an empty string, not to a null pointer.
    VARNU_ASSERT_EQUAL(std::string(""), std::string(static_cast<const char*>(*s->asElement())));

    // A new label of "T0": written with its temporary number, a real one
    // once the host's value is read back.
    e1->add("newlabel");
    s->setValue(e1);
    // The host's number is set by hand and the cache dropped, so the read brings 9 into e1 in
    // place of the number it was written with.
    mockOf(*this, "Y").value = elementValue(9);
    scalar.onChanged(-1);
    s->getValue(e1);
    CPPUNIT_ASSERT(numberOf(e1) > 0);
    s->close();
}

void ScalarTest::testAllElementIntRange()
{
    initSparse1D(false, false);
    initInt1D(false, "SubInt");
    // 10 and 9 are no integer's element numbers: handed back as they come.
    addElementScalar(*this, "Y", 10, "SubInt", false);
    varnu::IScalarData* s = openScalar(*this, "Y");
    ElementScalar& scalar = kindOf<ElementScalar>(s);
    assertScalarShape(s, varnu::ValueType_Element);

    varnu::IElement* e1 = s->createElementValue();
    kit::elementOf(e1);
    varnu::IElement* e2 = s->createElementValue();
    varnu::IElement* e3 = s->createElementValue();
    s->getValue(e1);
    VARNU_ASSERT_EQUAL(10, numberOf(e1));

    e1->setEmpty();
    s->setValue(e1);
    m_MockSession->setChanged("Y");
    s->getValue(e2);
    VARNU_ASSERT_EQUAL(0, numberOf(e2));
    VARNU_ASSERT_EQUAL(0, s->getCardinality());

    // The integer 2 as a label counts as a value, so the cardinality goes from 0 to 1.
    e1->setIntLabel(2);
    s->setValue(e1);
    VARNU_ASSERT_EQUAL(1, s->getCardinality());

    // e1 has to be emptied again, because hostValueThenEmpty ends by writing it and expects
    // cardinality 0; with the 2 still in it that check would fail.
    e1->setEmpty();
    hostValueThenEmpty(*this, s, scalar, e1, e2, e3);
    s->close();
}

void ScalarTest::testAllString()
{
    addScalar(*this, RemoteStringScalar, "Y", DUVE::Value("whatup"), false);
    varnu::IScalarData* s = openScalar(*this, "Y");
    StringScalar* scalar = dynamic_cast<StringScalar*>(s);
    std::string text;
    s->getValue(text);
    VARNU_ASSERT_EQUAL(0, std::strcmp("whatup", text.c_str()));
    VARNU_ASSERT_EQUAL(1, s->getCardinality());
    VARNU_ASSERT_EQUAL(0, s->getDimension());
    VARNU_ASSERT_EQUAL(static_cast<int>(varnu::DataType_Scalar), static_cast<int>(s->getType()));

    // The empty string counts as no value, so the scalar reads back "" with cardinality 0, like 0
    // in an int scalar.
    s->setValue("");
    m_MockSession->setChanged("Y");
    s->getValue(text);
    VARNU_ASSERT_EQUAL(0, std::strcmp("", text.c_str()));
    VARNU_ASSERT_EQUAL(0, s->getCardinality());

    mockOf(*this, "Y").value = DUVE::Value("helloworld");
    CPPUNIT_ASSERT(scalar);
    scalar->onChanged(-1);
    s->getValue(text);
    VARNU_ASSERT_EQUAL(0, std::strcmp("helloworld", text.c_str()));
    VARNU_ASSERT_EQUAL(1, s->getCardinality());

    // Overwrites the "helloworld" left by getValue, so the comparison can pass only if asString
    // delivers the text itself.
    text = "X";
    text = s->asString();
    VARNU_ASSERT_EQUAL(std::string("helloworld"), text);
    s->setValue("hoiwereld");
    text = s->asString();
    VARNU_ASSERT_EQUAL(std::string("hoiwereld"), text);

    s->setValue(text.c_str());
    s->setValue("Hoi");
    // After "Hoi" this must give "" again, so text still holding "hoiwereld" would show that the
    // read did not take place.
    s->empty();
    s->getValue(text);
    VARNU_ASSERT_EQUAL(0, std::strcmp("", text.c_str()));
    s->close();
}

void ScalarTest::testAllInt()
{
    addScalar(*this, RemoteIntScalar, "IntMock", intValue(7), false);
    varnu::IScalarData* s = openScalar(*this, "IntMock");
    kindOf<IntScalar>(s);
    VARNU_ASSERT_EQUAL(static_cast<int>(varnu::ValueType_Int), static_cast<int>(s->getValueType()));
    VARNU_ASSERT_EQUAL(static_cast<int>(varnu::DataType_Scalar), static_cast<int>(s->getType()));
    VARNU_ASSERT_EQUAL(1, s->getCardinality());
    VARNU_ASSERT_EQUAL(0, s->getDimension());

    int value = -1;
    // 0 is the default value and gives cardinality 0, while the 10 written next gives 1. No change
    // notice is sent here, so the client must get both right after its own write.
    s->setValue(0);
    s->getValue(value);
    VARNU_ASSERT_EQUAL(0, value);
    VARNU_ASSERT_EQUAL(0, s->getCardinality());

    s->setValue(10);
    VARNU_ASSERT_EQUAL(1, s->getCardinality());
    s->getValue(value);
    VARNU_ASSERT_EQUAL(10, value);
    VARNU_ASSERT_EQUAL(10, s->asInt());

    s->setValue(5);
    const int five = s->asInt();
    VARNU_ASSERT_EQUAL(5, five);
    s->setValue(five);
    s->empty();
    VARNU_ASSERT_EQUAL(0, s->getCardinality());
    s->close();
}

void ScalarTest::testGetFromSession()
{
    addScalar(*this, RemoteStringScalar, "ThisOne?", DUVE::Value("notvalued"), false);
    varnu::IScalarData* s = openScalar(*this, "ThisOne?");
    // The class of the opened scalar follows from the type the mock was added with; the name,
    // question mark included, has no part in it.
    kindOf<StringScalar>(s);
    VARNU_ASSERT_EQUAL(static_cast<int>(varnu::ValueType_String), static_cast<int>(s->getValueType()));
    VARNU_ASSERT_EQUAL(static_cast<int>(varnu::DataType_Scalar), static_cast<int>(s->getType()));
}

// --- read-only ----------------------------------------------------------------------------------

void ScalarTest::testScalarIntRO()
{
    readOnly(*this, {[](ScalarTest& f) {
                         addScalar(f, RemoteIntScalar, "IntMock", intValue(7), true);
                         varnu::IScalarData* s = openScalar(f, "IntMock");
                         kindOf<IntScalar>(s);
                         return s;
                     },
                     [](varnu::IScalarData* s) { int v = 0; s->getValue(v); },
                     [](varnu::IScalarData* s) { s->setValue(0); }, nullptr});
}

void ScalarTest::testScalarDoubleRO()
{
    // The one read-only case that compares the message text, which begins with the scalar's name
    // "Y".
    readOnly(*this, {[](ScalarTest& f) {
                         addScalar(f, RemoteDoubleScalar, "Y", DUVE::Value(5.7), true);
                         return openScalar(f, "Y");
                     },
                     [](varnu::IScalarData* s) { double v = 0; s->getValue(v); },
                     [](varnu::IScalarData* s) { s->setValue(0.0); }, "Y: Write attempt on read only data."});
}

void ScalarTest::testScalarElementRO()
{
    // Lives outside the row because one lambda makes it and another reads into it. Both capture it
    // by reference and run before readOnly returns.
    varnu::IElement* e = nullptr;
    readOnly(*this, {[&e](ScalarTest& f) {
                         f.initSparse1D(false, false);
                         addElementScalar(f, "Y", 10, "T0", true);
                         varnu::IScalarData* s = openScalar(f, "Y");
                         e = s->createElementValue();
                         return s;
                     },
                     [&e](varnu::IScalarData* s) { s->getValue(e); },
                     [](varnu::IScalarData* s) {
                         // Only setValue touches the scalar. The element gets its label first,
                         // since a fresh one would be refused for holding no element, as
                         // testSetValueElementNotExist shows.
                         varnu::IElement* e2 = s->createElementValue();
                         e2->setLabel("three");
                         s->setValue(e2);
                     },
                     nullptr});
}

void ScalarTest::testScalarStringRO()
{
    readOnly(*this, {[](ScalarTest& f) {
                         addScalar(f, RemoteStringScalar, "Y", DUVE::Value("whatup"), true);
                         return openScalar(f, "Y");
                     },
                     [](varnu::IScalarData* s) { std::string v; s->getValue(v); },
                     [](varnu::IScalarData* s) { s->setValue("helloworld"); }, nullptr});
}

// --- the thirteen error cases -------------------------------------------------------------------

void ScalarTest::testDefaultErrorSetInt() { defaultError(*this, Mode::Close, DefaultSetInt); }
void ScalarTest::testDefaultErrorSetElement() { defaultError(*this, Mode::Close, DefaultSetElement); }
void ScalarTest::testDefaultErrorSetDouble() { defaultError(*this, Mode::Close, DefaultSetDouble); }
void ScalarTest::testDefaultErrorSetString() { defaultError(*this, Mode::Close, DefaultSetString); }
void ScalarTest::testDefaultErrorOnChanged() { defaultError(*this, Mode::Close, DefaultOnChanged); }
void ScalarTest::testErrorGetInt() { castError(*this, Mode::Close, CastGetInt); }
void ScalarTest::testErrorGetElement() { castError(*this, Mode::Close, CastGetElement); }
void ScalarTest::testErrorGetDouble() { castError(*this, Mode::Close, CastGetDouble); }
void ScalarTest::testErrorGetString() { castError(*this, Mode::Close, CastGetString); }
void ScalarTest::testErrorSetInt() { castError(*this, Mode::Close, CastSetInt); }
void ScalarTest::testErrorSetElement() { castError(*this, Mode::Close, CastSetElement); }
void ScalarTest::testErrorSetDouble() { castError(*this, Mode::Close, CastSetDouble); }
void ScalarTest::testErrorSetString() { castError(*this, Mode::Close, CastSetString); }

void ScalarTest::testSetBool()
{
    userCloseSessionOnError();
    create(7.0);
    // The int overload, with 1.
    m_Scalar->setValue(true);
    // A bool is promoted to int, which overload resolution prefers to a conversion to double. The
    // double scalar takes that int without a message.
    VARNU_ASSERT_EQUAL(0ul, messageCount(*this, Mode::Close));
    // No error closed the session: the tear-down closes it.
    m_CloseOnError = false;
}

// The same rows with the fixture's error mode left as it is: the failing step has to raise the
// exception type of its runner.
void ScalarTest::testThrowDefaultErrorSetInt() { defaultError(*this, Mode::Throw, DefaultSetInt); }
void ScalarTest::testThrowDefaultErrorSetElement() { defaultError(*this, Mode::Throw, DefaultSetElement); }
void ScalarTest::testThrowDefaultErrorSetDouble() { defaultError(*this, Mode::Throw, DefaultSetDouble); }
void ScalarTest::testThrowDefaultErrorSetString() { defaultError(*this, Mode::Throw, DefaultSetString); }
void ScalarTest::testThrowDefaultErrorOnChanged() { defaultError(*this, Mode::Throw, DefaultOnChanged); }
void ScalarTest::testThrowErrorGetInt() { castError(*this, Mode::Throw, CastGetInt); }
void ScalarTest::testThrowErrorGetElement() { castError(*this, Mode::Throw, CastGetElement); }
void ScalarTest::testThrowErrorGetDouble() { castError(*this, Mode::Throw, CastGetDouble); }
void ScalarTest::testThrowErrorGetString() { castError(*this, Mode::Throw, CastGetString); }
void ScalarTest::testThrowErrorSetInt() { castError(*this, Mode::Throw, CastSetInt); }
void ScalarTest::testThrowErrorSetElement() { castError(*this, Mode::Throw, CastSetElement); }
void ScalarTest::testThrowErrorSetDouble() { castError(*this, Mode::Throw, CastSetDouble); }
void ScalarTest::testThrowErrorSetString() { castError(*this, Mode::Throw, CastSetString); }

// The collecting forms also compare the message text for DefaultSetInt, DefaultOnChanged and
// CastGetElement, the rows that carry one.
void ScalarTest::testIgnoreDefaultErrorSetInt() { defaultError(*this, Mode::Ignore, DefaultSetInt); }
void ScalarTest::testIgnoreDefaultErrorSetElement() { defaultError(*this, Mode::Ignore, DefaultSetElement); }
void ScalarTest::testIgnoreDefaultErrorSetDouble() { defaultError(*this, Mode::Ignore, DefaultSetDouble); }
void ScalarTest::testIgnoreDefaultErrorSetString() { defaultError(*this, Mode::Ignore, DefaultSetString); }
void ScalarTest::testIgnoreDefaultErrorOnChanged() { defaultError(*this, Mode::Ignore, DefaultOnChanged); }
void ScalarTest::testIgnoreErrorGetInt() { castError(*this, Mode::Ignore, CastGetInt); }
void ScalarTest::testIgnoreErrorGetElement() { castError(*this, Mode::Ignore, CastGetElement); }
void ScalarTest::testIgnoreErrorGetDouble() { castError(*this, Mode::Ignore, CastGetDouble); }
void ScalarTest::testIgnoreErrorGetString() { castError(*this, Mode::Ignore, CastGetString); }
void ScalarTest::testIgnoreErrorSetInt() { castError(*this, Mode::Ignore, CastSetInt); }
void ScalarTest::testIgnoreErrorSetElement() { castError(*this, Mode::Ignore, CastSetElement); }
void ScalarTest::testIgnoreErrorSetDouble() { castError(*this, Mode::Ignore, CastSetDouble); }
void ScalarTest::testIgnoreErrorSetString() { castError(*this, Mode::Ignore, CastSetString); }

// --- initialisation and empty element values ------------------------------------------------------

namespace {

// The element scalar "Y" fails its initialisation: the session reports it,
// with its own name in front.
void errorInitElement(ScalarTest& f, Mode mode)
{
    if (mode == Mode::Ignore)
        f.userIgnoreError();
    else
        f.userCloseSessionOnError();
    f.initSparse1D(false, false);
    MockScalar* mock = addElementScalar(f, "Y", 10, "T0", false);
    // Injected before the open, so the very first exchange about this scalar fails.
    kit::injectDefaultError(*mock);
    // Called on the session directly and its result left unused: the openScalar helper would fail
    // the test on a null result before the message could be counted.
    f.m_Session->openScalar("Y");
    VARNU_ASSERT_EQUAL(1ul, messageCount(f, mode));
    if (mode == Mode::Ignore)
        VARNU_ASSERT_EQUAL(std::string("Session: muhahahahahaha"), f.m_MockCB.m_messages[0].text);
}

} // namespace

void ScalarTest::testErrorInitElementIgnore()
{
    errorInitElement(*this, Mode::Ignore);
}

void ScalarTest::testErrorInitElementClose()
{
    errorInitElement(*this, Mode::Close);
}

void ScalarTest::testSetValueElementNotExist()
{
    userCloseSessionOnError();
    initSparse1D(false, false);
    addElementScalar(*this, "Y", 10, "T0", false);
    varnu::IScalarData* s = openScalar(*this, "Y");
    // A fresh element value holds no element: refused before it is sent.
    s->setValue(s->createElementValue());
    // An element emptied by setEmpty is a different matter: testAllElement writes one without any
    // error.
    VARNU_ASSERT_EQUAL(1ul, messageCount(*this, Mode::Close));
}

// --- errors after a change ---------------------------------------------------------------------------

void ScalarTest::testErrorAfterChangeGetCard()
{
    afterChange(*this, {[](ScalarTest& f) { f.create(4.5); },
                        [](ScalarTest& f) { return f.m_Scalar->getCardinality(); }, true});
}

void ScalarTest::testErrorAfterChangegetDoubleValue()
{
    afterChange(*this, {[](ScalarTest& f) { f.create(4.5); },
                        [](ScalarTest& f) { double v = 0; f.m_Scalar->getValue(v); return 0; }, false});
}

void ScalarTest::testErrorAfterChangegetIntValue()
{
    // The read must match the kind that create makes, here int for int. A mismatch would give a
    // cast error, which is also exactly one message, and the test would pass without reaching the
    // host's error.
    afterChange(*this, {[](ScalarTest& f) { f.create(3); },
                        [](ScalarTest& f) { int v = 0; f.m_Scalar->getValue(v); return 0; }, false});
}

void ScalarTest::testErrorAfterChangegetStringValue()
{
    afterChange(*this, {[](ScalarTest& f) { f.create("monkey"); },
                        [](ScalarTest& f) { std::string v; f.m_Scalar->getValue(v); return 0; }, false});
}

void ScalarTest::testErrorAfterChangegetElementValue()
{
    afterChange(*this, {[](ScalarTest& f) {
                            f.initSparse1D(false, false);
                            f.create(4, "T0");
                        },
                        [](ScalarTest& f) {
                            // Making an element value does not ask the host.
                            varnu::IElement* e = f.m_Scalar->createElementValue();
                            // With the count still at zero here, the single message checked at the
                            // end must come from getValue.
                            VARNU_ASSERT_EQUAL(0ul, messageCount(f, Mode::Close));
                            f.m_Scalar->getValue(e);
                            return 0;
                        },
                        false});
}

// --- element values by label and integer -------------------------------------------------------------

void ScalarTest::testSetGetElementValueFromString()
{
    initSparse1D(false, false);
    addElementScalar(*this, "Y", 10, "T0", false);
    varnu::IScalarData* s = openScalar(*this, "Y");
    // The empty label is written second, so it must clear the "three" of the first round and not
    // merely find an empty scalar.
    for (const char* label : {"three", ""}) {
        s->setValue(label);
        VARNU_ASSERT_EQUAL_MESSAGE(label, std::string(label), std::string(static_cast<const char*>(*s->asElement())));
        VARNU_ASSERT_EQUAL_MESSAGE(label, std::string(label), s->asString());
    }
    s->close();
}

void ScalarTest::testSetGetElementValueFromInt()
{
    initInt1D(false, "SubInt");
    addElementScalar(*this, "Y", 10, "SubInt", false);
    varnu::IScalarData* s = openScalar(*this, "Y");
    // Replaces the starting number 10, which belongs to no integer. Both reads give the label 6
    // and not the element number behind it.
    s->setValue(6);
    VARNU_ASSERT_EQUAL(6, s->asElement()->getIntLabel());
    VARNU_ASSERT_EQUAL(6, s->asInt());
    s->close();
}

} // namespace duzo4rar
