#ifndef DUZO4RAR_SETTEST_H
#define DUZO4RAR_SETTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

class IntegerSubSet;

// The fixture between the base fixture and the integer subset fixture: it
// holds the integer subset under test and the commands that the error-policy
// tests (UnitBaseTest::error) run on it. It has no test and no suite of its
// own.
//
// Every command has one operation, `static void execute(UnitBaseTest*)`: it
// takes the running fixture as a SetTest and provokes one failure on m_Set
// through varnu::ISetData (the policy decides how the failure must show).
// The loops of AddIntLabels, AddIntElements, DeleteIntLabels and
// DeleteIntElements run until the collecting call-back holds a message,
// tested before every pass; each is bounded, and fails instead of hanging
// when no failure comes. What a command makes (elements, iterators) is left
// to the session unless its line says otherwise.
//
// Life, threads and failures as UnitBaseTest.
class SetTest : public UnitBaseTest {
public:
    // The default error loaded into the mock of m_Set, then empty().
    struct EmptyWithError {
        static void execute(UnitBaseTest* fixture);
    };
    // initSparse1D(false, false); a local element of "S0" added to m_Set.
    struct AddStringElement {
        static void execute(UnitBaseTest* fixture);
    };
    // add("aap").
    struct AddStringLabel {
        static void execute(UnitBaseTest* fixture);
    };
    // remove("aap").
    struct DeleteStringLabel {
        static void execute(UnitBaseTest* fixture);
    };
    // createIterator().
    struct CreateIterator {
        static void execute(UnitBaseTest* fixture);
    };
    // add(107).
    struct AddIntLabel {
        static void execute(UnitBaseTest* fixture);
    };
    // An element of m_Set given 1896 unchecked: m_Set does not contain it
    // ("Expression: !found").
    struct ContainsIntElement {
        static void execute(UnitBaseTest* fixture);
    };
    // The internal getElements() must throw InternalException ("Expected an
    // Internal Exception"), which goes to the set's error handler.
    struct GetElements {
        static void execute(UnitBaseTest* fixture);
    };
    // Until a message arrives: add(13), add(14), ...
    struct AddIntLabels {
        static void execute(UnitBaseTest* fixture);
    };
    // An element of "Integers" given 0; until a message arrives: given 1,
    // 2, ... and added to m_Set. The element is closed.
    struct AddIntElements {
        static void execute(UnitBaseTest* fixture);
    };
    // An iterator of m_Set and an element; 8100 bytes of the budget claimed;
    // until a message arrives: the next element (there must be one: "this
    // test fails for the wrong reasons, make sure we run out of buffer mem")
    // removed by its integer, or as an element.
    struct DeleteIntLabels {
        static void execute(UnitBaseTest* fixture);
    };
    struct DeleteIntElements {
        static void execute(UnitBaseTest* fixture);
    };
    // An element of m_Set, the default error loaded, the element number 6
    // stored directly: getOrdinal() is varnu::OrdinalUndefined.
    struct ElemToOrdWithError {
        static void execute(UnitBaseTest* fixture);
    };
    // The default error loaded, then createIterator().
    struct CreateIteratorWithError {
        static void execute(UnitBaseTest* fixture);
    };
    // An element of m_Set, the default error loaded, then setIntLabel(6).
    struct ElementUseWithError {
        static void execute(UnitBaseTest* fixture);
    };

    // The integer subset under test, opened by the derived fixture's set-up
    // (one user reference); null before.
    IntegerSubSet* m_Set = nullptr;
};

} // namespace duzo4rar

#endif
