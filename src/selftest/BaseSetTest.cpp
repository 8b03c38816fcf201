#include "selftest/BaseSetTest.h"

#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "testhost/GateGuard.h"
#include "testhost/MockData.h"
#include "testhost/MockSession.h"
#include "testhost/RunThreadState.h"

#include <log4cxx/logger.h>

#include <functional>
#include <string>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.BaseSetTest"));

// --- flush counts --------------------------------------------------------------

// How many flushes the mock has finished (inserts and deletes alike).
struct FlushCount {
    const char* what;
    MockBaseData* mock;
    int expected;
};

void checkFlushCounts(const std::vector<FlushCount>& rows)
{
    for (const FlushCount& row : rows)
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.expected, row.mock->flushCount);
}

// The session's waiting flush, called directly: its failure is no part of
// the scenarios that call it.
void flushAll(Session& session)
{
    kit::expectNoInternalException([&session] { session.flushAll(true, -1); }, kit::NotAboutThis);
}

// openSet as the library's set; the test fails when there is none.
BaseSet* openBaseSet(UnitBaseTest& f, const char* name)
{
    BaseSet* set = f.getBaseSet(name);
    CPPUNIT_ASSERT_MESSAGE(name, set);
    return set;
}

// --- a failure on "S0" under each policy -------------------------------------------

// The two worlds of the card and delete families.
struct S0World {
    bool readOnly;
};
const S0World WritableS0 = {false};
const S0World ReadOnlyS0 = {true};

// initSparse1D with both sets read-only or both writable, "S0" opened; then
// the policy, then the default error in the "S0" mock (which only a request
// that reaches the host meets), then op on "S0".
template <class Policy>
void failOnS0(UnitBaseTest& f, const S0World& world, const std::function<void(varnu::ISetData*)>& op,
              const kit::Expected& expected)
{
    varnu::ISetData* s0 = nullptr;
    kit::runUnderPolicy<Policy>(
        f, kit::InstallAt::AfterWorld,
        [&] {
            f.initSparse1D(world.readOnly, world.readOnly);
            s0 = f.m_Session->openSet("S0");
            CPPUNIT_ASSERT_MESSAGE("S0", s0);
        },
        [&] {
            kit::injectDefaultError(*f.m_S0);
            op(s0);
        },
        expected);
}

void cardinality(varnu::ISetData* set)
{
    set->getCardinality();
}

// A refusal under the default call-back, with the family's own failure text.
kit::Expected thrown()
{
    kit::Expected expected;
    expected.noThrowText = "expected throw";
    return expected;
}

// --- a failing flush set off by an operation on "T0" -----------------------------------

// The closing policy, initSparse1D(false, false), "T0" opened, and the insert
// of "subG" that fails at the next flush (faec_insertSetErrorSet).
varnu::ISetData* prepareFailingFlush(UnitBaseTest& f)
{
    f.userCloseSessionOnError();
    f.initSparse1D(false, false);
    varnu::ISetData* t0 = f.m_Session->openSet("T0");
    CPPUNIT_ASSERT_MESSAGE("T0", t0);
    f.faec_insertSetErrorSet();
    return t0;
}

} // namespace

// --- buffered writes and their flushes ------------------------------------------------

void BaseSetTest::testAdd()
{
    LOG4CXX_TRACE(logger, "testAdd");
    initSparse3D();
    initSubSub2D();
    const int reserved = sessionBufferSize();
    m_Session->reserveBuffer(-200);
    VARNU_ASSERT_EQUAL(reserved - 200, sessionBufferSize());
    BaseSet* t0 = openBaseSet(*this, "T0");
    BaseSet* t1 = openBaseSet(*this, "T1");
    BaseSet* s0 = openBaseSet(*this, "S0");
    BaseSet* u0 = openBaseSet(*this, "U0");
    BaseSet* u1 = openBaseSet(*this, "U1");
    // The root first on one chain, the lowest subset last; the other way
    // round on the other.
    s0->add("new0");
    u0->add("new0");
    t0->add("new0");
    t1->add("new1");
    u1->add("new1");
    flushAll(*m_Session);
    checkFlushCounts({{"S0", m_S0, 0}, {"T0", m_T0, 0}, {"U0", m_U0, 1}, {"T1", m_T1, 0}, {"U1", m_U1, 1}});
}

