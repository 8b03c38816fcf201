/*
 * Holds the test bodies that two label-set fixtures share, driven by two constant rows that choose
 * the branches where the fixtures differ. A scenario first builds mock data through the running
 * fixture, then opens sets through the session and works on them, and last checks results,
 * pending-insert counts or the messages collected by the fixture's call-back. Order matters in the
 * set-up: error policies, injected errors and the gate that holds back answers take effect from
 * the point where they are installed, so they stand exactly before the step they are meant to hit.
 * The messages pile up over a scenario, so expected counts are running totals.
 */
#include "selftest/LabelSetScenarios.h"

#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/LabelRootSet.h"
#include "testhost/BaseSetTestAccess.h"
#include "testhost/GateGuard.h"
#include "testhost/MockData.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockSession.h"
#include "testhost/RunThreadState.h"

#include <memory>
#include <string>
#include <vector>

namespace duzo4rar {
namespace labelsets {

// The rows are defined with names and linkage from the header, where they are declared extern;
// without that declaration a const at namespace scope would be local to this source.
const FixtureRow RootSetRow = {
    "S0",                // setName
    500,                 // bulkLabels
    {0, 100, 200},       // reservations
    AddBy::Label,        // addBy
    WaitBy::ReadInOrder, // writeReadWait
    LoadBy::Ordinal,     // loadBy
    false,               // requestNrDelay
    false,               // closeLastIterator
    AssignBy::Label,     // viaElementAssign
    true,                // reboundNewCountsInsert
    false,               // tempElementInternal
};

const FixtureRow SubSetRow = {
    "T0",               // setName
    100,                // bulkLabels
    {2000, 2100, 2200}, // reservations
    AddBy::Element,     // addBy
    WaitBy::UpdateData, // writeReadWait
    LoadBy::Contains,   // loadBy
    true,               // requestNrDelay
    true,               // closeLastIterator
    AssignBy::Number,   // viaElementAssign
    false,              // reboundNewCountsInsert
    true,               // tempElementInternal
};

namespace {

// The English number words "zero" to "twenty", no empty entry.
const char* const CountingLabels[] = {"zero",     "one",     "two",     "three",     "four",     "five",    "six",
                                      "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
                                      "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};

// The counting labels, with the empty label at 18 where hole is set; a copy
// the mock constructor can take.
std::vector<const char*> countingLabels(bool hole)
{
    // The pointers are copied into a fresh vector, so replacing one entry below leaves the shared
    // constant table as it is for the next caller.
    std::vector<const char*> labels(std::begin(CountingLabels), std::end(CountingLabels));
    if (hole)
        labels[18] = "";
    return labels;
}

// An element-space mock "S0" of the first n counting labels, registered.
MockElementSpace* addCountingSpace(UnitBaseTest& f, int n, bool hole, int chunk, int delayMs)
{
    std::vector<const char*> labels = countingLabels(hole);
    // The vector of pointers ends with this function, while the texts it points to are literals
    // that live as long as the program.
    MockElementSpace* space = new MockElementSpace(nullptr, f.m_MockSession.get(), "S0", n, labels.data(), chunk,
                                                   delayMs);
    f.m_MockSession->addElementSpace(space);
    return space;
}

// "T0" of the sparse worlds: {3, 4, 6, 7, 8, 10, 12, 17, 19, 20}.
MockBaseData* addSparseT0(UnitBaseTest& f)
{
    f.m_T0 = addLabelSubSet(f, "T0", "S0", {3, 4, 6, 7, 8, 10, 12, 17, 19, 20});
    return f.m_T0;
}

// openSet of name as T (asserted).
template <class T>
T* open(UnitBaseTest& f, const char* name)
{
    // The cast gives null both when openSet answered null and when the set is of another class, so
    // the one check covers both and callers can use the result without testing it.
    T* set = dynamic_cast<T*>(f.m_Session->openSet(name));
    VARNU_CHECK_MESSAGE(name, set, "set");
    return set;
}

// The list is returned by reference and is not emptied between steps. A later check therefore
// expects the total so far: failure(1) after a first error, and failure(1) again after a step that
// must add nothing.
const kit::Messages& collected(UnitBaseTest& f)
{
    return f.m_MockCB.m_messages;
}

// The element numbers of the set, in its iterator's order (the iterator is
// closed again).
std::vector<ElNr> elementsOf(varnu::ISetData* set)
{
    std::vector<ElNr> numbers;
    varnu::ISetIterator* iterator = set->createIterator();
    VARNU_CHECK(iterator, "iterator");
    // next() comes before the first element() call, so an empty set gives an empty vector.
    while (iterator->next())
        numbers.push_back(kit::elementOf(iterator->element()).getElementNr());
    iterator->close();
    return numbers;
}

std::string numbered(const char* text, int k)
{
    // The sum works because the right operand is a std::string. The result is a temporary, so a
    // caller may use its c_str() only within the same full expression, as the add calls here do.
    return text + std::to_string(k);
}

// Loads the subset's contents as the row says: by an ordinal, or by
// membership tests of an element of number 5 in set and parent.
void load(const FixtureRow& row, LabelSubSet* set, LabelSubSet* parent)
{
    // The results of all calls below are dropped, since only their side effect of needing the
    // contents counts. It does not matter whether element 5 is a member.
    if (row.loadBy == LoadBy::Ordinal) {
        parent->ordToElNr(2);
        set->ordToElNr(2);
        return;
    }
    // One element, made by the subset, serves for both membership tests; the parent is asked about
    // an element that is not its own.
    Element* element = &kit::elementOf(set->createElement());
    element->setElementNr(5);
    set->contains(element);
    parent->contains(element);
}

} // namespace

// --- set-ups ---------------------------------------------------------------------

MockBaseData* addLabelSubSet(UnitBaseTest& f, const char* name, const char* parent, const std::vector<ElNr>& numbers)
{
    return kit::addSubSet(f, name, parent, numbers, RemoteLabelSubSet);
}

void flushAllErrorLabelForClose(UnitBaseTest& f)
{
    f.userCloseSessionOnError();
    f.initSparse1D(false, false);
    f.m_Session->openSet("S0")->remove("two");
    // Armed last, so that building the world and the remove come before it and the failure is left
    // for a flush the scenario itself causes.
    f.faec_insertSetErrorSet();
}

void elementSpaceErrorForInternalException(UnitBaseTest& f)
{
    // The error is in place before the root set and the subset are even registered, so the first
    // request for S0's labels already meets it.
    kit::injectDefaultError(*addCountingSpace(f, 10, false, 4, 25));
    f.m_S0 = createMockRootSet(f.m_MockSession.get(), "S0", false);
    f.m_MockSession->addData(f.m_S0, &f.m_RunState);
    f.m_T0 = addLabelSubSet(f, "T0", "S0", {0, 5, 7, 9, 10, 12, 13, 14, 18, 20});
    f.userIgnoreError();
}

void flushAllErrorLabelForInternalException(UnitBaseTest& f)
{
    f.initSparse1D(false, false);
    f.m_Session->openSet("S0");
    // Walking into T0 through an iterator comes before the error is armed; with the contents
    // already there, the failure is left to the flush and does not spoil the set-up.
    varnu::ISetIterator* iterator = f.m_Session->openSet("T0")->createIterator();
    VARNU_CHECK(iterator, "iterator");
    iterator->close();
    f.userIgnoreError();
    f.faec_insertSetErrorSet();
}

// --- construction and contents -----------------------------------------------------

void getIterator(UnitBaseTest& f, bool closeIterator)
{
    f.initElementSpace1D(20);
    f.initThreadedRootSet("S0", false);
    varnu::ISetData* set = f.m_Session->openSet("S0");
    varnu::ISetIterator* iterator = set->createIterator();
    VARNU_CHECK(iterator, "iterator");
    VARNU_CHECK(iterator->next(), "iterator->next()");
    // Without this close the set is closed while its iterator still stands on an element, which is
    // the second case the flag selects.
    if (closeIterator)
        iterator->close();
    set->close();
}

void createElement(UnitBaseTest& f, const FixtureRow& row)
{
    f.initSparse1D(false, false);
    varnu::ISetData* set = f.m_Session->openSet(row.setName);
    Element* element = &kit::elementOf(set->createElement());
    VARNU_ASSERT_EQUAL(set, element->getSet());
}

void writeRead(UnitBaseTest& f, const FixtureRow& row)
{
    f.initSparse1D(false, false);
    LabelSubSet* t0 = open<LabelSubSet>(f, "T0");
    // Taken before the add and before the gate closes, so this read is not held up and the
    // difference below is due to the new label alone.
    const int before = t0->getCardinality();
    t0->add("new");
    {
        // The delay is declared before the guard because locals are destroyed in reverse order:
        // the guard, which joins the delay on exit, goes first and still finds it alive, also when
        // an assertion throws.
        ThreadDelay delay(&f.m_RunState, 100);
        GateGuard guard(f.m_RunState);
        guard.joinOnExit(delay);
        // The gate must be closed before the delay starts. The other way round, the delay could
        // open it first, and the closing that followed would leave nobody to open it again.
        f.m_RunState.deactivate();
        delay.start();
        // Held at the closed gate until the delay opens it; the session's
        // wait (10 s) outlasts the delay a hundred times.
        if (row.writeReadWait == WaitBy::ReadInOrder)
            t0->ordToElNr(1);
        else
            f.m_Session->updateData(-1);
        delay.join();
        VARNU_CHECK(delay.isDone(), "delay.isDone()");
    }
    VARNU_ASSERT_EQUAL(1, t0->getCardinality() - before);
    t0->close();
}

void addElement(UnitBaseTest& f)
{
    f.initSparse1D(false, false);
    BaseSet* t0 = f.getBaseSet("T0");
    // realCount covers pending inserts of elements the root set already knows; inserts of new
    // labels are counted by temporaryCount, as in addTempElement.
    VARNU_ASSERT_EQUAL_MESSAGE("nothing yet", 0UL, BaseSetTestAccess::realCount(*t0));
    struct Step {
        const char* label;
        unsigned long pending;
    };
    // "six" is in T0 already, "nine" only in S0.
    const Step steps[] = {{"six", 0}, {"nine", 1}, {"nine", 1}};
    // The steps build on each other in one set: "six" leaves the count at 0, the first "nine"
    // raises it to 1, and the second must leave it at 1, or the insert would be pending twice.
    for (const Step& step : steps) {
        t0->add(step.label);
        VARNU_ASSERT_EQUAL_MESSAGE(step.label, step.pending, BaseSetTestAccess::realCount(*t0));
    }
}

void addTempElement(UnitBaseTest& f, const FixtureRow& row)
{
    f.initSparse1D(false, false);
    BaseSet* s0 = open<BaseSet>(f, "S0");
    BaseSet* t0 = open<BaseSet>(f, "T0");
    // Owns the element only in the internal case; the one from createElement stays with the
    // session, so element itself is a plain pointer in both cases.
    std::unique_ptr<Element> internal;
    Element* element = nullptr;
    if (row.tempElementInternal) {
        internal.reset(new Element(s0, true));
        element = internal.get();
    } else {
        element = &kit::elementOf(s0->createElement());
    }
    element->add("hundred");
    // The number is negative as long as the label is only known on the client side, and it is the
    // key under which T0 must file the pending insert below.
    VARNU_CHECK(element->getElementNr() < 0, "element->getElementNr() < 0");
    if (row.tempElementInternal)
        s0->add(element);
    t0->add(element);
    VARNU_ASSERT_EQUAL(1UL, BaseSetTestAccess::temporaryCount(*t0));
    VARNU_CHECK(BaseSetTestAccess::temporary(*t0).count(element->getElementNr()) == 1,
                "temporary(*t0).count(element->getElementNr()) == 1");
    // The internal element lets go of S0 here, before the unique_ptr deletes it at the end of the
    // function.
    if (internal)
        internal->releaseSet();
}

void labelList(UnitBaseTest& f, const FixtureRow& row, bool replace)
{
    f.initDomainSets3D();
    varnu::ISetData* set = f.m_Session->openSet(row.setName);
    VARNU_ASSERT_EQUAL(9, set->getCardinality());
    const char* const labels[] = {"twentyone", "twentytwo", "twentythree", "twentyfour", "twentyfive", "twentysix"};
    if (replace)
        set->setLabels(labels, 6);
    else
        set->appendLabels(labels, 6);
    // The six labels are all new to the set, so appending gives 9 + 6 = 15, while replacing leaves
    // just the 6.
    VARNU_ASSERT_EQUAL(replace ? 6 : 15, set->getCardinality());
    VARNU_CHECK(set->contains("twentythree"), "set->contains(\"twentythree\")");
    // "seven" is one of the original members and not in the list, so it tells whether the old
    // contents survived. One comparison serves both cases: appended, contains is true and replace
    // false; replaced, it is the reverse.
    VARNU_CHECK(set->contains("seven") != replace, replace ? "!set->contains(\"seven\")" : "set->contains(\"seven\")");
}

void labelListBufSize(UnitBaseTest& f, const FixtureRow& row, bool replace)
{
    // Both limits are set before the world is built and the set opened, so no traffic of this test
    // runs under larger ones.
    f.setSessionMaxTransmitSize(6000);
    f.setSessionMaxBufferSize(6000);
    f.initDomainSets3D();
    varnu::ISetData* set = f.m_Session->openSet(row.setName);
    VARNU_ASSERT_EQUAL(9, set->getCardinality());
    {
        // Texts and pointers of their own, gone once the call returned: the
        // library must keep no pointer into the caller's list.
        std::vector<std::string> texts(UnitBaseTest::m_Labels, UnitBaseTest::m_Labels + row.bulkLabels);
        std::vector<const char*> labels;
        // The pointers are taken only once texts is complete, because growing that vector could
        // move the strings. The loop variable must be a reference: c_str() of a copy would dangle
        // after each pass.
        for (const std::string& text : texts)
            labels.push_back(text.c_str());
        if (replace)
            set->setLabels(labels.data(), row.bulkLabels);
        else
            set->appendLabels(labels.data(), row.bulkLabels);
    }
    VARNU_CHECK(set->contains("seven") != replace, replace ? "!set->contains(\"seven\")" : "set->contains(\"seven\")");
    // The last label stands at index bulkLabels - 1, 499 for the root row and 99 for the subset
    // row; finding it shows that the tail of a list split by the limits arrived too.
    VARNU_CHECK(set->contains(UnitBaseTest::m_Labels[row.bulkLabels - 1]), "set->contains(last label)");
}

// --- writes ------------------------------------------------------------------------------

void flushWhileReserving(UnitBaseTest& f, const FixtureRow& row)
{
    f.initSparse1D(false, false);
    varnu::ISetData* t0 = f.m_Session->openSet("T0");
    varnu::ISetData* s0 = f.m_Session->openSet("S0");
    // Null here also selects the other way of adding inside the loop. The element is bound to S0,
    // so a label added through it enters the root set before T0 gets it.
    Element* element = row.addBy == AddBy::Element ? new Element(open<BaseSet>(f, "S0"), false) : nullptr;
    // Counts on across all reservations, so no label is ever added twice and each pass brings new
    // inserts.
    int k = 1;
    for (int reservation : row.reservations) {
        f.m_Session->reserveBuffer(reservation);
        // Until a reservation that found the budget full ran the background
        // flush, which gave the buffers' budget back.
        int lastSeen = reservation;
        // The size is recorded before the adds of a pass and compared afterwards. A pass that
        // starts at, say, 900 bytes and ends at 300 stops the loop, since adding alone can only
        // raise the figure and a drop means buffers were flushed.
        kit::repeatUntil([&] { return f.sessionBufferSize() < lastSeen; },
                         [&] {
                             lastSeen = f.sessionBufferSize();
                             if (element) {
                                 element->add(numbered("element", k).c_str());
                                 t0->add(element);
                             } else {
                                 s0->add(numbered("element", k).c_str());
                                 t0->add(numbered("element", k).c_str());
                             }
                             // Each pass adds two labels: number k through the element or through
                             // S0 and T0, and number k + 1 straight to T0, where the root set does
                             // not have it yet.
                             t0->add(numbered("element", k + 1).c_str());
                             k += 2;
                         },
                         "reservation " + std::to_string(reservation));
        // Waits for whatever the background flush left in the buffers, so the next reservation
        // does not start on top of the previous round's inserts.
        f.m_Session->updateData(-1);
    }
    VARNU_CHECK(t0->contains("element1"), "t0->contains(\"element1\")");
    // k has already moved past the last pass, so the last label is k - 1: after a single pass k is
    // 3 and the last label "element2".
    VARNU_CHECK(t0->contains(numbered("element", k - 1).c_str()), "t0->contains(last label)");
    if (element)
        element->close();
}

void addDeleteInt(UnitBaseTest& f)
{
    f.userIgnoreError();
    f.initSparse1D(false, false);
    varnu::ISetData* t0 = f.m_Session->openSet("T0");
    t0->add(5);
    kit::expectMessages(collected(f), kit::failure(1, "T0: Set is not a subset of Integers.", varnu::InvalidUse),
                        "add(5)");
    t0->remove(5);
    // Two is the total, so remove(5) must add exactly one message to the one from add(5).
    kit::expectMessages(collected(f), kit::failure(2), "remove(5)");
}

void ignoreNotExisting(UnitBaseTest& f)
{
    f.userIgnoreError();
    f.initSparse1D(false, false);
    f.m_Session->openSet("T0")->remove("hundred");
    const char* text = "T0: The label 'hundred' does not exist in the root set.";
    kit::expectMessages(collected(f), kit::failure(1, text, varnu::RuntimeError));
}

void throwEmpty(UnitBaseTest& f)
{
    // The first flag makes T0 read-only and the second S0. Both are false here, so T0 itself is
    // writable and its refusal below can only come from the read-only child U0.
    f.initSparse1D(false, false);
    f.initThreadedSet("U0", "T0", true);
    LabelSubSet* t0 = open<LabelSubSet>(f, "T0");
    LabelSubSet* u0 = open<LabelSubSet>(f, "U0");
    kit::expectThrow<varnu::InvalidUseException>([u0] { u0->empty(); }, "expected a throw because set is not writable");
    kit::expectThrow<varnu::InvalidUseException>([t0] { t0->empty(); },
                                                 "expected a throw because childset is not writable");
    u0->close();
    t0->close();
}

void throwEmpty2(UnitBaseTest& f)
{
    f.initSparse1D(false, true);
    f.initThreadedSet("U0", "T0", false);
    varnu::ISetData* s0 = f.m_Session->openSet("S0");
    varnu::ISetData* t0 = f.m_Session->openSet("T0");
    varnu::ISetData* u0 = f.m_Session->openSet("U0");
    kit::expectThrow<varnu::InvalidUseException>([s0] { s0->empty(); }, "expected a throw because set is not writable");
    // The parent is emptied first, which must be allowed because U0 is writable this time;
    // emptying U0 after that must still work without a throw.
    t0->empty();
    u0->empty();
    VARNU_ASSERT_EQUAL(0, t0->getCardinality());
    VARNU_ASSERT_EQUAL(0, u0->getCardinality());
}

void throwDelete(UnitBaseTest& f, const FixtureRow& row)
{
    f.initSparse1D(false, true);
    f.initThreadedSet("U0", "T0", true);
    LabelRootSet* s0 = open<LabelRootSet>(f, "S0");
    LabelSubSet* t0 = open<LabelSubSet>(f, "T0");
    LabelSubSet* u0 = open<LabelSubSet>(f, "U0");
    // Loads U0 and its parent before any write, so that the removes run on sets whose contents are
    // known on the client.
    load(row, u0, t0);
    // U0, read-only, holds 12.
    t0->remove("three");
    // Must not throw although the read-only U0 holds this member: a single remove from the parent
    // is accepted where emptying the whole parent, as in throwEmpty, is refused.
    t0->remove("twelve");
    kit::expectThrow<varnu::InvalidUseException>([u0] { u0->remove("three"); },
                                                 "expected a throw because set is not writable");
    kit::expectThrow<varnu::InvalidUseException>([s0] { s0->remove("three"); },
                                                 "expected a throw because set is not writable");
}

void throwAdd(UnitBaseTest& f, const FixtureRow& row)
{
    // T0 is made read-only and U0 below it writable, so a refused add is due to the parent and not
    // to the set it is called on.
    f.initSparse1D(true, false);
    f.initThreadedSet("U0", "T0", false);
    LabelSubSet* t0 = open<LabelSubSet>(f, "T0");
    LabelSubSet* u0 = open<LabelSubSet>(f, "U0");
    load(row, u0, t0);
    // A new label, and a label of S0 that T0 lacks, would enter the
    // read-only T0; 3 is in T0 already.
    kit::expectThrow<varnu::InvalidUseException>([u0] { u0->add("xxx"); },
                                                 "expected a throw because parentset is not writable");
    kit::expectThrow<varnu::InvalidUseException>([u0] { u0->add("two"); },
                                                 "expected a throw because parentset is not writable");
    u0->add("three");
}

// The steps capture the caller's two pointer variables by reference, so these must outlive the
// returned list and may be filled in after it was built. The label is a parameter by value and is
// captured as a copy, since it is gone once the function returns.
std::vector<kit::Step> readOnlyReads(varnu::ISetData*& set, varnu::IElement*& element, const char* label)
{
    // The order is part of the contract: createElement fills the pointer that later steps
    // dereference, setLabel gives it a member before contains, and close has to stay last.
    return {
        {"createElement", [&] { element = set->createElement(); }},
        {"setLabel", [&, label] { element->setLabel(label); }},
        {"contains", [&] { set->contains(element); }},
        {"getCardinality", [&] { set->getCardinality(); }},
        {"getDimension", [&] { set->getDimension(); }},
        {"createIterator", [&] { set->createIterator(); }},
        {"getName", [&] { set->getName(); }},
        {"getType", [&] { set->getType(); }},
        {"getValueType", [&] { set->getValueType(); }},
        {"elementCompatible", [&] { set->elementCompatible(element); }},
        {"close", [&] { set->close(); }},
    };
}

// --- error policies ------------------------------------------------------------------------

varnu::ISetData* prepareFailingFlushOnT0(UnitBaseTest& f)
{
    f.userCloseSessionOnError();
    f.initSparse1D(false, false);
    varnu::ISetData* t0 = f.m_Session->openSet("T0");
    f.m_Session->openSet("S0")->remove("three");
    f.faec_insertSetErrorSet();
    return t0;
}

void closeFlushAllErrorCheckInSetForWrite(UnitBaseTest& f)
{
    // Stays null until the set-up lambda has run inside failingFlush; the write lambda sees the
    // opened set because both capture this variable by reference.
    varnu::ISetData* t0 = nullptr;
    kit::failingFlush<kit::Close>(
        f, [&] { t0 = prepareFailingFlushOnT0(f); }, [&] { t0->add("nine"); }, "add");
}

void closeFlushAllErrorIterator(UnitBaseTest& f)
{
    varnu::ISetData* t0 = nullptr;
    // This form of failingFlush also compares the result, so the call must give a null iterator
    // besides its message.
    kit::failingFlush<kit::Close>(
        f, [&] { t0 = prepareFailingFlushOnT0(f); }, [&] { return t0->createIterator(); },
        static_cast<varnu::ISetIterator*>(nullptr), "!it");
}

void closeFlushAllErrorAdd(UnitBaseTest& f, const char* setName, const char* label)
{
    varnu::ISetData* set = nullptr;
    kit::failingFlush<kit::Close>(
        f,
        [&] {
            flushAllErrorLabelForClose(f);
            set = f.m_Session->openSet(setName);
        },
        [&] { set->add(label); }, label);
}

void prepareRootInternalException(UnitBaseTest& f)
{
    f.userIgnoreError();
    f.initSparse1D(false, false);
    f.faec_insertSetErrorSet();
}

void internalException(UnitBaseTest& f, const InternalExceptionRow& row)
{
    row.prepare(f);
    varnu::ISetData* target = f.m_Session->openSet(row.target);
    VARNU_CHECK_MESSAGE(row.what, target, "target");
    varnu::ISetIterator* iterator = nullptr;
    varnu::IElement* element = nullptr;
    // Only the element-based loops come in here. For AddLabel the iterator and element stay null,
    // which is harmless because that branch of the loop returns before it touches them.
    if (row.iterateOver) {
        iterator = f.m_Session->openSet(row.iterateOver)->createIterator();
        VARNU_CHECK_MESSAGE(row.what, iterator, "iterator");
        element = iterator->createElement();
        // The test holds all but 92 of the 8192 budget bytes itself.
        f.m_Session->reserveBuffer(8100);
    }
    // Grows by "_a" on each pass, giving "lab_a", then "lab_a_a", so every add is a new and longer
    // label and takes more of the budget than the last.
    std::string text = "lab";
    kit::expectNoInternalException([&] {
        kit::repeatUntilMessage(
            collected(f),
            [&] {
                if (row.write == LoopWrite::AddLabel) {
                    text += "_a";
                    target->add(text.c_str());
                    return;
                }
                // Running out of elements would end the loop without the buffer ever being full,
                // so that case fails the test with a text of its own.
                const bool isNext = iterator->next();
                VARNU_CHECK_MESSAGE("this test fails for the wrong reasons, make sure we run out of buffer mem", isNext,
                                    "isnext");
                // Refills the one element made before the loop, so the passes do not create
                // further elements that would take memory of their own.
                iterator->getElement(element);
                switch (row.write) {
                case LoopWrite::AddElement:
                    target->add(element);
                    break;
                case LoopWrite::RemoveLabel:
                    target->remove(element->getLabel());
                    break;
                case LoopWrite::RemoveElement:
                    target->remove(element);
                    break;
                // Not reached, since AddLabel returned above; it is listed so that the switch
                // names every value of the enum.
                case LoopWrite::AddLabel:
                    break;
                }
            },
            row.what);
    });
    if (row.clearAfter)
        f.m_Session->clearBuffers();
}

void elementSpaceContains(UnitBaseTest& f)
{
    elementSpaceErrorForInternalException(f);
    varnu::ISetData* s0 = f.m_Session->openSet("S0");
    Element* element = &kit::elementOf(s0->createElement());
    element->setElementNr(2);
    // A failed label request must turn into the answer false plus one message under the collecting
    // policy, not into an exception.
    VARNU_CHECK(!s0->contains(element), "!ret");
    kit::expectMessages(collected(f), kit::failure(1));
}

// --- request numbers, re-reads, content errors --------------------------------------------

void requestNr(UnitBaseTest& f, const FixtureRow& row)
{
    f.userIgnoreError();
    f.initSparse1D(false, false);
    // Far longer than the test: only the gate the test opens ends it early.
    ThreadDelay delay(&f.m_RunState, 600000);
    GateGuard guard(f.m_RunState);
    // As in writeRead, the guard is declared after the delay so that it is destroyed first. It is
    // told to join the delay for both rows, though only one of them starts it.
    guard.joinOnExit(delay);
    varnu::ISetData* t0 = f.m_Session->openSet("T0");
    // The label table is loaded now, under the full time-out: from here on
    // only the content request of T0 waits.
    kit::elementOf(f.m_Session->openSet("S0")->createElement()).setLabel("three");
    VARNU_ASSERT_EQUAL_MESSAGE("no failure before the time-out", 0UL, collected(f).size());
    f.setSessionTimeOut(1);
    f.m_RunState.deactivate();
    if (row.requestNrDelay)
        delay.start();
    // T0's contents are held at the closed gate: the 1 ms wait expires first,
    // whatever the load.
    t0->add("nine");
    const char* timeout = "T0: Timeout while waiting for set data.";
    kit::expectMessages(collected(f), kit::failure(1, timeout, varnu::CommunicationError), "add");

    // The host's T0 changes meanwhile (as many elements, none of the old),
    // and the gate opens only when T0 asks for its contents again: the held
    // answer then arrives whole while that newer request is outstanding and
    // nothing of its own answer has come, where only its request number
    // tells it from the answer the set waits for. Taken in, it would fill
    // the newer request's count: the newer answer would then be refused and
    // asked for again, or not complete at all.
    const std::vector<ElNr> renewed = {1, 2, 5, 9, 11, 13, 14, 15, 16, 18};
    // The cast is to a reference, so a mock of another type ends the test with std::bad_cast
    // instead of a null access.
    MockData<1>& mock = dynamic_cast<MockData<1>&>(*f.m_T0);
    mock.coordinates.clear();
    for (ElNr n : renewed)
        mock.coordinates.push_back(Coordinate<1>{{n}});
    mock.releaseHeldOnNextRequest = true;
    // The time-out goes back up to a minute before T0 is read again; with 1 ms the newer request
    // could expire as well and add a second message.
    f.setSessionTimeOut(60000);
    // Read before the next access to T0, so that asked + 1 afterwards proves a single new request;
    // a refused answer that had to be asked for again would give asked + 2.
    const int asked = mock.setDataRequests;
    // The members themselves are compared, as old and new contents both have ten elements and
    // share none: a count would not tell them apart, while one stale number shows in the text.
    VARNU_ASSERT_EQUAL_MESSAGE("T0 as the host holds it now", kit::numbersText(renewed),
                               kit::numbersText(elementsOf(t0)));
    kit::expectMessages(collected(f), kit::failure(1), "the late answer");
    VARNU_ASSERT_EQUAL_MESSAGE("T0 asked for its contents once more", asked + 1, mock.setDataRequests);

    t0->empty();
    kit::expectMessages(collected(f), kit::failure(1), "empty");
    f.setSessionTimeOut(1000);
    varnu::ISetIterator* iterator = t0->createIterator();
    VARNU_CHECK(iterator, "iterator");
    // An iterator on the emptied set must find nothing, and the total of one message checked next
    // shows that it ended this way without a time-out.
    VARNU_CHECK(!iterator->next(), "!ret");
    kit::expectMessages(collected(f), kit::failure(1), "iterator");
}

void reboundError(UnitBaseTest& f)
{
    f.userIgnoreError();
    MockElementSpace* space = addCountingSpace(f, 10, true, 4, 25);
    f.initRootSets1D(false);
    addSparseT0(f);
    varnu::ISetData* t0 = f.m_Session->openSet("T0");
    t0->remove("eight");
    // Injected only after T0 was opened and the remove was buffered, so the first reading of the
    // element space succeeds and the error is left for the repeated one.
    kit::injectDefaultError(*space);
    // Marks S0 as having new labels, which makes the next add re-read the element space; the
    // message then names S0 although the call was on T0.
    f.m_MockSession->newLabelNames.push_back("S0");
    t0->add("eleven");
    kit::expectMessages(collected(f), kit::failure(1, "S0: muhahahahahaha"));
}

void reboundNew(UnitBaseTest& f, const FixtureRow& row)
{
    addCountingSpace(f, 20, true, 8, 0);
    f.initRootSets1D(false);
    addSparseT0(f);
    LabelSubSet* t0 = open<LabelSubSet>(f, "T0");
    // The remove is still pending when the label comes back, with the changed element space in
    // between; the add must cope with both.
    t0->remove("eight");
    f.m_MockSession->newLabelNames.push_back("S0");
    t0->add("eight");
    // Checked for the root row only: the re-added "eight" then counts as one insert of a new
    // element.
    if (row.reboundNewCountsInsert)
        VARNU_ASSERT_EQUAL(1UL, BaseSetTestAccess::temporaryCount(*t0));
}

void errorWhileGettingElements(UnitBaseTest& f, const FixtureRow& row)
{
    f.initSparse1D(false, false);
    varnu::ISetData* t0 = f.m_Session->openSet("T0");
    // Ten is the number of members in the sparse T0. This runs before the collecting policy and
    // the error are installed, so a failure in the set-up is not mistaken for the expected one.
    VARNU_ASSERT_EQUAL(10, t0->getCardinality());
    f.userIgnoreError();
    MockBaseData* mock = f.m_MockSession->getMockData("T0");
    kit::injectDefaultError(*mock);
    t0->add("eleven");
    kit::expectMessages(collected(f), kit::failure(1, "T0: muhahahahahaha", 666), "add");
    kit::clearError(*mock);
    // The same label as in the failed call, so the retry shows that the failure left nothing
    // behind that blocks it. The message total stays at 1.
    t0->add("eleven");
    f.m_Session->updateData(-1);
    kit::expectMessages(collected(f), kit::failure(1), "recovered add");
    kit::injectDefaultError(*mock);
    // The result is dropped because only the second message matters here; the iterator used
    // further down is made after the error is cleared.
    t0->createIterator();
    kit::expectMessages(collected(f), kit::failure(2), "createIterator");
    kit::clearError(*mock);
    varnu::ISetIterator* iterator = t0->createIterator();
    VARNU_CHECK(iterator, "iterator");
    VARNU_CHECK(t0->contains("eleven"), "t0->contains(\"eleven\")");
    kit::expectMessages(collected(f), kit::failure(2), "recovered createIterator");
    if (row.closeLastIterator)
        iterator->close();
}

void errorWhileGettingElementsViaElement(UnitBaseTest& f, const FixtureRow& row)
{
    f.initSparse3D();
    f.userIgnoreError();
    // These elements are not deleted here; they are left to the session like other objects a
    // scenario does not close.
    Element* t0 = new Element(f.getBaseSet("T0"), false);
    Element* t1 = new Element(f.getBaseSet("T1"), false);
    Element* t2 = new Element(f.getBaseSet("T2"), false);
    addLabelSubSet(f, "SubT", "T0", {6, 8, 10, 12});
    // 11 is in S0, neither in T0 nor in SubT: inserts into both are pending.
    f.m_Session->openSet("SubT")->add("eleven");
    f.m_MockSession->setChanged("T0");
    const bool byLabel = row.viaElementAssign == AssignBy::Label;
    if (byLabel)
        t0->setLabel("eight");
    else
        t0->setElementNr(8);
    // Setting the element by label or by number must not report anything yet; the error appears
    // only below, where the ordinal needs T0's contents.
    kit::expectMessages(collected(f), kit::failure(0), "T0 element set");

    kit::injectDefaultError(*f.m_MockSession->getMockData("T0"));
    t0->getOrdinal();
    kit::expectMessages(collected(f), kit::failure(1, "T0: muhahahahahaha"), "getOrdinal");
    // Each step breaks a different set and leaves the earlier ones broken, so the totals 1, 2 and
    // 3 stand for one message each from T0, T1 and T2.
    kit::injectDefaultError(*f.m_MockSession->getMockData("T1"));
    t1->setOrdinal(5);
    kit::expectMessages(collected(f), kit::failure(2), "setOrdinal");
    kit::injectDefaultError(*f.m_MockSession->getMockData("T2"));
    t2->setLabel("aotta");
    kit::expectMessages(collected(f), kit::failure(3), "setLabel");

    // Only T2 recovers. T0 and T1 keep their errors, and the remaining steps must not touch them,
    // or the total of 3 at the end would be exceeded.
    kit::clearError(*f.m_MockSession->getMockData("T2"));
    // Starts at a value that is not the expected 2, so a getOrdinal that takes the variable but
    // leaves it unwritten is noticed. Each row uses both forms of getOrdinal, one before and one
    // after the change of element.
    int ordinal = -2;
    if (byLabel) {
        t2->setLabel("aotta");
        t2->getOrdinal(ordinal);
    } else {
        t2->setElementNr(8);
        ordinal = t2->getOrdinal();
    }
    // 8 is the second element of T2 = {5, 8, 9, ...}.
    VARNU_ASSERT_EQUAL(2, ordinal);
    // 15 is not in T2.
    if (byLabel) {
        t2->nocheck_setLabel("femton");
        ordinal = t2->getOrdinal();
    } else {
        t2->setElementNr(15);
        t2->getOrdinal(ordinal);
    }
    // The constant is converted to int so that both sides of the comparison have the same type.
    VARNU_ASSERT_EQUAL(int(varnu::OrdinalUndefined), ordinal);
    kit::expectMessages(collected(f), kit::failure(3), "recovered");
}

void internalSetNotCommunicated(UnitBaseTest& f)
{
    f.initSparse1D(false, false);
    f.userIgnoreError();
    varnu::ISetData* t0 = f.m_Session->openSet("T0");
    // A label that S0 lacks as well, so the insert also concerns the root set, which the test
    // itself never opens.
    t0->add("twentyone");
    f.m_MockSession->setChanged("S0");
    std::vector<varnu::IData*> changed;
    f.m_Session->updateData(changed, -1);
    // Exactly one entry is expected although S0 was marked as changed, so the list must not carry
    // the root set beside T0.
    VARNU_ASSERT_EQUAL(1UL, changed.size());
    VARNU_ASSERT_EQUAL(t0, changed[0]);
    kit::expectMessages(collected(f), kit::failure(0));
}

} // namespace labelsets
} // namespace duzo4rar
