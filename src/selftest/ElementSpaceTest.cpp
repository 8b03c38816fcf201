#include "selftest/ElementSpaceTest.h"

#include "data/MultiDimAdmin.h"
#include "selftest/FixtureKit.h"
#include "session/InternalException.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/ElNr.h"
#include "sets/Element.h"
#include "sets/IntegerElementSpace.h"
#include "sets/LabelElementSpace.h"
#include "sets/Tuple.h"
#include "testhost/GateGuard.h"
#include "testhost/MockData.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockSession.h"
#include "testhost/RunThreadState.h"

#include "Common/SmartPtr.h"
#include "Common/Time.h"

#include <log4cxx/logger.h>

#include <cstdint>
#include <string>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ElementSpaceTest"));

// --- the worlds: one element-space mock per row ---------------------------------

const char* NumeralLabels[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
// Holes at 1, 3, 6 and 9: six ordinals.
const char* HoleLabels[] = {"zero", "", "two", "", "four", "five", "", "seven", "eight", ""};
const char* ShortLabels[] = {"zero", "one"};

// The delay of the label answers that a test's short wait must miss: far
// longer than both waits (10 ms and 1 ms), so that only a stall of the test
// thread of about half a second between the open, which asks for the
// labels, and the wait could let the labels win.
const int TimeOutRaceDelayMs = 500;

struct SpaceRow {
    const char* name;
    const char** labels;
    int n;
    int chunk;
    int delayMs;
    // The mock answers with the default error {666, "muhahahahahaha"}.
    bool defaultError;
    // The label root-set mock of the same name, registered with the fixture
    // gate.
    bool rootSet;
};

const SpaceRow Numeral = {"en", NumeralLabels, 10, 8, 0, false, false};
const SpaceRow Holes = {"en", HoleLabels, 10, 8, 0, false, false};
const SpaceRow Short = {"en", ShortLabels, 2, 8, 0, false, false};
const SpaceRow FailedLoad = {"S0", NumeralLabels, 10, 4, 25, true, false};
const SpaceRow SlowLoad = {"S0", NumeralLabels, 10, 4, 25, false, true};
const SpaceRow SlowFailedLoad = {"S0", NumeralLabels, 10, 4, 25, true, true};
const SpaceRow TimedOutLoad = {"S0", NumeralLabels, 10, 4, TimeOutRaceDelayMs, false, true};

// The row's mocks, registered with the fixture's mock session; returns the
// element-space mock (owned by the mock session).
MockElementSpace* makeSpace(UnitBaseTest& f, const SpaceRow& row)
{
    MockElementSpace* space =
        new MockElementSpace(nullptr, f.m_MockSession.get(), row.name, row.n, row.labels, row.chunk, row.delayMs);
    f.m_MockSession->addElementSpace(space);
    if (row.defaultError)
        kit::injectDefaultError(*space);
    if (row.rootSet)
        f.m_MockSession->addData(createMockRootSet(f.m_MockSession.get(), row.name, false), &f.m_RunState);
    return space;
}

// Opens the row's root set, as the library's set; the test fails when it
// cannot. Opening makes the element space, which asks for its labels.
BaseSet* openRootSet(UnitBaseTest& f, const SpaceRow& row)
{
    BaseSet* set = dynamic_cast<BaseSet*>(f.m_Session->openSet(row.name));
    VARNU_CHECK_MESSAGE(row.name, set, "set");
    return set;
}

int stored()
{
    return ElementSpace::s_StackElementNr;
}

// --- error modes ---------------------------------------------------------------------

enum class Mode { Throw, Ignore, Close };

void install(UnitBaseTest& f, Mode mode)
{
    if (mode == Mode::Ignore)
        kit::Ignore::install(f);
    else if (mode == Mode::Close)
        kit::Close::install(f);
}

const kit::Messages& messagesOf(UnitBaseTest& f, Mode mode)
{
    return mode == Mode::Close ? kit::Close::messages(f) : kit::Ignore::messages(f);
}

// Runs call, which must raise an InternalException (else the test fails
// with noThrowText); the exception goes to handler, which hands it to the
// user call-back in force. The handler is held for the call: a closing
// call-back deletes the session and the objects whose handler it may be.
template <class Call>
void expectInternalHandled(Call call, ErrorHandler* handler, const char* noThrowText)
{
    const Common::SmartPtr<ErrorHandler> held(handler);
    try {
        call();
    } catch (InternalException& e) {
        held->handleException(e);
        return;
    }
    CPPUNIT_ASSERT_MESSAGE(noThrowText, false);
}

// --- what fake set pointers need ---------------------------------------------------

// Set pointers that are only stored and compared; whatever the test leaves
// registered leaves the space when the test's scope ends, so no later walk
// of the list meets one.
class FakeSets {
public:
    explicit FakeSets(ElementSpace& space) : m_space(space) {}
    ~FakeSets()
    {
        for (std::uintptr_t k = 1; k <= Count; ++k)
            m_space.unregisterSet(fake(k));
    }
    FakeSets(const FakeSets&) = delete;
    FakeSets& operator=(const FakeSets&) = delete;

    static BaseSet* fake(std::uintptr_t k) { return reinterpret_cast<BaseSet*>(k); }

    static const std::uintptr_t Count = 3;

private:
    ElementSpace& m_space;
};

} // namespace