void BaseSetTest::testDelete()
{
    LOG4CXX_TRACE(logger, "testDelete");
    initSparse3D();
    initSubSub2D();
    BaseSet* t0 = openBaseSet(*this, "T0");
    BaseSet* u0 = openBaseSet(*this, "U0");
    BaseSet* u1 = openBaseSet(*this, "U1");
    BaseSet* s0 = openBaseSet(*this, "S0");
    Element inS0(s0, true);
    BaseSet* s1 = openBaseSet(*this, "S1");
    Element inS1(s1, true);
    inS0.setLabel("twelve");
    t0->remove(&inS0);
    u0->remove(&inS0);
    // 15 is not in the copy of "U1": its remove goes all the same (the
    // host's set may hold it again), and the host drops it.
    inS1.setLabel("quince");
    u1->remove(&inS1);
    {
        ThreadDelay delay(&m_RunState, 100);
        GateGuard guard(m_RunState);
        guard.joinOnExit(delay);
        m_RunState.deactivate();
        delay.start();
        // The answers wait at the closed gate until the delay opens it; the
        // session's wait (10 s) outlasts the delay a hundred times.
        flushAll(*m_Session);
        delay.join();
        VARNU_CHECK(delay.isDone(), "delay.isDone()");
    }
    m_RunState.deactivate();
    checkFlushCounts({{"Flushcount S0", m_S0, 0},
                      {"Flushcount T0", m_T0, 1},
                      {"Flushcount U0", m_U0, 1},
                      {"Flushcount S1", m_S1, 0},
                      {"Flushcount T1", m_T1, 0},
                      {"Flushcount U1", m_U1, 1}});
}

void BaseSetTest::testFlush()
{
    LOG4CXX_TRACE(logger, "testFlush");
    initSparse3D();
    initSubSub2D();
    varnu::ISetData* t0 = openBaseSet(*this, "T0");
    varnu::ISetData* u0 = openBaseSet(*this, "U0");
    // Each step, then the flush counts it leaves. A write to a set whose
    // element space has a delete pending runs the waiting flush first.
    const struct {
        std::function<void()> operations;
        std::vector<FlushCount> counts;
    } steps[] = {
        {[&] {
             u0->add("new");
             u0->add("one");
             u0->remove("twelve");
         },
         {{"1st Flushcount U0", m_U0, 0}}},
        {[&] { u0->add("new2"); }, {{"2nd Flushcount U0", m_U0, 2}}},
        {[&] { u0->add("two"); }, {{"3rd Flushcount U0", m_U0, 2}}},
        {[&] {
             t0->remove("twelve");
             t0->add("three");
         },
         {{"1st Flushcount T0", m_T0, 1}, {"4th Flushcount U0", m_U0, 3}}},
        {[&] {
             u0->remove("twelve");
             t0->add("three");
         },
         {{"2nd Flushcount T0", m_T0, 1}, {"5nd Flushcount U0", m_U0, 4}}},
    };
    for (const auto& step : steps) {
        step.operations();
        checkFlushCounts(step.counts);
    }
}

// --- membership, references and compatibility -------------------------------------------

void BaseSetTest::testFind()
{
    LOG4CXX_TRACE(logger, "testFind");
    initSparse1D(false, false);
    varnu::ISetData* t0 = m_Session->openSet("T0");
    CPPUNIT_ASSERT_MESSAGE("T0", t0);
    VARNU_ASSERT_EQUAL(varnu::ValueType(4), t0->getValueType());
    Element& element = kit::elementOf(t0->createElement());
    // "T0" holds 3 and 6, not 9, and no set holds 25 (no label has it).
    const auto holds = [&](ElNr n) {
        element.setElementNr(n);
        return t0->contains(&element);
    };
    kit::checkAnswers({
        {"3", [&] { return holds(3); }, true},
        {"9", [&] { return holds(9); }, false},
        {"6", [&] { return holds(6); }, true},
        {"25", [&] { return holds(25); }, false},
    });
    element.close();
}

