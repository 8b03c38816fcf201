/*
 * Checks tuples and their elements against a mock host: setting and reading by label, integer,
 * ordinal and number, copying, cloning and the errors of misuse. Many error cases are rows of a
 * table; a driver builds the row's sets and element, runs its one operation and counts the
 * messages in a call-back. Errors are thrown by default, userIgnoreError collects them in
 * m_MockCB, and userCloseSessionOnError sends them to m_MockCallBackSessionClose, so the choice
 * has to be made before the call that fails. In the flush tests the failing insert is prepared
 * last, so that the tested operation meets it.
 */
#include "selftest/TupleTest.h"

#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/ElNr.h"
#include "sets/Element.h"
#include "sets/IntElement.h"
#include "sets/IntegerSubSet.h"
#include "sets/Tuple.h"
#include "testhost/MockData.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockSession.h"
#include "testhost/MockUserCallBack.h"

#include "Common/SmartPtr.h"

#include <log4cxx/logger.h>

#include <sstream>
#include <string>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.TupleTest"));

// --- small helpers --------------------------------------------------------------------

ElNr numberOf(const varnu::IElement* element)
{
    return kit::elementOf(element).getElementNr();
}

// The text printLabel writes, into a new stream.
std::string printed(const varnu::IElement* element)
{
    std::ostringstream out;
    element->printLabel(out);
    return out.str();
}

// The set as a library set; the test fails when it is none.
BaseSet* baseSet(varnu::ISetData* set, const char* name)
{
    // A null set casts to null as well, so the one check also catches a set that could not be
    // opened.
    BaseSet* base = dynamic_cast<BaseSet*>(set);
    VARNU_CHECK_MESSAGE(name, base, "set");
    return base;
}

// "SubInt" and a one-dimensional tuple built directly over it (the domain
// list holds a counted reference and gives it back when it goes).
Tuple* intTuple(UnitBaseTest& f)
{
    IntegerSubSet* subInt = f.initInt1D(false, "SubInt");
    VARNU_CHECK(subInt, "subInt");
    const std::vector<Common::SmartPtr<BaseSet> > domain{Common::SmartPtr<BaseSet>(subInt)};
    return new Tuple(1, domain);
}

// Tuples A and B = A's clone over "T0", "T1", "T2".
struct TwoTuples {
    Tuple* a;
    Tuple* b;
};

TwoTuples twoTuples(UnitBaseTest& f)
{
    f.initSparse3D();
    Tuple* a = f.createTuple3D();
    // clone returns the interface type, hence the cast. From here on the two are separate tuples,
    // and a test closes both.
    Tuple* b = dynamic_cast<Tuple*>(a->clone());
    VARNU_CHECK(b, "clone");
    return {a, b};
}

varnu::Tuple labels(const char* first, const char* second, const char* third)
{
    varnu::Tuple tuple(3);
    tuple.set(0, first);
    tuple.set(1, second);
    tuple.set(2, third);
    return tuple;
}

// The texts of the tuple's elements (const getElement, then the element's
// text) are those given.
void expectTexts(const varnu::ITuple* tuple, const char* first, const char* second, const char* third)
{
    // Compared as std::string, since two char pointers would compare by address; the position is
    // the failure message.
    const char* const expected[] = {first, second, third};
    for (int i = 0; i < 3; ++i)
        VARNU_ASSERT_EQUAL_MESSAGE(std::to_string(i), std::string(expected[i]),
                                   std::string(static_cast<const char*>(*tuple->getElement(i))));
}

} // namespace

// --- set-ups ------------------------------------------------------------------------------

Tuple* TupleTest::setUp3D()
{
    // The sets must exist before the tuple over them. The elements come back unset, and reading
    // one throws until a test gives it a value (testReadUninitializedElement).
    initSparse3D();
    return createTuple3D();
}

void TupleTest::setUpErrorSessionCloseTest()
{
    LOG4CXX_TRACE(logger, "setUpErrorSessionCloseTest");
    // Installed first, so that it is in place for the failing operation. Both T0 and SubInt are
    // made, because the rows of closingError choose between a label and an integer tuple.
    userCloseSessionOnError();
    initSparse1D(false, false);
    initInt1D(false, "SubInt");
}

namespace {

// The shared part of the two label set-ups: the closing call-back, S0 and
// T0 opened, removeFrom loses label (a pending delete in S0's space), a new
// registered element of elementSet, and the failing insert of "subG".
Element* labelFlushAllError(TupleTest& f, const char* removeFrom, const char* label, const char* elementSet)
{
    f.userCloseSessionOnError();
    f.initSparse1D(false, false);
    varnu::ISetData* t0 = f.m_Session->openSet("T0");
    varnu::ISetData* s0 = f.m_Session->openSet("S0");
    VARNU_CHECK(t0 && s0, "t0 && s0");
    // The delete is left pending in a set other than the new element's: in S0 for an element of
    // T0, or the other way round. This is what tells these worlds from readOrdinalWorld, where the
    // pending change is in the element's own set.
    f.m_Session->openSet(removeFrom)->remove(label);
    // false makes a registered element; testReadUninitializedElement passes true and then has to
    // give the set reference back itself.
    Element* element = new Element(baseSet(f.m_Session->openSet(elementSet), elementSet), false);
    // Must stay last: were the insert that is bound to fail already pending, an openSet or remove
    // above could meet it, and the error would come before the operation under test.
    f.faec_insertSetErrorSet();
    return element;
}

} // namespace

