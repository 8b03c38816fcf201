#ifndef DUZO4RAR_SETCHECKS_H
#define DUZO4RAR_SETCHECKS_H

// The checks the set and set-iterator fixtures share, written once: a
// refusal expected by exception class, rows of yes/no answers, rows of writes
// that each add one message, rows of iterator steps and searches, and the two
// shapes every set iterator is tested in (after its last element, on a
// read-only set). Each row carries a `what` that every assertion of the row
// names, so a failing row says which it is.
//
// All run on the test's thread; they take no lock and start no thread.
// Failures are CppUnit assertion failures; an exception the check does not
// expect passes through and ends the test as an error.

#include "sets/BaseSetIterator.h"
#include "sets/Element.h"
#include "testhost/AssertEquals.h"
#include "Varnu.h"

#include <cppunit/TestAssert.h>

#include <functional>
#include <string>
#include <vector>

namespace duzo4rar {

// Runs body, which must throw Thrown; when it returns the test fails with
// message (CppUnit's forced failure). Any other exception passes through.
template <class Thrown, class Body>
void expectThrow(const std::string& message, Body body)
{
    try {
        body();
    } catch (Thrown&) {
        return;
    }
    CPPUNIT_FAIL(message);
}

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

// Whether any message carries the code.
inline bool hasMessageCode(const std::vector<varnu::VarnuMessage>& messages, varnu::VarnuMessageCode code)
{
    for (const varnu::VarnuMessage& message : messages) {
        if (message.code == code)
            return true;
    }
    return false;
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
// false; more than limit fails the test instead of running on.
inline int countSteps(BaseSetIterator* it, int limit)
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
    expectThrow<varnu::InvalidUseException>("expected an error.", [&] { it->next(); });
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

} // namespace duzo4rar

#endif