void BaseSetTest::testRefCount()
{
    LOG4CXX_TRACE(logger, "testRefCount");
    initSparse1D(false, false);
    Coordinate<1> subset[] = {{{3}}, {{4}}, {{7}}, {{10}}, {{12}}, {{20}}};
    const int subsetSize = sizeof subset / sizeof subset[0];
    for (const char* name : {"U", "V"}) {
        m_MockSession->addData(
            new MockData<1>(m_MockSession.get(), name, subsetSize, subset, "T0", false, RemoteLabelSubSet),
            &m_RunState);
    }
    Coordinate<1> tuples[] = {{{3}}, {{10}}};
    double values[] = {7.0, 11.8};
    m_MockSession->addData(new MockData<1>(RemoteDoubleMultiDim, m_MockSession.get(), "P", 2, tuples, values, false),
                           &m_RunState);

    varnu::IMultiDimData* dataP = m_Session->openMultiDim("P");
    VARNU_CHECK(dataP, "dataP");
    BaseSet* setU = dynamic_cast<BaseSet*>(m_Session->openSet("U"));
    VARNU_CHECK(setU, "setU");
    BaseSet* setV = dynamic_cast<BaseSet*>(m_Session->openSet("V"));
    VARNU_CHECK(setV, "setV");
    varnu::ITuple* tuple = dataP->createTuple();
    BaseSet* setT0 = dynamic_cast<BaseSet*>(m_Session->openSet("T0"));
    VARNU_CHECK(setT0, "setT0");

    // Internal references: each subset below "T0" (U, V), the identifier
    // over it (P) and the tuple with an element in it; the user reference is
    // the open. A set without user references lives on while internal ones
    // remain.
    const struct {
        const char* after;
        std::function<void()> step;
        int internal;
        int user;
    } rows[] = {
        {"opening T0", [] {}, 4, 1},
        {"closing P", [&] { dataP->close(); }, 3, 1},
        {"closing T0", [&] { setT0->close(); }, 3, 0},
        {"closing the tuple", [&] { tuple->close(); }, 2, 0},
        {"closing V", [&] { setV->close(); }, 1, 0},
    };
    for (const auto& row : rows) {
        row.step();
        VARNU_ASSERT_EQUAL_MESSAGE(row.after, row.internal, setT0->getInternalRefCount());
        VARNU_ASSERT_EQUAL_MESSAGE(row.after, row.user, setT0->getUserRefCount());
    }
}

void BaseSetTest::testCompatibleElement()
{
    LOG4CXX_TRACE(logger, "testCompatibleElement");
    initDomainSets3D();
    initInt1D(true, "SubInt");
    varnu::ISetData* setS0 = m_Session->openSet("S0");
    varnu::ISetData* subsetT0 = m_Session->openSet("T0");
    varnu::ISetData* setS1 = m_Session->openSet("S1");
    varnu::ISetData* setT1 = m_Session->openSet("T1");
    varnu::ISetData* integers = m_Session->openSet("Integers");
    varnu::ISetData* subint = m_Session->openSet("SubInt");
    for (varnu::ISetData* set : {setS0, subsetT0, setS1, setT1, integers, subint})
        CPPUNIT_ASSERT_MESSAGE("a set of the world did not open", set);
    varnu::IElement* eS0 = setS0->createElement();
    varnu::IElement* eT0 = subsetT0->createElement();
    varnu::IElement* eS1 = setS1->createElement();
    varnu::IElement* eT1 = setT1->createElement();
    varnu::IElement* eintegers = integers->createElement();
    varnu::IElement* esubint = subint->createElement();

    // Compatible exactly when the element's set has the same root set.
    const auto compatible = [](varnu::ISetData* set, varnu::IElement* element) {
        return [set, element] { return set->elementCompatible(element); };
    };
    kit::checkAnswers({
        {"setS0/eS0", compatible(setS0, eS0), true},
        {"subsetT0/eT0", compatible(subsetT0, eT0), true},
        {"setS0/eT0", compatible(setS0, eT0), true},
        {"subsetT0/eS0", compatible(subsetT0, eS0), true},
        {"integers/eintegers", compatible(integers, eintegers), true},
        {"subint/esubint", compatible(subint, esubint), true},
        {"integers/esubint", compatible(integers, esubint), true},
        {"subint/eintegers", compatible(subint, eintegers), true},
        {"setS0/eS1", compatible(setS0, eS1), false},
        {"subsetT0/eT1", compatible(subsetT0, eT1), false},
        {"setS0/eT1", compatible(setS0, eT1), false},
        {"subsetT0/eS1", compatible(subsetT0, eS1), false},
        {"integers/eS1", compatible(integers, eS1), false},
        {"subint/eT1", compatible(subint, eT1), false},
        {"integers/eT1", compatible(integers, eT1), false},
        {"subint/eS1", compatible(subint, eS1), false},
        {"setS0/eintegers", compatible(setS0, eintegers), false},
        {"subsetT0/esubint", compatible(subsetT0, esubint), false},
        {"setS0/esubint", compatible(setS0, esubint), false},
        {"subsetT0/eintegers", compatible(subsetT0, eintegers), false},
    });

    // A set iterator answers as its set does.
    varnu::ISetIterator* itS0 = setS0->createIterator();
    varnu::ISetIterator* itT1 = setT1->createIterator();
    varnu::ISetIterator* itInt = integers->createIterator();
    varnu::ISetIterator* itSubInt = subint->createIterator();
    for (varnu::ISetIterator* it : {itS0, itT1, itInt, itSubInt})
        CPPUNIT_ASSERT_MESSAGE("an iterator of the world was not made", it);
    const auto iteratorCompatible = [](varnu::ISetIterator* it, varnu::IElement* element) {
        return [it, element] { return it->elementCompatible(element); };
    };
    kit::checkAnswers({
        {"itS0/eS0", iteratorCompatible(itS0, eS0), true},
        {"itT1/eS1", iteratorCompatible(itT1, eS1), true},
        {"itS0/eintegers", iteratorCompatible(itS0, eintegers), false},
        {"itT1/esubint", iteratorCompatible(itT1, esubint), false},
        {"itInt/esubint", iteratorCompatible(itInt, esubint), true},
        {"itSubInt/eintegers", iteratorCompatible(itSubInt, eintegers), true},
        {"itInt/eT1", iteratorCompatible(itInt, eT1), false},
        {"itSubInt/eS1", iteratorCompatible(itSubInt, eS1), false},
    });
}

