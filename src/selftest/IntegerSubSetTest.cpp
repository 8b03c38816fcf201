/*
 * Drives integer subsets against mock host data: reads, buffered adds and removes, whole-list
 * writes, flushes and failures. A write goes to the session's buffer and reaches the mock with
 * updateData or when a later read needs fresh contents, so the order of writes, gate changes and
 * planted errors decides what a test sees. Mock contents are given as element numbers, the integer
 * plus 1073741822, while add, remove and contains take the integers themselves. setUp opens m_Set
 * for every test; a "SubInt" made by initInt1D starts with six integers.
 */
#include "selftest/IntegerSubSetTest.h"

#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/ElNr.h"
#include "sets/IntElement.h"
#include "sets/IntegerSubSet.h"
#include "testhost/GateGuard.h"
#include "testhost/MockData.h"
#include "testhost/RunThreadState.h"

#include "Common/Lock.h"
#include "Common/PlatformThread.h"

#include <log4cxx/logger.h>

#include <functional>
#include <string>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntegerSubSetTest"));

// The ten integers the list tests start from: 1 to 11 without 6.
const int kFirstList[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11};
const int kFirstListSize = static_cast<int>(sizeof kFirstList / sizeof kFirstList[0]);

// A writable integer subset mock (type 11) of the parent holding the element
// numbers, registered with the fixture's gate.
MockBaseData* addIntSubSet(UnitBaseTest& fixture, const char* name, const char* parentSetName,
                           const std::vector<ElNr>& numbers)
{
    // The numbers are element numbers, not integers: 2 is 0x40000000, 8 is 0x40000006, and a plain
    // 8 would stand for -1073741814.
    return kit::addSubSet(fixture, name, parentSetName, numbers, RemoteIntegerSubSet);
}

// The scenario of testSetLabels and testAppendLabels: "SubInt" gets the ten
// integers of kFirstList with setLabels, then the 20 multiples of 3 from 0
// to 57 with setLabels or appendLabels.
void checkListWrites(UnitBaseTest& fixture, bool append, int cardinality, bool keeps11)
{
    fixture.initInt1D(false, "SubInt");
    varnu::ISetData* subInt = fixture.m_Session->openSet("SubInt");
    CPPUNIT_ASSERT(subInt);
    VARNU_ASSERT_EQUAL(6, subInt->getCardinality());
    CPPUNIT_ASSERT(subInt->contains(6));

    // setLabels replaces the contents: 6 is missing from the list and goes, 11 was no member and
    // comes in.
    subInt->setLabels(kFirstList, kFirstListSize);
    VARNU_ASSERT_EQUAL(10, subInt->getCardinality());
    CPPUNIT_ASSERT(!subInt->contains(6));
    CPPUNIT_ASSERT(subInt->contains(11));

    std::vector<int> threes;
    for (int i = 0; i < 20; ++i)
        threes.push_back(3 * i);
    if (append)
        subInt->appendLabels(threes.data(), static_cast<int>(threes.size()));
    else
        subInt->setLabels(threes.data(), static_cast<int>(threes.size()));
    // 6 is a multiple of 3, so it is back in either case. 11 is not, so it stays only if the first
    // list was kept.
    VARNU_ASSERT_EQUAL(cardinality, subInt->getCardinality());
    CPPUNIT_ASSERT(subInt->contains(6));
    VARNU_ASSERT_EQUAL_MESSAGE("contains(11)", keeps11, subInt->contains(11));
    subInt->close();
}

// Runs body under the collecting call-back: no InternalException may leave
// it, and its failure must have reached the call-back.
void expectCaughtInternally(UnitBaseTest& fixture, const std::function<void()>& body)
{
    kit::expectNoInternalException(body);
    // Only the presence of a message is asked, since a body that flushes and then loads can meet
    // the error twice. The list is not cleared here, so the caller must have installed the
    // collecting call-back and have no earlier messages.
    CPPUNIT_ASSERT(fixture.m_MockCB.m_messages.size());
}

} // namespace

void IntegerSubSetTest::setUp()
{
    UnitBaseTest::setUp();
    // Comes after the base set-up, which makes the session this set is opened in.
    m_Set = initInt1D(false, "DefaultIntSet");
}

void IntegerSubSetTest::tearDown()
{
    // The closing call-back took the session and every object with it.
    if (sessionClosedOnError())
        return;
    // Has to come before the base tear-down, which closes the session the set belongs to.
    if (m_Set)
        m_Set->close();
    UnitBaseTest::tearDown();
}

