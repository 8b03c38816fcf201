/*
 * Provokes the failures that the error-policy tests need on an integer subset. Each command
 * recovers the concrete fixture with setTestOf and works on its m_Set, which must be open by then.
 * A failure comes from an operation the set refuses, from the default error loaded into its mock
 * beforehand, or from passes that use up the buffer budget until the collecting call-back holds a
 * message. The assertions mainly guard the set-up; how a failure must show is left to the policy
 * of the calling test.
 */
#include "selftest/SetTest.h"

#include "selftest/FixtureKit.h"
#include "session/InternalException.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/IntElement.h"
#include "sets/IntegerSubSet.h"

#include <cppunit/TestAssert.h>

#include <functional>

namespace duzo4rar {

namespace {

SetTest& setTestOf(UnitBaseTest* fixture)
{
    // The cast is unchecked, so a command may run only on a fixture derived from SetTest.
    return *static_cast<SetTest*>(fixture);
}

// Runs pass(1), pass(2), ... until the collecting call-back holds a message,
// tested before every pass. Every pass claims budget bytes for a new entry,
// so more passes than the budget has bytes mean that no flush failed: the
// loop then fails instead of running on.
void untilMessage(UnitBaseTest& fixture, const std::function<void(int)>& pass)
{
    const int limit = fixture.m_Session->getConfig()->getMaxBufferSize();
    // A message that is already there means that no pass runs. With a budget of 1000, pass 1000 is
    // the last allowed, and the assertion fails at i = 1001.
    for (int i = 1; fixture.m_MockCB.m_messages.empty(); ++i) {
        CPPUNIT_ASSERT_MESSAGE("no failure after a pass for every byte of the budget", i <= limit);
        pass(i);
    }
}

// The body of DeleteIntLabels and DeleteIntElements: remove takes the
// iterator's element.
void deleteUntilMessage(UnitBaseTest* fixture, const std::function<void(varnu::IElement*)>& remove)
{
    SetTest& test = setTestOf(fixture);
    varnu::ISetIterator* it = test.m_Set->createIterator();
    CPPUNIT_ASSERT_MESSAGE("createIterator", it);
    varnu::IElement* element = it->createElement();
    // Claimed before the first removal so that the budget runs out before the iterator does; if
    // the elements run out first, the assertion on next() fails.
    test.m_Session->reserveBuffer(8100);
    untilMessage(test, [&](int) {
        CPPUNIT_ASSERT_MESSAGE("this test fails for the wrong reasons, make sure we run out of buffer mem", it->next());
        it->getElement(element);
        remove(element);
    });
}

// m_Set's mock gets the default error; m_Set.
IntegerSubSet& failingSet(UnitBaseTest* fixture)
{
    SetTest& test = setTestOf(fixture);
    test.setDefaultError(test.m_Set);
    return *test.m_Set;
}

// A registered element of m_Set, unassigned; then m_Set's mock gets the
// default error.
IntElement* elementOfFailingSet(UnitBaseTest* fixture)
{
    IntElement* element = new IntElement(setTestOf(fixture).m_Set, false);
    // Loaded only after the element exists, so that the error meets the caller's operation and not
    // the construction.
    failingSet(fixture);
    return element;
}

} // namespace

void SetTest::EmptyWithError::execute(UnitBaseTest* fixture)
{
    failingSet(fixture).empty();
}

void SetTest::AddStringElement::execute(UnitBaseTest* fixture)
{
    SetTest& test = setTestOf(fixture);
    test.initSparse1D(false, false);
    BaseSet* s0 = test.getBaseSet("S0");
    CPPUNIT_ASSERT_MESSAGE("S0", s0);
    // The element lives on the stack, unlike the registered ones made with new and false, and
    // belongs to "S0", so m_Set is handed an element of another set.
    Element element(s0, true);
    test.m_Set->add(&element);
}

void SetTest::AddStringLabel::execute(UnitBaseTest* fixture)
{
    setTestOf(fixture).m_Set->add("aap");
}

void SetTest::DeleteStringLabel::execute(UnitBaseTest* fixture)
{
    setTestOf(fixture).m_Set->remove("aap");
}

void SetTest::CreateIterator::execute(UnitBaseTest* fixture)
{
    setTestOf(fixture).m_Set->createIterator();
}

void SetTest::AddIntLabel::execute(UnitBaseTest* fixture)
{
    setTestOf(fixture).m_Set->add(107);
}

void SetTest::ContainsIntElement::execute(UnitBaseTest* fixture)
{
    SetTest& test = setTestOf(fixture);
    varnu::IElement* element = test.m_Set->createElement();
    // The unchecked setter lets a value that is not in the set reach contains(), which is the call
    // under test.
    element->nocheck_setIntLabel(1896);
    const bool found = test.m_Set->contains(element);
    // CppUnit quotes this expression in its failure message, so renaming found changes the text
    // "Expression: !found".
    CPPUNIT_ASSERT(!found);
}

void SetTest::GetElements::execute(UnitBaseTest* fixture)
{
    SetTest& test = setTestOf(fixture);
    try {
        test.m_Set->getElements();
    } catch (InternalException& e) {
        // getElements() lets the exception out, so it is handed to the set's handler here for the
        // policy to act on; whatever the handler throws leaves the command.
        test.m_Set->getErrorHandler()->handleException(e);
        return;
    }
    CPPUNIT_FAIL("Expected an Internal Exception");
}

void SetTest::AddIntLabels::execute(UnitBaseTest* fixture)
{
    SetTest& test = setTestOf(fixture);
    // Each pass adds a different value, 13 on pass 1 and 14 on pass 2, because repeating one would
    // not claim a new entry.
    untilMessage(test, [&](int pass) { test.m_Set->add(12 + pass); });
}

void SetTest::AddIntElements::execute(UnitBaseTest* fixture)
{
    SetTest& test = setTestOf(fixture);
    BaseSet* integers = test.getBaseSet("Integers");
    CPPUNIT_ASSERT_MESSAGE("Integers", integers);
    IntElement* element = new IntElement(integers, false);
    element->setIntLabel(0);
    untilMessage(test, [&](int pass) {
        element->setIntLabel(pass);
        test.m_Set->add(element);
    });
    element->close();
}

void SetTest::DeleteIntLabels::execute(UnitBaseTest* fixture)
{
    SetTest& test = setTestOf(fixture);
    deleteUntilMessage(fixture, [&](varnu::IElement* element) { test.m_Set->remove(element->getIntLabel()); });
}

void SetTest::DeleteIntElements::execute(UnitBaseTest* fixture)
{
    SetTest& test = setTestOf(fixture);
    deleteUntilMessage(fixture, [&](varnu::IElement* element) { test.m_Set->remove(element); });
}

void SetTest::ElemToOrdWithError::execute(UnitBaseTest* fixture)
{
    IntElement* element = elementOfFailingSet(fixture);
    // Storing the number bypasses the label setters, which leaves the loaded error for
    // getOrdinal() to meet.
    element->setElementNr(6);
    VARNU_ASSERT_EQUAL(varnu::OrdinalUndefined, element->getOrdinal());
}

void SetTest::CreateIteratorWithError::execute(UnitBaseTest* fixture)
{
    failingSet(fixture).createIterator();
}

void SetTest::ElementUseWithError::execute(UnitBaseTest* fixture)
{
    elementOfFailingSet(fixture)->setIntLabel(6);
}

} // namespace duzo4rar