ElementSpace* ElementSpaceTest::getElementSpace(const char* name)
{
    ElementSpace* space = nullptr;
    kit::expectNoInternalException([&] { space = m_Session->getCreateElementSpace(name); }, kit::NotAboutThis);
    return space;
}

// --- lookups -----------------------------------------------------------------------------

void ElementSpaceTest::testGetLabel()
{
    LOG4CXX_TRACE(logger, "testGetLabel");
    makeSpace(*this, Numeral);
    ElementSpace* es = getElementSpace("en");
    VARNU_CHECK(es, "es");
    VARNU_ASSERT_EQUAL("five", es->getLabel(5));
    VARNU_ASSERT_EQUAL("", es->getLabel(11));
}

void ElementSpaceTest::testGetElement()
{
    LOG4CXX_TRACE(logger, "testGetElement");
    makeSpace(*this, Numeral);
    ElementSpace* es = getElementSpace("en");
    VARNU_CHECK(es, "es");
    VARNU_ASSERT_EQUAL(5, es->getElement("five"));
    VARNU_ASSERT_EQUAL(NoElementNr, es->getElement("eleven"));
    VARNU_CHECK(!es->obtainElement("five"), "!bNew");
    VARNU_ASSERT_EQUAL(5, stored());
    VARNU_CHECK(es->obtainElement("eleven"), "bNew");
    const int tmpnr = stored();
    VARNU_CHECK(tmpnr < 0, "tmpnr < 0");
    VARNU_CHECK(!es->obtainElement("eleven"), "!bNew");
    VARNU_ASSERT_EQUAL(tmpnr, stored());
    VARNU_ASSERT_EQUAL(5, es->getElement("FIve"));
    VARNU_CHECK(!es->obtainElement("elevEn"), "!bNew");
    VARNU_ASSERT_EQUAL(tmpnr, stored());
}

void ElementSpaceTest::testHoles()
{
    LOG4CXX_TRACE(logger, "testHoles");
    makeSpace(*this, Holes);
    LabelElementSpace* es = dynamic_cast<LabelElementSpace*>(getElementSpace("en"));
    VARNU_CHECK(es, "es");
    struct Row {
        int ordinal;
        ElNr number;
        int ordinalBack;
    };
    const Row rows[] = {
        {1, 0, 1}, {2, 2, 2}, {4, 5, 4}, {3, 4, 3}, {7, NoElementNr, varnu::OrdinalUndefined},
    };
    for (const Row& row : rows)
        VARNU_ASSERT_EQUAL_MESSAGE(std::to_string(row.ordinal), row.number, es->ordToElNr(row.ordinal));
    for (const Row& row : rows) {
        setStoredElement(row.number);
        VARNU_ASSERT_EQUAL_MESSAGE(std::to_string(row.number), row.ordinalBack, es->elNrToOrd());
    }
    VARNU_CHECK(!es->isInteger(), "!es->isInteger()");
    const kit::AnswerRow valid[] = {
        {"-1: no temporary numbers exist", [es] { return es->validElnr(-1); }, false},
        {"99: beyond the table", [es] { return es->validElnr(99); }, false},
        {"0", [es] { return es->validElnr(0); }, true},
        {"8", [es] { return es->validElnr(8); }, true},
        {"3: a hole", [es] { return es->validElnr(3); }, false},
    };
    kit::checkAnswers(std::vector<kit::AnswerRow>(std::begin(valid), std::end(valid)));
}

// --- a failed label load -----------------------------------------------------------------