Element* TupleTest::setUpLabelFlushAllError()
{
    LOG4CXX_TRACE(logger, "setUpLabelFlushAllError");
    return labelFlushAllError(*this, "S0", "two", "T0");
}

Element* TupleTest::setUpRootFlushAllError()
{
    LOG4CXX_TRACE(logger, "setUpRootFlushAllError");
    return labelFlushAllError(*this, "T0", "eight", "S0");
}

Element* TupleTest::setUpIntFlushAllError()
{
    LOG4CXX_TRACE(logger, "setUpIntFlushAllError");
    userCloseSessionOnError();
    IntegerSubSet* subInt = initInt1D(false, "SubInt");
    // 0x40000005 is the number of the integer 7 (testAddIntLabel), and 0x40000008, three further
    // on, that of 10, which the remove below takes out. SubInt, the set of the new element, has no
    // pending change.
    kit::addSubSet(*this, "SecondSubInt", "Integers", {0x40000005, 0x40000008, 0x40000011}, RemoteIntegerSubSet);
    varnu::ISetData* second = m_Session->openSet("SecondSubInt");
    CPPUNIT_ASSERT_MESSAGE("SecondSubInt", second);
    second->remove(10);
    Element* element = new IntElement(subInt, false);
    faec_insertSetErrorSet();
    return element;
}