void IntegerSubSetTest::setUpFlushAllErrorIntforClose()
{
    LOG4CXX_TRACE(logger, "setUpFlushAllErrorIntforClose");
    userCloseSessionOnError();
    addIntSubSet(*this, "SecondSubInt", "Integers", {0x40000005, 0x40000008, 0x40000011});
    varnu::ISetData* second = m_Session->openSet("SecondSubInt");
    CPPUNIT_ASSERT_MESSAGE("SecondSubInt", second);
    // The set holds 7, 10 and 19, so removing 10 leaves a real deletion waiting in the buffer;
    // removing a number it lacks would leave nothing to flush.
    second->remove(10);
    faec_insertSetErrorSet();
}

void IntegerSubSetTest::setUpFlushAllErrorIntforInternalException()
{
    userIgnoreError();
    // The contents are read before faec_insertSetErrorSet runs, so this step must not fail and the
    // set starts out loaded.
    kit::expectNoInternalException([this] { m_Set->getElements(); }, kit::NotAboutThis);
    faec_insertSetErrorSet();
}

// --- contents and writes -----------------------------------------------------------

void IntegerSubSetTest::testConstruction()
{
    CPPUNIT_ASSERT(m_Set);
    VARNU_ASSERT_EQUAL(varnu::DataType_Set, m_Set->getType());
}

void IntegerSubSetTest::testEmpty()
{
    initInt1D(false, "SubInt");
    addIntSubSet(*this, "SubSubInt", "SubInt", {0x40000006});
    varnu::ISetData* subSub = m_Session->openSet("SubSubInt");
    // 22 is not in "SubInt" either: an implied insert there.
    subSub->add(22);
    const int bufsize = sessionBufferSize();
    CPPUNIT_ASSERT(bufsize > 0);
    varnu::ISetData* subInt = m_Session->openSet("SubInt");
    // Opening the parent must not flush, or the check after empty would prove nothing.
    VARNU_ASSERT_EQUAL(bufsize, sessionBufferSize());
    // Emptying the parent also drops the waiting inserts below it: the 22 for "SubSubInt" and the
    // implied one for "SubInt" are gone, so the buffer counts 0.
    subInt->empty();
    VARNU_ASSERT_EQUAL(0, sessionBufferSize());
}

void IntegerSubSetTest::testOrdinal()
{
    initInt1D(false, "SubInt");
    BaseSet* subInt = getBaseSet("SubInt");
    varnu::IElement* element = subInt->createElement();
    element->setIntLabel(8);
    int ordinal = -2;
    element->getOrdinal(ordinal);
    // 8 is the fourth integer of this set, hence ordinal 4; its place in "Integers" plays no part.
    VARNU_ASSERT_EQUAL(4, ordinal);
    // nocheck_setIntLabel takes 9 although the set lacks it; the ordinal is then undefined and no
    // exception comes.
    element->nocheck_setIntLabel(9);
    VARNU_ASSERT_EQUAL(varnu::OrdinalUndefined, element->getOrdinal());
    subInt->empty();
    // In the emptied set no integer is a member, and check_setIntLabel says so by its result,
    // without throwing.
    const bool ret = element->check_setIntLabel(5);
    CPPUNIT_ASSERT(!ret);
}

void IntegerSubSetTest::testFind()
{
    initInt1D(false, "SubInt");
    varnu::ISetData* subInt = m_Session->openSet("SubInt");
    varnu::IElement* element = subInt->createElement();
    // The element is filled without a check, so that it can carry 11, which is no member, as far
    // as contains.
    kit::checkAnswers({
        {"element 12", [&] { element->nocheck_setIntLabel(12); return subInt->contains(element); }, true},
        {"element 11", [&] { element->nocheck_setIntLabel(11); return subInt->contains(element); }, false},
    });
    element->close();
    kit::checkAnswers({
        {"contains(2)", [&] { return subInt->contains(2); }, true},
        {"contains(5)", [&] { return subInt->contains(5); }, false},
        {"contains(999)", [&] { return subInt->contains(999); }, false},
    });
    kit::expectThrow<varnu::InvalidUseException>([&] { subInt->contains("one"); }, "expected a throw...");
}

void IntegerSubSetTest::testCreateElement()
{
    initInt1D(false, "SubInt");
    BaseSet* subInt = getBaseSet("SubInt");
    IntElement* element = dynamic_cast<IntElement*>(subInt->createElement());
    CPPUNIT_ASSERT(element);
    VARNU_ASSERT_EQUAL(subInt, element->getSet());
}