namespace {

// The mode first, then the failing mock; the waiting lookup must raise the
// host's stored error. Under a user call-back it goes to the session's
// handler: one message, "S0: muhahahahahaha".
void failedLoad(ElementSpaceTest& f, Mode mode)
{
    install(f, mode);
    makeSpace(f, FailedLoad);
    ElementSpace* es = f.getElementSpace("S0");
    VARNU_CHECK(es, "es");
    const auto lookup = [es] { es->getElement("five"); };
    if (mode == Mode::Throw) {
        kit::expectThrow<InternalException>(lookup, "expected an InternalException");
        return;
    }
    expectInternalHandled(lookup, f.m_Session->getErrorHandler().get(), "expected an internal exception");
    const char* text = mode == Mode::Ignore ? "S0: muhahahahahaha" : nullptr;
    kit::expectMessages(messagesOf(f, mode), kit::failure(1, text));
}

} // namespace

void ElementSpaceTest::testErrorThrow()
{
    LOG4CXX_TRACE(logger, "testErrorThrow");
    failedLoad(*this, Mode::Throw);
}

void ElementSpaceTest::testErrorClose()
{
    LOG4CXX_TRACE(logger, "testErrorClose");
    failedLoad(*this, Mode::Close);
}

void ElementSpaceTest::testErrorIgnore()
{
    LOG4CXX_TRACE(logger, "testErrorIgnore");
    failedLoad(*this, Mode::Ignore);
}

// --- temporary numbers and the set list -------------------------------------------------

void ElementSpaceTest::testRenumber()
{
    LOG4CXX_TRACE(logger, "testRenumber");
    makeSpace(*this, Numeral);
    ElementSpace* es = getElementSpace("en");
    VARNU_CHECK(es, "es");
    VARNU_CHECK(es->obtainElement("A"), "bNew");
    const int first = stored();
    VARNU_CHECK(es->obtainElement("B"), "bNew");
    const int second = stored();
    VARNU_CHECK(first < 0, "first < 0");
    VARNU_CHECK(second < 0, "second < 0");
    VARNU_CHECK(first != second, "first != second");
}

void ElementSpaceTest::testSets()
{
    LOG4CXX_TRACE(logger, "testSets");
    makeSpace(*this, Short);
    ElementSpace* es = getElementSpace("en");
    VARNU_CHECK(es, "es");
    FakeSets fakes(*es);
    es->registerSet(FakeSets::fake(1));
    es->registerSet(FakeSets::fake(2));
    VARNU_ASSERT_EQUAL(2UL, es->getSets().size());
    es->unregisterSet(FakeSets::fake(2));
    es->registerSet(FakeSets::fake(3));
    VARNU_ASSERT_EQUAL(2UL, es->getSets().size());
    es->unregisterSet(FakeSets::fake(1));
    VARNU_ASSERT_EQUAL(1UL, es->getSets().size());
    VARNU_ASSERT_EQUAL(FakeSets::fake(3), es->getSets()[0]);
    es->unregisterSet(FakeSets::fake(3));
    VARNU_ASSERT_EQUAL(0UL, es->getSets().size());
}

void ElementSpaceTest::testRealizeLabels()
{
    LOG4CXX_TRACE(logger, "testRealizeLabels");
    makeSpace(*this, Short);
    ElementSpace* es = getElementSpace("en");
    VARNU_CHECK(es, "es");
    es->obtainElement("two");
    const int tmpnr = stored();
    VARNU_CHECK(tmpnr < 0, "tmpnr < 0");
    kit::expectNoInternalException([this] { m_Session->flushAll(true, -1); }, kit::NotAboutThis);
    es->obtainElement("two");
    const int realnr = stored();
    VARNU_CHECK(realnr > 0, "realnr > 0");
}

// --- flushing one space's inserts ----------------------------------------------------------