namespace {

// "zero" to "twenty", no empty label.
const char* CountingLabels[] = {"zero",     "one",     "two",     "three",     "four",     "five",    "six",
                                "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
                                "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};

// The delay of the failing label answers of setUpInternalException.
const int LabelDelayMs = 200;

} // namespace

void TupleTest::setUpInternalException()
{
    // 21 is the length of CountingLabels, in which the index of a label is its element number; the
    // two have to change together.
    MockElementSpace* space = new MockElementSpace(nullptr, m_MockSession.get(), "S0", 21, CountingLabels, 4,
                                                   LabelDelayMs);
    m_MockSession->addElementSpace(space);
    kit::injectDefaultError(*space);
    m_S0 = createMockRootSet(m_MockSession.get(), "S0", false);
    m_MockSession->addData(m_S0, &m_RunState);
    // With the collecting call-back a failed operation returns its neutral result, which
    // internalException checks; in the default mode it would throw.
    userIgnoreError();
}

// --- correct use ------------------------------------------------------------------------------

void TupleTest::testCreateTuple()
{
    setUp3D()->close();
}

void TupleTest::testLabels()
{
    Tuple* tuple = setUp3D();
    varnu::IElement* e = tuple->getElement(0);
    e->setLabel("seven");
    VARNU_ASSERT_EQUAL(7, numberOf(e));
    // "girl" is unknown to the root set, while "one" is in it but not in T0; setLabel refuses
    // both, and the element can still be set afterwards.
    kit::expectThrow<varnu::RuntimeException>([e] { e->setLabel("girl"); }, "non existing label does not throw.");
    kit::expectThrow<varnu::RuntimeException>([e] { e->setLabel("one"); }, "label not in set does not throw.");
    e->setLabel("ten");
    VARNU_ASSERT_EQUAL(10, numberOf(e));
    // The check_ form sets the element just as setLabel does, but answers false where setLabel
    // throws, even in the throwing mode.
    VARNU_CHECK(e->check_setLabel("seven"), "e->check_setLabel(\"seven\")");
    VARNU_ASSERT_EQUAL(7, numberOf(e));
    VARNU_CHECK(!e->check_setLabel("girl"), "!e->check_setLabel(\"girl\")");
    VARNU_CHECK(!e->check_setLabel("one"), "!e->check_setLabel(\"one\")");
    e->nocheck_setLabel("ten");
    VARNU_ASSERT_EQUAL(10, numberOf(e));
    kit::expectThrow<varnu::RuntimeException>([e] { e->nocheck_setLabel("girl"); },
                                              "non existing label does not throw.");
    // No membership check: the root set's number.
    e->nocheck_setLabel("one");
    VARNU_ASSERT_EQUAL(1, numberOf(e));
    VARNU_CHECK(!tuple->getElement(1)->check_setIntLabel(1), "!check_setIntLabel(1) on a label set");
    tuple->close();
}

void TupleTest::testStream()
{
    varnu::IElement* e = setUp3D()->getElement(0);
    e->setLabel("ten");
    VARNU_ASSERT_EQUAL(std::string("'ten'"), printed(e));
}

void TupleTest::testOrdinals()
{
    Tuple* tuple = setUp3D();
    varnu::IElement* e = tuple->getElement(0);
    // Ordinals count from 1 along T0's ascending numbers 3, 4, 6, 7, 8, 10, 12, 17, 18, 20: the
    // sixth is 10, and 11 is one past the end.
    e->setOrdinal(6);
    VARNU_ASSERT_EQUAL(10, numberOf(e));
    kit::expectThrow<varnu::RuntimeException>([e] { e->setOrdinal(11); }, "Non existing ordinal does not throw?");
    VARNU_CHECK(e->check_setOrdinal(6), "e->check_setOrdinal(6)");
    VARNU_ASSERT_EQUAL(10, numberOf(e));
    VARNU_CHECK(!e->check_setOrdinal(11), "!e->check_setOrdinal(11)");
    e->setOrdinal(6);
    tuple->close();
}

void TupleTest::testConverting()
{
    Tuple* tuple = setUp3D();
    Element& e = *tuple->internalGetElement(0);
    // Each step sets the element one way and reads it back another, over number, label and
    // ordinal. Number 4 is second in T0 and gives ordinal 2; ordinal 8 gives number 17; ordinal 4
    // gives 7, "seven".
    e.setElementNr(8);
    VARNU_ASSERT_EQUAL(std::string("eight"), std::string(e.getLabel()));
    e.setElementNr(4);
    int ordinal = -2;
    e.getOrdinal(ordinal);
    VARNU_ASSERT_EQUAL(2, ordinal);
    e.setLabel("ten");
    VARNU_ASSERT_EQUAL(6, e.getOrdinal());
    e.setLabel("seven");
    VARNU_ASSERT_EQUAL(7, e.getElementNr());
    e.setOrdinal(8);
    VARNU_ASSERT_EQUAL(17, e.getElementNr());
    e.setOrdinal(4);
    VARNU_ASSERT_EQUAL(std::string("seven"), std::string(e.getLabel()));
    tuple->close();
}

void TupleTest::testPrintLabel()
{
    Tuple* integers = intTuple(*this);
    varnu::IElement* i = integers->getElement(0);
    i->setIntLabel(2);
    VARNU_ASSERT_EQUAL(std::string("2"), printed(i));
    i->setIntLabel(8);
    VARNU_ASSERT_EQUAL(std::string("8"), printed(i));
    integers->close();

    Tuple* tuple = setUp3D();
    tuple->internalGetElement(0)->setElementNr(6);
    VARNU_ASSERT_EQUAL(std::string("'six'"), printed(tuple->getElement(0)));
    tuple->internalGetElement(0)->setElementNr(17);
    VARNU_ASSERT_EQUAL(std::string("'seventeen'"), printed(tuple->getElement(0)));
    tuple->getElement(1)->setLabel("dos");
    tuple->getElement(2)->setLabel("fem");
    std::ostringstream out;
    tuple->printLabels(out);
    VARNU_ASSERT_EQUAL(std::string("('seventeen', 'dos', 'fem')"), out.str());
    tuple->close();
}

void TupleTest::testAddLabel()
{
    initSparse1D(false, false);
    Element& e = *createTuple1D()->internalGetElement(0);
    VARNU_ASSERT_EQUAL(10, e.getSet()->getCardinality());
    // A label that is new to the root set gets a negative number, and the set counts it at once,
    // 10 becoming 11.
    e.add("twenty-one");
    VARNU_CHECK(e.getElementNr() < 0, "e.getElementNr() < 0");
    VARNU_ASSERT_EQUAL(11, e.getSet()->getCardinality());
    // Switched over only now, so an error in the first add would still have thrown. The message
    // below names S0 and not T0: the empty label is reported for the root set.
    userIgnoreError();
    e.add("");
    kit::expectMessages(m_MockCB.m_messages, kit::failure(1, "S0: Empty string is not a valid label."));
}

void TupleTest::testAddIntLabel()
{
    Element& e = *intTuple(*this)->internalGetElement(0);
    VARNU_ASSERT_EQUAL(6, e.getSet()->getCardinality());
    // Unlike a new text label, the integer has a positive number from the start, 7 being
    // 0x40000005, so there is no negative one in between.
    e.add(7);
    VARNU_ASSERT_EQUAL(0x40000005, e.getElementNr());
    VARNU_ASSERT_EQUAL(7, e.getSet()->getCardinality());
}

void TupleTest::testIntegers()
{
    varnu::IElement* e = intTuple(*this)->getElement(0);
    VARNU_CHECK(e->check_setOrdinal(1), "e->check_setOrdinal(1)");
    VARNU_ASSERT_EQUAL(2, e->getIntLabel());
    e->nocheck_setIntLabel(8);
    // A label text on an integer set is invalid use.
    kit::expectThrow<varnu::InvalidUseException>([e] { e->nocheck_setLabel("aap"); },
                                                 "expected an InvalidUseException");
    // A text of digits is not turned into an integer: "9" is refused as invalid use, just as "aap"
    // is.
    kit::expectThrow<varnu::InvalidUseException>([e] { e->add("9"); }, "expected an error");
    // Both lie outside what "Integers" can hold.
    kit::expectThrow<varnu::RuntimeException>([e] { e->setIntLabel(-1073741823); },
                                              "expected an exception: int label smaller than minimum int.");
    kit::expectThrow<varnu::RuntimeException>([e] { e->setIntLabel(1073741823); },
                                              "expected an exception: int label higher than maximum int.");
}

void TupleTest::testClone()
{
    Tuple* tuple = setUp3D();
    tuple->getElement(0)->setLabel("three");
    tuple->getElement(1)->setLabel("cinco");
    tuple->getElement(2)->setLabel("elva");
    Tuple* clone = dynamic_cast<Tuple*>(tuple->clone());
    VARNU_CHECK(clone, "clone");
    // The numbers of "three", "cinco" and "elva"; the clone must have taken the values and not
    // just the sets.
    const ElNr numbers[] = {3, 5, 11};
    for (int i = 0; i < 3; ++i)
        VARNU_ASSERT_EQUAL_MESSAGE(std::to_string(i), numbers[i], clone->internalGetElement(i)->getElementNr());
    // The original goes first, so the clone has to stand on references of its own when it looks up
    // "seven".
    tuple->close();
    VARNU_CHECK(clone->getElement(0)->check_setLabel("seven"), "the clone outlives its original");
    clone->close();
}

// --- one error each under the closing call-back ---------------------------------------------

namespace {

// Chooses the set the tuple is over: T0 for Label, SubInt for Integer, both made by
// setUpErrorSessionCloseTest.
enum class TupleKind { Label, Integer };

// One failing operation on a fresh tuple; the library reports code and text
// (null: the text is not checked).
struct ClosingErrorRow {
    TupleKind kind;
    void (*op)(Tuple&);
    varnu::VarnuMessageCode code;
    const char* text;
};

void closingError(TupleTest& f, const ClosingErrorRow& row)
{
    // The set-up comes before the tuple, which needs its sets. Once op has failed the tuple is
    // left alone, since the error closes the session; only the recorded message is read.
    f.setUpErrorSessionCloseTest();
    Tuple* tuple = row.kind == TupleKind::Integer ? f.createIntTuple1D() : f.createTuple1D();
    row.op(*tuple);
    kit::expectMessages(f.m_MockCallBackSessionClose.m_messages, kit::failure(1, row.text, row.code));
}

// T0 has 10 elements; the text names the ordinal asked for, 25, and not the size.
const ClosingErrorRow OrdError = {TupleKind::Label, [](Tuple& t) { t.getElement(0)->setOrdinal(25); },
                                  varnu::RuntimeError, "T0: Set contains less than 25 elements."};
const ClosingErrorRow GetIntLabelError = {TupleKind::Label,
                                          [](Tuple& t) {
                                              // The valid ordinal gives the element a value first;
                                              // an unset one would fail for that reason instead of
                                              // for its set.
                                              t.getElement(0)->setOrdinal(4);
                                              t.getElement(0)->getIntLabel();
                                          },
                                          varnu::InvalidUse, "T0: Set is no subset of Integers."};
// The checked and the unchecked setter report the same misuse in different words, so the two rows
// cannot share a text.
const ClosingErrorRow SetIntLabelError = {TupleKind::Label, [](Tuple& t) { t.getElement(0)->setIntLabel(7); },
                                          varnu::InvalidUse, "T0: Setting 7: Set is no subset of Integers."};
const ClosingErrorRow NocheckSetIntLabelError = {TupleKind::Label,
                                                 [](Tuple& t) { t.getElement(0)->nocheck_setIntLabel(7); },
                                                 varnu::InvalidUse,
                                                 "T0: Setting 7: The set is not a subset of integers."};
const ClosingErrorRow SetLabelError = {TupleKind::Label, [](Tuple& t) { t.getElement(0)->setLabel("monkey"); },
                                       varnu::RuntimeError, nullptr};
// 18 is an integer label here, not the element number of "eighteen", so the label set refuses it
// although it holds that element.
const ClosingErrorRow AddLabelError = {TupleKind::Label, [](Tuple& t) { t.getElement(0)->add(18); },
                                       varnu::InvalidUse, "T0: Adding 18: Set is no subset of Integers."};
const ClosingErrorRow IntElemGetLabelError = {TupleKind::Integer,
                                              [](Tuple& t) {
                                                  t.getElement(0)->setOrdinal(1);
                                                  t.getElement(0)->getLabel();
                                              },
                                              varnu::InvalidUse, "SubInt: Set is a subset of Integers."};
const ClosingErrorRow IntElemSetLabelError = {TupleKind::Integer,
                                              [](Tuple& t) { t.getElement(0)->setLabel("eight"); },
                                              varnu::InvalidUse,
                                              "SubInt: Setting 'eight': Set is a subset of integers."};
// The tuple has one position, so 0 is the sole valid index. No set is involved, and the text
// begins with Tuple instead of a set name.
const ClosingErrorRow IncorrectDimension = {TupleKind::Label, [](Tuple& t) { t.getElement(2); },
                                            varnu::InvalidUse, "Tuple: The index is too high."};
const ClosingErrorRow IncorrectConstDimension = {TupleKind::Label,
                                                 [](Tuple& t) { static_cast<const Tuple&>(t).getElement(2); },
                                                 varnu::InvalidUse, "Tuple: The index is too high."};

} // namespace

// One test for each row, so that each gets a fixture and a session of its own: the error has
// closed the session, and a second row could not use it.
void TupleTest::testOrdErrorSC() { closingError(*this, OrdError); }
void TupleTest::testGetIntLabelErrorSC() { closingError(*this, GetIntLabelError); }
void TupleTest::testSetIntLabelErrorSC() { closingError(*this, SetIntLabelError); }
void TupleTest::testnocheck_setIntLabelErrorSc() { closingError(*this, NocheckSetIntLabelError); }
void TupleTest::testsetLabelErrorSc() { closingError(*this, SetLabelError); }
void TupleTest::testaddLabelErrorSc() { closingError(*this, AddLabelError); }
void TupleTest::testIntElemGetLabelErrorSC() { closingError(*this, IntElemGetLabelError); }
void TupleTest::testIntElemSetLabelErrorSC() { closingError(*this, IntElemSetLabelError); }
void TupleTest::testIncorrectDimension() { closingError(*this, IncorrectDimension); }
void TupleTest::testIncorrectconstDimension() { closingError(*this, IncorrectConstDimension); }

// --- errors counted by a collecting call-back -------------------------------------------------

namespace {

// The silent steps on a label element, each refusal one more message in
// messages: two ordinals beyond the set, the integer operations on a label
// set, an ordinal of a number the set lacks (no message), a label the root
// set lacks, an integer added to a label set.
void silentElementSteps(Element& e, const kit::Messages& messages)
{
    // messages is not emptied between the steps, so each check compares the running total: 2, 4,
    // 5, 5, 6, 7. Both ordinals must lie past the end of T0 as well as S0, since the steps are run
    // on an element of either.
    e.setOrdinal(26);
    e.setOrdinal(27);
    VARNU_ASSERT_EQUAL_MESSAGE("ordinals", 2UL, messages.size());
    // A valid ordinal, without a message, so that getIntLabel meets an element with a value and
    // fails because of the set.
    e.setOrdinal(1);
    e.getIntLabel();
    e.setIntLabel(5);
    VARNU_ASSERT_EQUAL_MESSAGE("integers", 4UL, messages.size());
    e.nocheck_setIntLabel(5);
    VARNU_ASSERT_EQUAL_MESSAGE("nocheck_setIntLabel", 5UL, messages.size());
    // setElementNr takes 108 without a message. getOrdinal then answers OrdinalUndefined and
    // reports nothing either, so the total stays at 5.
    e.setElementNr(108);
    VARNU_ASSERT_EQUAL(varnu::OrdinalUndefined, e.getOrdinal());
    VARNU_ASSERT_EQUAL_MESSAGE("getOrdinal of a number the set lacks", 5UL, messages.size());
    e.setLabel("monkey");
    VARNU_ASSERT_EQUAL_MESSAGE("setLabel", 6UL, messages.size());
    e.add(18);
    VARNU_ASSERT_EQUAL_MESSAGE("add", 7UL, messages.size());
}

// A call-back of the test's own, installed for the scope; the library's
// default comes back however the scope ends, so the session never calls a
// call-back that has gone.
class ScopedCallBack {
public:
    // callBack is complete when its address is handed over, as members are constructed before the
    // body runs; in the destructor the reset likewise comes before callBack is destroyed.
    explicit ScopedCallBack(Session& session) : m_session(session) { m_session.setCallBack(&callBack); }
    ~ScopedCallBack() { m_session.setCallBack(nullptr); }
    ScopedCallBack(const ScopedCallBack&) = delete;
    ScopedCallBack& operator=(const ScopedCallBack&) = delete;