void IntegerSubSetTest::testEmptyFromTheStart()
{
    initInt1D(false, "SubInt");
    addIntSubSet(*this, "subsubint", "SubInt", {});
    varnu::ISetData* s = m_Session->openSet("subsubint");
    varnu::ISetData* p = m_Session->openSet("SubInt");
    const struct {
        const char* what;
        std::function<void()> step;
        int sub;
        int parent;
    } rows[] = {
        {"add 8, already in the parent", [&] { s->add(8); }, 1, 6},
        {"add 16, new to the parent", [&] { s->add(16); }, 2, 7},
        {"empty the sub-subset", [&] { s->empty(); }, 0, 7},
    };
    // Each row works on the state the row before left. An add to the subset also adds to the
    // parent what that lacks, so 16 takes it from 6 to 7, but emptying the subset leaves the
    // parent at 7.
    for (const auto& row : rows) {
        row.step();
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.sub, s->getCardinality());
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.parent, p->getCardinality());
    }
}

void IntegerSubSetTest::testWriteRead()
{
    // Taken before the gate closes, because this read needs the host to answer.
    const int before = m_Set->getCardinality();
    m_Set->add(777);
    m_RunState.deactivate();
    ThreadDelay delay(&m_RunState, 100);
    // Declared after the delay and so destroyed before it: if an assertion throws, the guard still
    // has a living thread object to join.
    GateGuard guard(m_RunState);
    guard.joinOnExit(delay);
    delay.start();
    // Flushes the insert and reloads the contents: both answers wait at the
    // gate, which only the delay opens.
    const ElNr first = m_Set->ordToElNr(1);
    CPPUNIT_ASSERT_MESSAGE("answered before the gate opened", m_RunState.isOpen());
    delay.join();
    // 777 sorts behind 2, so the first member is unchanged by the insert.
    VARNU_ASSERT_EQUAL(integerElNr(2), first);
    VARNU_ASSERT_EQUAL(before + 1, m_Set->getCardinality());
}

void IntegerSubSetTest::testWritingOnSubSet()
{
    initInt1D(false, "SubInt");
    varnu::ISetData* subInt = m_Session->openSet("SubInt");
    subInt->add(78);
    // The host's six and the pending insert.
    VARNU_ASSERT_EQUAL(7, subInt->getCardinality());
    // 0 is not in the set: nothing to remove.
    subInt->remove(0);
    VARNU_ASSERT_EQUAL(7, subInt->getCardinality());
    subInt->close();
}

void IntegerSubSetTest::testSetLabels()
{
    // The second list replaces the first: its 20 numbers are all there is, and 11 is gone.
    checkListWrites(*this, false, 20, false);
}

void IntegerSubSetTest::testAppendLabels()
{
    // The 20 multiples of 3 and 1, 2, 4, 5, 7, 8, 10, 11.
    checkListWrites(*this, true, 28, true);
}

void IntegerSubSetTest::testSetAppendLabelsWithSubSetOrIterator()
{
    initInt1D(false, "SubInt");
    LOG4CXX_TRACE(logger, "initInt1D");
    addIntSubSet(*this, "SubSubInt", "SubInt", {0x40000000});
    varnu::ISetData* subInt = m_Session->openSet("SubInt");
    varnu::ISetData* subSub = m_Session->openSet("SubSubInt");
    varnu::ISetIterator* it = subInt->createIterator();
    CPPUNIT_ASSERT(it);
    // Gives the iterator a position before the contents change under it.
    it->next();

    subInt->setLabels(kFirstList, kFirstListSize);
    VARNU_ASSERT_EQUAL(10, subInt->getCardinality());
    // Emptied, although the new list holds its 2 again.
    VARNU_ASSERT_EQUAL(0, subSub->getCardinality());
    // Replacing the list makes the open iterator's position invalid: next throws until reset
    // starts it again on the new contents.
    kit::expectThrow<varnu::Exception>([&] { it->next(); }, "next should fail");

    it->reset();
    CPPUNIT_ASSERT_MESSAGE("next after reset", it->next());
    const int more[] = {18, 19, 20};
    subInt->appendLabels(more, 3);
    // Appending counts as a change too, even though 18, 19 and 20 lie behind the position.
    kit::expectThrow<varnu::Exception>([&] { it->next(); }, "next should fail");
    subInt->close();
}