namespace {

// What testFlushSets follows through its flushes: the temporary label in
// S0's and S2's spaces, the tuple element and the element value holding it,
// and the write buffer of "P".
struct FlushWorld {
    LabelElementSpace* s0;
    LabelElementSpace* s2;
    Tuple* tuple;
    Element* value;
    MultiDimAdmin* data;
};

const char* const NewLabel = "zxcvbnm";

// Obtains the new label in S0's and S2's spaces: their numbers now.
void obtainBoth(const FlushWorld& w, int& nr0, int& nr2)
{
    kit::expectNoInternalException(
        [&] {
            w.s0->obtainElement(NewLabel);
            nr0 = stored();
            w.s2->obtainElement(NewLabel);
            nr2 = stored();
        },
        kit::NotAboutThis);
}

// The tuple element and the element value hold the numbers and read the
// label; the buffer of "P" holds `temporaries` temporary numbers.
void checkHolders(UnitBaseTest& f, const FlushWorld& w, int nr0, int nr2, int temporaries)
{
    const Element* position = w.tuple->internalGetElement(0);
    VARNU_ASSERT_EQUAL(nr0, position->getElementNr());
    VARNU_ASSERT_EQUAL(NewLabel, std::string(position->getLabel()));
    VARNU_ASSERT_EQUAL(nr2, w.value->getElementNr());
    VARNU_ASSERT_EQUAL(NewLabel, std::string(w.value->getLabel()));
    VARNU_ASSERT_EQUAL(temporaries, f.tempNrsInBuffer(w.data));
}

// The flushes the data mocks of T0, T1 and T2 have answered.
void expectFlushCounts(UnitBaseTest& f, int t0, int t1, int t2)
{
    VARNU_ASSERT_EQUAL_MESSAGE("T0", t0, f.m_T0->flushCount);
    VARNU_ASSERT_EQUAL_MESSAGE("T1", t1, f.m_T1->flushCount);
    VARNU_ASSERT_EQUAL_MESSAGE("T2", t2, f.m_T2->flushCount);
}

LabelElementSpace* labelSpace(ElementSpaceTest& f, const char* name)
{
    LabelElementSpace* space = dynamic_cast<LabelElementSpace*>(f.getElementSpace(name));
    VARNU_CHECK_MESSAGE(name, space, "space");
    return space;
}

// Closes the fixture gate and runs op while a delay thread of 100 ms
// reopens it; the gated mocks answer only then. The delay is joined, and the
// gate open, when this returns, however op ends.
template <class Op>
void behindClosedGate(UnitBaseTest& f, Op op)
{
    ThreadDelay delay(&f.m_RunState, 100);
    GateGuard guard(f.m_RunState);
    guard.joinOnExit(delay);
    f.m_RunState.deactivate();
    delay.start();
    op();
    delay.join();
}

} // namespace

void ElementSpaceTest::testFlushSets()
{
    LOG4CXX_TRACE(logger, "testFlushSets");
    ElementSpace* integers = getElementSpace("Integers");
    VARNU_CHECK(integers, "integers");
    initSparse3D();
    FlushWorld w{labelSpace(*this, "S0"), nullptr, nullptr, nullptr, nullptr};
    LabelElementSpace* s1 = labelSpace(*this, "S1");
    w.s2 = labelSpace(*this, "S2");
    w.s0->getElement("one");

    varnu::ISetData* t0 = m_Session->openSet("T0");
    VARNU_CHECK(t0, "t0");
    t0->contains(t0->createElement());

    int tmpnr0 = 0;
    int tmpnr2 = 0;
    obtainBoth(w, tmpnr0, tmpnr2);
    VARNU_CHECK(tmpnr0 < 0, "tmpnr0 < 0");
    VARNU_CHECK(tmpnr2 < tmpnr0, "tmpnr2 < tmpnr0");

    w.tuple = createTuple3D();
    w.tuple->getElement(0)->nocheck_setLabel(NewLabel);

    m_MockSession->addData(getMockElementData2D("P", false, "T2"), &m_RunState);
    varnu::IMultiDimData* p = m_Session->openMultiDim("P");
    VARNU_CHECK(p, "p");
    w.data = dynamic_cast<MultiDimAdmin*>(p);
    VARNU_CHECK(w.data, "data");
    w.value = &kit::elementOf(p->createElementValue());
    w.value->nocheck_setLabel(NewLabel);

    Tuple* tuple2 = createTuple2D();
    tuple2->getElement(0)->nocheck_setLabel(NewLabel);
    tuple2->getElement(1)->nocheck_setLabel("uno");
    p->setValue(static_cast<varnu::ITuple*>(tuple2), w.value);

    t0->add(NewLabel);

    const Common::Time t;
    try {
        integers->flushSetInserts(1, t);
    } catch (Session::FlushException&) {
        CPPUNIT_FAIL("Did not expect a flush exception");
    }

    // Check A: nothing was realised.
    obtainBoth(w, tmpnr0, tmpnr2);
    checkHolders(*this, w, tmpnr0, tmpnr2, 1);

    behindClosedGate(*this, [&] { s1->flushSetInserts(2, t); });
    obtainBoth(w, tmpnr0, tmpnr2);
    checkHolders(*this, w, tmpnr0, tmpnr2, 1);
    expectFlushCounts(*this, 0, 0, 0);

    behindClosedGate(*this,
                     [&] { kit::expectNoInternalException([&] { m_Session->flushAll(true, -1); }, kit::NotAboutThis); });
    expectFlushCounts(*this, 1, 0, 0);

    int realnr0 = 0;
    int realnr2 = 0;
    obtainBoth(w, realnr0, realnr2);
    VARNU_CHECK(realnr0 > 0, "realnr0 > 0");
    VARNU_CHECK(realnr2 > 0, "realnr2 > 0");
    checkHolders(*this, w, realnr0, realnr2, 0);
}