    MockUserCallBack callBack;

private:
    Session& m_session;
};

} // namespace

void TupleTest::testSilentElementErrors()
{
    userIgnoreError();
    initSparse1D(false, false);
    Tuple* tuple = createTuple1D();
    silentElementSteps(*tuple->internalGetElement(0), m_MockCB.m_messages);
    tuple->close();
}

void TupleTest::testSilentRootElementErrors()
{
    // Messages go to local.callBack and not to m_MockCB. It is made first, so it is still
    // installed when the element is closed.
    ScopedCallBack local(*m_Session);
    initSparse1D(false, false);
    Element* element = new Element(baseSet(m_Session->openSet("S0"), "S0"), false);
    silentElementSteps(*element, local.callBack.m_messages);
    element->close();
}

void TupleTest::testSilentIntElementErrors()
{
    userIgnoreError();
    initInt1D(false, "SubInt");
    Tuple* tuple = createIntTuple1D();
    varnu::IElement* e = tuple->getElement(0);
    e->setOrdinal(1);
    e->getLabel();
    kit::expectMessages(m_MockCB.m_messages, kit::failure(1, "SubInt: Set is a subset of Integers."), "getLabel");
    e->setLabel("eight");
    kit::expectMessages(m_MockCB.m_messages, kit::failure(2), "setLabel");
    tuple->close();
}

void TupleTest::testSilentTupleErrors()
{
    userIgnoreError();
    initSparse1D(false, false);
    createTuple1D()->getElement(2);
    kit::expectMessages(m_MockCB.m_messages, kit::failure(1, "Tuple: The index is too high."));
}

// --- a failing session-wide flush inside an element operation ---------------------------------

namespace {

// The three worlds that read an ordinal: built in the test (closing
// call-back first), a pending insert in the element's own set, and only
// then the failing insert of "subG".
// A label element of setName with number 19, after label was added to that
// set.
Element* readOrdinalWorld(TupleTest& f, const char* setName, const char* label)
{
    f.userCloseSessionOnError();
    f.initSparse1D(false, false);
    varnu::ISetData* set = f.m_Session->openSet(setName);
    // An ordinal is a place in the sorted set, so a pending insert in that very set has to be
    // flushed before one can be read.
    set->add(label);
    Element* element = new Element(baseSet(set, setName), false);
    // getOrdinal needs an element with a value. 19 need not be in the set, as the rows that use
    // this world check the message and not the ordinal.
    element->setElementNr(19);
    f.faec_insertSetErrorSet();
    return element;
}

// "thirtynine" is new to S0; "nine" is in S0, not yet in T0.
Element* getRootOrdWorld(TupleTest& f)
{
    return readOrdinalWorld(f, "S0", "thirtynine");
}

Element* getOrdWorld(TupleTest& f)
{
    return readOrdinalWorld(f, "T0", "nine");
}

Element* getIntOrdWorld(TupleTest& f)
{
    f.userCloseSessionOnError();
    IntegerSubSet* subInt = f.initInt1D(false, "SubInt");
    VARNU_CHECK(subInt, "subInt");
    subInt->add(7);
    Element* element = new IntElement(subInt, false);
    f.faec_insertSetErrorSet();
    return element;
}

// The rows hold plain function pointers, which a member function does not convert to; this and the
// next two functions bridge that.
Element* labelWorld(TupleTest& f)
{
    return f.setUpLabelFlushAllError();
}

Element* rootWorld(TupleTest& f)
{
    return f.setUpRootFlushAllError();
}

Element* intWorld(TupleTest& f)
{
    return f.setUpIntFlushAllError();
}

// One operation that first runs the failing session-wide flush: exactly one
// message in the closing call-back, and, where the row checks it, the
// operation's neutral result.
struct FlushAllErrorRow {
    Element* (*setUp)(TupleTest&);
    int (*op)(Element&);
    // False for operations without a result and for getOrdinal, whose answer is left open; neutral
    // is then ignored.
    bool checkResult;
    int neutral;
};

void closeFlushAllError(TupleTest& f, const FlushAllErrorRow& row)
{
    Element* element = nullptr;
    // element is captured by reference, as it is still null here: prepare fills it in, and has to
    // run before op, which dereferences it.
    const auto prepare = [&] { element = row.setUp(f); };
    const auto op = [&] { return row.op(*element); };
    if (row.checkResult)
        kit::failingFlush<kit::Close>(f, prepare, op, row.neutral, "flush-all error");
    else
        kit::failingFlush<kit::Close>(f, prepare, op, "flush-all error");
}

// The operations; those without a result return 0.
int setLabelTen(Element& e) { return e.setLabel("ten"), 0; }
// The comma runs the call first and then yields 0, which gives a void operation the int result
// that op needs.
int setIntLabelEight(Element& e) { return e.setIntLabel(8), 0; }
int setOrdinalFive(Element& e) { return e.setOrdinal(5), 0; }
int setOrdinalThree(Element& e) { return e.setOrdinal(3), 0; }
int getOrdinal(Element& e) { return e.getOrdinal(); }
int checkSetLabelTen(Element& e) { return e.check_setLabel("ten"); }
int checkSetIntLabelEight(Element& e) { return e.check_setIntLabel(8); }
int checkSetOrdinalFive(Element& e) { return e.check_setOrdinal(5); }
int addThirteen(Element& e) { return e.add("thirteen"), 0; }
int addForty(Element& e) { return e.add(40), 0; }

// The arguments of the setters would be accepted without the failing flush: "ten" is in T0, 8 is
// in SubInt, and the ordinals 3 and 5 are within the 10 elements of T0 and the 6 of SubInt. So the
// one message comes from the flush and not from a bad argument.
const FlushAllErrorRow SetLabel = {labelWorld, setLabelTen, false, 0};
const FlushAllErrorRow SetIntLabel = {intWorld, setIntLabelEight, false, 0};
const FlushAllErrorRow SetOrd = {labelWorld, setOrdinalFive, false, 0};
const FlushAllErrorRow SetIntOrd = {intWorld, setOrdinalThree, false, 0};
const FlushAllErrorRow SetRootOrd = {rootWorld, setOrdinalFive, false, 0};
const FlushAllErrorRow GetOrd = {getOrdWorld, getOrdinal, false, 0};
// Named after the ordinal it reads, it runs check_setOrdinal(5).
const FlushAllErrorRow GetIntOrd = {getIntOrdWorld, checkSetOrdinalFive, false, 0};
const FlushAllErrorRow GetRootOrd = {getRootOrdWorld, getOrdinal, false, 0};
// neutral is false, stored as 0. The label itself is good, so a setter that carried on after the
// failed flush would return 1 and fail the row.
const FlushAllErrorRow CheckSetLabel = {labelWorld, checkSetLabelTen, true, false};
const FlushAllErrorRow CheckSetIntLabel = {intWorld, checkSetIntLabelEight, true, false};
const FlushAllErrorRow CheckSetOrd = {labelWorld, checkSetOrdinalFive, true, false};
const FlushAllErrorRow CheckSetIntOrd = {intWorld, checkSetOrdinalFive, true, false};
const FlushAllErrorRow CheckSetRootOrd = {rootWorld, checkSetOrdinalFive, true, false};
const FlushAllErrorRow AddLabel = {labelWorld, addThirteen, false, 0};
const FlushAllErrorRow AddIntLabel = {intWorld, addForty, false, 0};
const FlushAllErrorRow AddRootLabel = {rootWorld, addThirteen, false, 0};

} // namespace

void TupleTest::testCloseFlushAllError_setLabel() { closeFlushAllError(*this, SetLabel); }
void TupleTest::testCloseFlushAllError_setIntLabel() { closeFlushAllError(*this, SetIntLabel); }
void TupleTest::testCloseFlushAllError_setOrd() { closeFlushAllError(*this, SetOrd); }
void TupleTest::testCloseFlushAllError_setIntOrd() { closeFlushAllError(*this, SetIntOrd); }
void TupleTest::testCloseFlushAllError_setRootOrd() { closeFlushAllError(*this, SetRootOrd); }
void TupleTest::testCloseFlushAllError_getOrd() { closeFlushAllError(*this, GetOrd); }
void TupleTest::testCloseFlushAllError_getIntOrd() { closeFlushAllError(*this, GetIntOrd); }
void TupleTest::testCloseFlushAllError_getRootOrd() { closeFlushAllError(*this, GetRootOrd); }
void TupleTest::testCloseFlushAllError_check_setLabel() { closeFlushAllError(*this, CheckSetLabel); }
void TupleTest::testCloseFlushAllError_check_setIntLabel() { closeFlushAllError(*this, CheckSetIntLabel); }
void TupleTest::testCloseFlushAllError_check_setOrd() { closeFlushAllError(*this, CheckSetOrd); }
void TupleTest::testCloseFlushAllError_check_setIntOrd() { closeFlushAllError(*this, CheckSetIntOrd); }
void TupleTest::testCloseFlushAllError_check_setRootOrd() { closeFlushAllError(*this, CheckSetRootOrd); }
void TupleTest::testCloseFlushAllError_addLabel() { closeFlushAllError(*this, AddLabel); }
void TupleTest::testCloseFlushAllError_addIntLabel() { closeFlushAllError(*this, AddIntLabel); }
void TupleTest::testCloseFlushAllError_addRootLabel() { closeFlushAllError(*this, AddRootLabel); }

// --- a failed label delivery ---------------------------------------------------------------------

namespace {

// On a new registered element of "S0" (number 1 where numbered), op must
// return the neutral result; the collecting call-back holds exactly one
// message, although every chunk of the delivery failed.
struct InternalExceptionRow {
    // The label row needs a number first, as getLabel on an unset element fails for that reason
    // and not for the delivery.
    bool numbered;
    bool (*returnsNeutral)(Element&);
    const char* firstText;
};

void internalException(TupleTest& f, const InternalExceptionRow& row)
{
    f.setUpInternalException();
    Element* element = new Element(baseSet(f.m_Session->openSet("S0"), "S0"), false);
    if (row.numbered)
        element->setElementNr(1);
    VARNU_CHECK(row.returnsNeutral(*element), "the neutral result");
    kit::expectMessages(f.m_MockCB.m_messages, kit::failure(1, row.firstText));
}

// The neutral label is a null pointer here, unlike the empty string that testRemovedElement gets
// for a removed label.
const InternalExceptionRow GetLabel = {true, [](Element& e) { return e.getLabel() == nullptr; },
                                       "S0: muhahahahahaha"};
// setOrdinal has no result, so the lambda answers true and the message count is the real check.
const InternalExceptionRow SetOrdinal = {false,
                                         [](Element& e) {
                                             e.setOrdinal(4);
                                             return true;
                                         },
                                         nullptr};
const InternalExceptionRow CheckSetOrdinal = {true, [](Element& e) { return !e.check_setOrdinal(4); }, nullptr};

} // namespace

void TupleTest::testInternalException_getLabel() { internalException(*this, GetLabel); }
void TupleTest::testInternalException_setOrdinal() { internalException(*this, SetOrdinal); }
void TupleTest::testInternalException_checkSetOrdinal() { internalException(*this, CheckSetOrdinal); }

// --- assignment and unset elements ------------------------------------------------------------------

void TupleTest::testTupleAssign()
{
    const TwoTuples t = twoTuples(*this);
    t.a->setTuple(labels("six", "cuatro", "aotta"));
    expectTexts(t.a, "six", "cuatro", "aotta");
    t.b->setTuple(labels("seventeen", "quince", "elva"));
    expectTexts(t.b, "seventeen", "quince", "elva");
    t.a->copy(t.b);
    expectTexts(t.a, "seventeen", "quince", "elva");
    t.b->close();
    t.a->close();
}

void TupleTest::testAssignElementNotExist()
{
    const TwoTuples t = twoTuples(*this);
    t.a->setTuple(labels("six", "cuatro", "aotta"));
    t.b->setTuple(labels("seventeen", "quince", "elva"));
    // The text of an element without a value is the empty string and not a null pointer, from
    // which std::string could not be built.
    const auto text = [](const Tuple* tuple, int i) {
        return std::string(static_cast<const char*>(*static_cast<const varnu::ITuple*>(tuple)->getElement(i)));
    };
    t.a->getElement(0)->setEmpty();
    VARNU_ASSERT_EQUAL(std::string(), text(t.a, 0));
    // Copying an element without a value clears the target too: "seventeen" gives way to the empty
    // text.
    t.b->getElement(0)->copy(t.a->getElement(0));
    VARNU_ASSERT_EQUAL(std::string(), text(t.b, 0));
    // For setLabel the empty string clears the element, whereas add refuses it as a label
    // (testAddLabel).
    t.a->getElement(1)->setLabel("");
    VARNU_ASSERT_EQUAL(std::string(), text(t.a, 1));
    t.b->close();
    t.a->close();
}

void TupleTest::testReadUninitializedElement()
{
    // Nothing is set on the element, so each read below must throw, whether it returns the value,
    // fills an argument or prints.
    const varnu::IElement* e = setUp3D()->getElement(0);
    const char* const text = "expected an exception";
    std::string label;
    int number = 0;
    std::ostringstream out;
    kit::expectThrow<varnu::InvalidUseException>([e] { e->getOrdinal(); }, text);
    kit::expectThrow<varnu::InvalidUseException>([&] { e->getOrdinal(number); }, text);
    kit::expectThrow<varnu::InvalidUseException>([e] { e->getLabel(); }, text);
    kit::expectThrow<varnu::InvalidUseException>([&] { e->getLabel(label); }, text);
    kit::expectThrow<varnu::InvalidUseException>([&] { e->printLabel(out); }, text);

    initInt1D(false, "SubInt");
    BaseSet* subInt = getBaseSet("SubInt");
    VARNU_CHECK(subInt, "subInt");
    // true makes an internal element: it lives on the stack and is not closed, so the guard below
    // must release its set.
    IntElement local(subInt, true);
    // An internal element's owner gives its set reference back.
    struct Release {
        Element& element;
        // release is declared after local and so destroyed before it, while the element still
        // exists, also when one of the checks throws.
        ~Release() { element.releaseSet(); }
    } release{local};
    kit::expectThrow<varnu::InvalidUseException>([&local] { local.getIntLabel(); }, text);
    kit::expectThrow<varnu::InvalidUseException>([&] { local.getIntLabel(number); }, text);
}

void TupleTest::testRemovedElement()
{
    initElementSpace1D(21);
    initRootSets1D(false);
    varnu::ISetData* s0 = m_Session->openSet("S0");
    VARNU_CHECK(s0, "s0");
    varnu::IElement* one = s0->createElement();
    varnu::IElement* twenty = s0->createElement();
    one->setLabel("one");
    twenty->setLabel("twenty");
    // The elements are kept open while their labels are removed, so the reads after the update go
    // through elements that have outlived their set entries.
    s0->remove(one);
    s0->remove(twenty);
    m_Session->updateData(-1);
    VARNU_ASSERT_EQUAL("", one->getLabel());
    VARNU_ASSERT_EQUAL("", twenty->getLabel());
}

} // namespace duzo4rar