void IntegerSubSetTest::testMultipleFlush()
{
    setSessionMaxTransmitSize(6000);
    setSessionMaxBufferSize(32768);
    Common::SmartPtr<MockBaseData> mock(
        createMockSubSet(m_MockSession.get(), "sub", 0, nullptr, "Integers", false, RemoteIntegerSubSet));
    m_MockSession->addData(mock.get(), &m_RunState);
    varnu::ISetData* sub = m_Session->openSet("sub");
    CPPUNIT_ASSERT(sub);
    // One call carries up to 6000 / 4 numbers; the budget holds all 500.
    const struct {
        const char* what;
        std::function<void()> step;
        int flushes;
    } rows[] = {
        {"500 adds", [&] { for (int i = 0; i < 500; ++i) sub->add(i); }, 0},
        {"updateData", [&] { m_Session->updateData(-1); }, 1},
        {"500 removes", [&] { for (int i = 0; i < 500; ++i) sub->remove(i); }, 1},
        {"updateData again", [&] { m_Session->updateData(-1); }, 2},
    };
    // flushCount adds up over the rows: the writes alone leave it as it was, and each updateData
    // adds one call for all 500 numbers, 2000 bytes at 4 bytes each and so below the limit of
    // 6000.
    for (const auto& row : rows) {
        row.step();
        VARNU_ASSERT_EQUAL_MESSAGE(row.what, row.flushes, mock->flushCount);
    }
}

// --- failure handling ----------------------------------------------------------------

void IntegerSubSetTest::testInternalException_ordToElNr()
{
    userIgnoreError();
    IntElement* element = new IntElement(m_Set, false);
    // Set while the host still answers, so that the label is in place before the error is.
    element->setIntLabel(4);
    m_Set->add(77);
    setDefaultError(m_Set);
    // Flushes the insert, then loads the contents: both meet the error.
    expectCaughtInternally(*this, [&] { VARNU_ASSERT_EQUAL(varnu::OrdinalUndefined, element->getOrdinal()); });
}

void IntegerSubSetTest::testInternalException_elnrToOrd()
{
    userIgnoreError();
    initInt1D(false, "SubInt");
    BaseSet* subInt = getBaseSet("SubInt");
    IntElement* element = new IntElement(subInt, false);
    setDefaultError(subInt);
    // Finding the fourth member needs the contents, and loading them meets the error; setOrdinal
    // must report it and return.
    expectCaughtInternally(*this, [&] { element->setOrdinal(4); });
}

void IntegerSubSetTest::testEmptyWhileOtherThreadsStillFilling()
{
    std::vector<ElNr> evens;
    // These are element numbers at the low end, 2 for -1073741820 up to 100 for -1073741722, so
    // the integer 1 added later is not among the fifty.
    for (ElNr n = 2; n <= 100; n += 2)
        evens.push_back(n);
    MockBaseData* mock = addIntSubSet(*this, "SubInt", "Integers", evens);
    m_RunState.deactivate();
    GateGuard guard(m_RunState);
    guard.joinOnExit(*mock);
    // Short, so that the wait at the closed gate expires soon; the test opens the gate only after
    // add has given up.
    setSessionTimeOut(15);
    userIgnoreError();
    varnu::ISetData* subInt = m_Session->openSet("SubInt");
    CPPUNIT_ASSERT(subInt);
    // Needs the contents, whose chunks wait at the closed gate: the wait
    // expires.
    subInt->add(1);
    m_RunState.activate();
    VARNU_ASSERT_EQUAL_MESSAGE("this test may fail when it is running too slow", 1ul,
                               static_cast<unsigned long>(m_MockCB.m_messages.size()));

    Common::PlatformThread::Sleep(10);
    // Every late chunk of the abandoned request has been delivered now.
    mock->waitForThreadsToStop();
    subInt->empty();
    VARNU_ASSERT_EQUAL(0, subInt->getCardinality());
    // Still one: neither the late chunks nor empty and getCardinality reported anything.
    VARNU_ASSERT_EQUAL(1ul, static_cast<unsigned long>(m_MockCB.m_messages.size()));
    VARNU_ASSERT_EQUAL("SubInt: Timeout while waiting for set data.", m_MockCB.m_messages[0].text);
    VARNU_ASSERT_EQUAL(varnu::CommunicationError, m_MockCB.m_messages[0].code);
}

void IntegerSubSetTest::testErrorInit()
{
    initInt1D(false, "SubInt");
    MockBaseData* mock = m_MockSession->getMockData("SubInt");
    mock->setDefaultError();
    // Made directly and not through openSet, so the exception from init reaches the test.
    IntegerSubSet* set = new IntegerSubSet(mock, m_Session, "SubInt");
    try {
        set->init();
    } catch (InternalException&) {
        // A failed init closed its host object and deleted the set.
        return;
    }
    // The set took its place; give it its end before the test fails.
    set->_addRef();
    set->close();
    CPPUNIT_FAIL("Expected an InternalException");
}