// --- the integer space ----------------------------------------------------------------------

void ElementSpaceTest::testIntegerElementSpace()
{
    LOG4CXX_TRACE(logger, "testIntegerElementSpace");
    IntegerElementSpace ies(nullptr);
    VARNU_CHECK(ies.isInteger(), "ies.isInteger()");
    kit::expectNoInternalException(
        [&ies] {
            const kit::AnswerRow rows[] = {
                {"-999", [&ies] { return ies.validElnr(-999); }, false},
                {"999", [&ies] { return ies.validElnr(999); }, true},
                {"0", [&ies] { return ies.validElnr(0); }, false},
                {"1", [&ies] { return ies.validElnr(1); }, false},
                {"2", [&ies] { return ies.validElnr(2); }, true},
            };
            kit::checkAnswers(std::vector<kit::AnswerRow>(std::begin(rows), std::end(rows)));
        },
        kit::NotAboutThis);
}

// --- slow label loads -------------------------------------------------------------------------

void ElementSpaceTest::testSlowGetLabels()
{
    makeSpace(*this, SlowLoad);
    BaseSet* set = openRootSet(*this, SlowLoad);
    // The first lookup waits for the delayed table: a label the table holds
    // is found, not made a new one.
    VARNU_ASSERT_EQUAL_MESSAGE("five, from the table", 5, set->internalAddLabel("five"));
    VARNU_ASSERT_EQUAL(-1, set->internalAddLabel("fifteen"));
}

namespace {

// The mode first, then the slow failing mock. By the default call-back the
// public add raises a varnu::Exception; under a user call-back the internal
// add raises an InternalException that the set's handler passes on: at least
// one message.
void slowFailedLoad(ElementSpaceTest& f, Mode mode)
{
    install(f, mode);
    makeSpace(f, SlowFailedLoad);
    if (mode == Mode::Throw) {
        varnu::ISetData* set = f.m_Session->openSet("S0");
        VARNU_CHECK(set, "set");
        kit::expectThrow<varnu::Exception>(
            [set] { set->add("fifteen"); },
            "expected a throw because the labels in elementspace could not be received properly");
        return;
    }
    BaseSet* set = openRootSet(f, SlowFailedLoad);
    expectInternalHandled([set] { set->internalAddLabel("fifteen"); }, set->getErrorHandler(),
                          "expected an Internal Exception");
    VARNU_CHECK(!messagesOf(f, mode).empty(), "at least one message");
}

} // namespace

void ElementSpaceTest::testSlowGetLabels_Throw()
{
    slowFailedLoad(*this, Mode::Throw);
}

void ElementSpaceTest::testSlowGetLabels_Ignore()
{
    slowFailedLoad(*this, Mode::Ignore);
}

void ElementSpaceTest::testSlowGetLabels_Close()
{
    slowFailedLoad(*this, Mode::Close);
}

void ElementSpaceTest::testSlowGetLabel_TimeOut()
{
    makeSpace(*this, TimedOutLoad);
    // The open asks for the labels; the 10 ms wait starts right after it and
    // ends long before the mock answers.
    BaseSet* set = openRootSet(*this, TimedOutLoad);
    setSessionTimeOut(10);
    userIgnoreError();
    expectInternalHandled([set] { set->internalAddLabel("fifteen"); }, set->getErrorHandler(),
                          "expected an Internal Exception");
    kit::expectMessages(m_MockCB.m_messages,
                        kit::failure(1, "S0: Timeout while waiting for labels.", varnu::CommunicationError));
}

void ElementSpaceTest::testRequestNrGetLabels()
{
    MockElementSpace* mock = makeSpace(*this, TimedOutLoad);
    BaseSet* set = openRootSet(*this, TimedOutLoad);
    setSessionTimeOut(1);
    userIgnoreError();
    expectInternalHandled([set] { set->internalAddLabel("fifteen"); }, set->getErrorHandler(),
                          "expected an Internal Exception, BUT: this test may fail when it is running too slow");
    kit::expectMessages(m_MockCB.m_messages, kit::failure(1, "S0: Timeout while waiting for labels."));
    setSessionTimeOut(10000);
    // The new request's table has no "zero"; the answers of the timed-out
    // one, which still have it, must not count.
    mock->labels[0] = "";
    mock->labels[5] = "";
    set->getElementSpace()->onChanged();
    const ElNr elem = set->internalAddLabel("zero");
    VARNU_CHECK(elem != UnassignedElementNr, "elem != UninitializedElement");
    VARNU_CHECK(elem < 0, "elem < 0");
}

} // namespace duzo4rar