// --- a failure on "S0" under each policy -------------------------------------------------

void BaseSetTest::testCloseErrorCard()
{
    LOG4CXX_TRACE(logger, "testCloseErrorCard");
    failOnS0<kit::Close>(*this, WritableS0, cardinality, kit::failure(1));
}

void BaseSetTest::testThrowErrorCard()
{
    LOG4CXX_TRACE(logger, "testThrowErrorCard");
    failOnS0<kit::Throw<varnu::Exception> >(*this, WritableS0, cardinality, thrown());
}

void BaseSetTest::testIgnoreErrorCard()
{
    LOG4CXX_TRACE(logger, "testIgnoreErrorCard");
    failOnS0<kit::Ignore>(*this, WritableS0, cardinality, kit::failure(1, "S0: muhahahahahaha"));
}

void BaseSetTest::testCloseErrorDeleteElement()
{
    LOG4CXX_TRACE(logger, "testCloseErrorDeleteElement");
    failOnS0<kit::Close>(*this, ReadOnlyS0, [](varnu::ISetData* s0) { s0->remove("one"); }, kit::failure(1));
}

void BaseSetTest::testThrowErrorDeleteElement()
{
    LOG4CXX_TRACE(logger, "testThrowErrorDeleteElement");
    failOnS0<kit::Throw<varnu::InvalidUseException> >(*this, ReadOnlyS0,
                                                       [](varnu::ISetData* s0) { s0->remove("two"); }, thrown());
}

void BaseSetTest::testIgnoreErrorDeleteElement()
{
    LOG4CXX_TRACE(logger, "testIgnoreErrorDeleteElement");
    failOnS0<kit::Ignore>(*this, ReadOnlyS0, [](varnu::ISetData* s0) { s0->remove("three"); }, kit::failure(1));
}

// --- a failing flush set off by an operation on "T0" ------------------------------------

void BaseSetTest::testCloseFlushAllError_close()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_close");
    varnu::ISetData* t0 = nullptr;
    // Closing the last user reference of "T0" flushes the session's writes
    // first; the insert of "subG" fails, once.
    kit::failingFlush<kit::Close>(
        *this, [&] { t0 = prepareFailingFlush(*this); },
        [&] {
            t0->add("eleven");
            t0->close();
        },
        "close");
}

void BaseSetTest::testCloseFlushAllError_getCardinality()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_getCardinality");
    varnu::ISetData* t0 = nullptr;
    // The delete pending in the element space forces the flush before the
    // cardinality is read; the flush fails on "subG" and the cardinality is
    // the neutral -1.
    kit::failingFlush<kit::Close>(
        *this, [&] { t0 = prepareFailingFlush(*this); },
        [&] {
            t0->remove("ten");
            return t0->getCardinality();
        },
        -1, "getCardinality");
}

} // namespace duzo4rar