void IntegerSubSetTest::testOutofRange()
{
    initInt1D(false, "SubInt");
    BaseSet* subInt = getBaseSet("SubInt");
    const struct {
        int value;
        const char* message;
    } rows[] = {
        // Three below the smallest integer: its number would be -1, a
        // temporary number, were it not refused first.
        {-1073741823, "expected an exception: int label smaller than minimum int."},
        {1073741823, "expected an exception: int label higher than maximum int."},
    };
    for (const auto& row : rows) {
        try {
            subInt->add(row.value);
            // The failure thrown here is no varnu::InvalidUseException, so the handler below does
            // not catch it and the test fails.
            CPPUNIT_FAIL(row.message);
        } catch (varnu::InvalidUseException& e) {
            VARNU_ASSERT_EQUAL_MESSAGE(row.message,
                                       "SubInt: The integer " + std::to_string(row.value) +
                                           " is outside Integers (-1073741820 to 1073741819).",
                                       e.what());
        }
    }
    // Nothing was buffered, so nothing is sent.
    VARNU_ASSERT_EQUAL(6, subInt->getCardinality());
    VARNU_ASSERT_EQUAL(0, sessionBufferSize());
    m_Session->updateData(-1);
    VARNU_ASSERT_EQUAL(0, m_MockSession->getMockData("SubInt")->flushCount);
}

void IntegerSubSetTest::testThrow_EmptyReadOnly()
{
    IntegerSubSet* subInt = initInt1D(true, "SubInt");
    CPPUNIT_ASSERT(subInt);
    // The default call-back throws, so the refusal arrives as an exception; testIntegerReadonly
    // sees the same refusal as a message.
    kit::expectThrow<varnu::InvalidUseException>([&] { subInt->empty(); }, "expected a throw because set is not writable");
    subInt->close();
}

void IntegerSubSetTest::testIntegerReadonly()
{
    IntegerSubSet* subInt = initInt1D(true, "SubInt");
    CPPUNIT_ASSERT(subInt);
    userIgnoreError();
    // Reads raise nothing on a read-only set.
    varnu::IElement* element = subInt->createElement();
    element->setIntLabel(8);
    CPPUNIT_ASSERT(subInt->contains(element));
    VARNU_ASSERT_EQUAL(6, subInt->getCardinality());
    VARNU_ASSERT_EQUAL(1, subInt->getDimension());
    CPPUNIT_ASSERT(subInt->createIterator());
    VARNU_ASSERT_EQUAL("SubInt", subInt->getName());
    VARNU_ASSERT_EQUAL(varnu::DataType_Set, subInt->getType());
    VARNU_ASSERT_EQUAL(varnu::ValueType_Set, subInt->getValueType());
    CPPUNIT_ASSERT(subInt->elementCompatible(element));
    subInt->close();
    VARNU_ASSERT_EQUAL(0ul, static_cast<unsigned long>(m_MockCB.m_messages.size()));

    // Every write is refused, whatever the value and whether the set holds
    // it; nothing is sent.
    varnu::ISetData* again = m_Session->openSet("SubInt");
    CPPUNIT_ASSERT(again);
    BaseSet* integers = getBaseSet("Integers");
    // An element of "Integers" can take 0, which "SubInt" does not hold. Removing it is refused
    // here, whereas on the writable set of testWritingOnSubSet it quietly does nothing.
    IntElement local(integers, true);
    kit::checkEachAddsOneMessage(m_MockCB.m_messages,
                                 {
                                     {"remove(4)", [&] { again->remove(4); }},
                                     {"remove(77)", [&] { again->remove(77); }},
                                     {"remove element 0", [&] { local.setIntLabel(0); again->remove(&local); }},
                                     {"remove element -97654", [&] { local.setIntLabel(-97654); again->remove(&local); }},
                                     {"empty", [&] { again->empty(); }},
                                     {"add(4)", [&] { again->add(4); }},
                                     {"add(77)", [&] { again->add(77); }},
                                     {"add element 0", [&] { local.setIntLabel(0); again->add(&local); }},
                                     {"add element -87625", [&] { local.setIntLabel(-87625); again->add(&local); }},
                                 },
                                 varnu::InvalidUse, "SubInt: Write attempt on read only data.");
    VARNU_ASSERT_EQUAL(0, sessionBufferSize());
}

} // namespace duzo4rar
