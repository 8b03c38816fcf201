#ifndef DUZO4RAR_LABELSETSCENARIOS_H
#define DUZO4RAR_LABELSETSCENARIOS_H

// The scenarios that the label root set fixture (LabelRootSetTest) and the
// label subset fixture (LabelSetTest) share: free functions over the running
// fixture, each one test body, called from a one-line test method with the
// fixture's row (FixtureRow) or a row of its own. What differs between the
// two fixtures is data in those rows, never a branch on the fixture.
//
// Every scenario builds its own world with the base fixture's builders,
// drives the client through varnu::ISession and varnu::ISetData, and fails
// the running test through CppUnit's assertions. Objects a scenario does not
// close are the session's to delete at tearDown. Test thread only; gates a
// scenario closes are reopened and delay threads joined on every exit
// (GateGuard).

#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "sets/LabelSubSet.h"
#include "testhost/MockData.h"
#include "testhost/MockSession.h"
#include "testhost/UnitBaseTest.h"

#include "Varnu.h"

#include <vector>

namespace duzo4rar {
namespace labelsets {

// How a scenario adds a label to "T0": by its text, or through an element of
// "S0" that added the label first.
enum class AddBy { Label, Element };
// How testWriteRead waits for its flush: by reading "T0" in order
// (ordToElNr), or with ISession::updateData.
enum class WaitBy { ReadInOrder, UpdateData };
// How a scenario loads a subset's contents before it writes: by an ordinal,
// or by membership tests with an element of number 5.
enum class LoadBy { Ordinal, Contains };
// How an element gets its number: by label (setLabel, nocheck_setLabel) or
// by number (setElementNr).
enum class AssignBy { Label, Number };

// What differs between the two label fixtures.
struct FixtureRow {
    // The set the fixture is about: "S0" (root set) or "T0" (subset).
    const char* setName;
    // The labels of the bulk writes under small buffer limits.
    int bulkLabels;
    // The budget bytes testFlushWhileReserving holds itself, in turn.
    int reservations[3];
    AddBy addBy;
    WaitBy writeReadWait;
    LoadBy loadBy;
    // testRequestNr: a delay thread (with a span far longer than the test)
    // stands by to open the gate, which T0's next content request opens.
    bool requestNrDelay;
    // testErrorWhileGettingElements closes the iterator it makes last.
    bool closeLastIterator;
    AssignBy viaElementAssign;
    // testReboundNew asserts the one pending insert of a new element.
    bool reboundNewCountsInsert;
    // testAddTempElement uses an internal element (not registered with the
    // session) and adds it to "S0" as well.
    bool tempElementInternal;
};

extern const FixtureRow RootSetRow;
extern const FixtureRow SubSetRow;

// --- set-ups ------------------------------------------------------------------

// A label subset mock (type 10) of parent holding numbers, writable,
// registered with the fixture gate.
MockBaseData* addLabelSubSet(UnitBaseTest& f, const char* name, const char* parent, const std::vector<ElNr>& numbers);

// The session-closing policy; initSparse1D(false, false); "S0" opened and
// "two" removed from it; faec_insertSetErrorSet: the next flush that sends
// set inserts fails on "subG".
void flushAllErrorLabelForClose(UnitBaseTest& f);
// The element-space mock "S0" of the counting labels "zero" to "nine" (chunk
// 4, delay 25 ms) with the default error; root set "S0" and subset "T0" =
// {0, 5, 7, 9, 10, 12, 13, 14, 18, 20}, gated; then the collecting policy.
void elementSpaceErrorForInternalException(UnitBaseTest& f);
// initSparse1D(false, false); "S0" and "T0" opened; T0's contents loaded
// through an iterator (closed again); the collecting policy;
// faec_insertSetErrorSet.
void flushAllErrorLabelForInternalException(UnitBaseTest& f);

// --- construction and contents -------------------------------------------------

// initSparse1D: the set of row.setName opens as a SetClass of data type 1;
// castExpression names the cast in a failure.
template <class SetClass>
void construction(UnitBaseTest& f, const FixtureRow& row, const char* castExpression)
{
    f.initSparse1D(false, false);
    varnu::ISetData* opened = f.m_Session->openSet(row.setName);
    SetClass* set = dynamic_cast<SetClass*>(opened);
    VARNU_CHECK(set, castExpression);
    VARNU_ASSERT_EQUAL(varnu::DataType(1), set->getType());
    set->close();
}

// The root set of the first 20 English labels makes an iterator whose first
// next() finds an element; closeIterator: the iterator is closed again.
void getIterator(UnitBaseTest& f, bool closeIterator);
// An element made by the set belongs to it.
void createElement(UnitBaseTest& f, const FixtureRow& row);
// A new label buffered in "T0" counts once the flush that wait starts (held
// at the closed gate for 100 ms) was answered.
void writeRead(UnitBaseTest& f, const FixtureRow& row);
// Adding a label "T0" holds creates no pending insert; adding a new member
// twice creates one.
void addElement(UnitBaseTest& f);
// A new label added through an element of "S0" goes into "T0": the element
// holds a temporary (negative) number and "T0" one pending insert of a new
// element.
void addTempElement(UnitBaseTest& f, const FixtureRow& row);
// appendLabels of six new labels on the row's set of 9 elements (replace:
// setLabels): 15 (6) elements, "twentythree" in, "seven" in (out).
void labelList(UnitBaseTest& f, const FixtureRow& row, bool replace);
// The row's bulk list under MaxTransmitSize and MaxBufferSize 6000, passed in
// a copy freed right after the call; "seven" stays (appended) or goes
// (replaced).
void labelListBufSize(UnitBaseTest& f, const FixtureRow& row, bool replace);

// --- writes ----------------------------------------------------------------------

// Labels buffered while the row's reservations hold budget go out through
// background flushes; after the last waiting flush "T0" holds the first and
// the last label added. Fails after kit::MaxPasses adds that never freed
// budget.
void flushWhileReserving(UnitBaseTest& f, const FixtureRow& row);
// add(int) and remove(int) on a label subset: one message each.
void addDeleteInt(UnitBaseTest& f);
// Removing a label the root set lacks: one message, code 5.
void ignoreNotExisting(UnitBaseTest& f);
// Emptying a read-only subset, or its parent, is refused.
void throwEmpty(UnitBaseTest& f);
// Emptying a read-only root set is refused; its writable subsets empty.
void throwEmpty2(UnitBaseTest& f);
// Removing from read-only sets is refused; a writable parent of a read-only
// child removes what the child holds.
void throwDelete(UnitBaseTest& f, const FixtureRow& row);
// An add that would have to enter a read-only parent is refused.
void throwAdd(UnitBaseTest& f, const FixtureRow& row);
// The reads every set allows on read-only data, on set with element (which
// the first read makes and sets to label, a member of set): none may produce
// a message. The last closes set.
std::vector<kit::Step> readOnlyReads(varnu::ISetData*& set, varnu::IElement*& element, const char* label);

// --- error policies ----------------------------------------------------------------

// A failing flush before set operations, under the session-closing policy:
// the policy, the sparse world, "T0" and "S0" opened, "three" removed from
// "S0", the failing insert of "subG". Returns "T0".
varnu::ISetData* prepareFailingFlushOnT0(UnitBaseTest& f);
// On that world: T0 add("nine") reports the failed flush once.
void closeFlushAllErrorCheckInSetForWrite(UnitBaseTest& f);
// On that world: T0 createIterator() reports it once and answers null.
void closeFlushAllErrorIterator(UnitBaseTest& f);
// flushAllErrorLabelForClose, then the set of setName opened and label
// added to it: one message.
void closeFlushAllErrorAdd(UnitBaseTest& f, const char* setName, const char* label);

// The budget-filling loops: each pass writes once more until the collecting
// call-back holds a message (at most kit::MaxPasses passes); no internal
// exception may escape.
enum class LoopWrite { AddLabel, AddElement, RemoveLabel, RemoveElement };
struct InternalExceptionRow {
    const char* what;
    // Prepares the world and the collecting policy.
    void (*prepare)(UnitBaseTest& f);
    // The set written.
    const char* target;
    // The set whose iterator supplies the elements (AddElement,
    // RemoveLabel, RemoveElement); null for AddLabel.
    const char* iterateOver;
    LoopWrite write;
    // ISession::clearBuffers after the loop.
    bool clearAfter;
};
void internalException(UnitBaseTest& f, const InternalExceptionRow& row);
// The world of the root fixture's loops: the collecting policy,
// initSparse1D(false, false), faec_insertSetErrorSet.
void prepareRootInternalException(UnitBaseTest& f);

// A membership test on "S0" whose element space refuses its labels: false
// and one message.
void elementSpaceContains(UnitBaseTest& f);

// Opening "T0" when the initialisation of failing ("T0" or "S0") fails, under
// Policy installed before the world: one failure, "<failing>:
// muhahahahahaha".
template <class Policy>
void initError(UnitBaseTest& f, const char* failing)
{
    const std::string text = std::string(failing) + ": muhahahahahaha";
    kit::runUnderPolicy<Policy>(
        f, kit::InstallAt::BeforeWorld,
        [&f, failing] {
            f.initSparse1D(false, false);
            kit::injectDefaultError(*f.m_MockSession->getMockData(failing));
        },
        [&f] { f.m_Session->openSet("T0"); }, kit::failure(1, text.c_str(), 666));
}

// Opening the root set "S0" whose element space the host does not know,
// under Policy installed before the mock is made: one failure (under
// MayThrow, whatever the open does short of another exception).
template <class Policy>
void rootWithoutElementSpace(UnitBaseTest& f)
{
    kit::runUnderPolicy<Policy>(
        f, kit::InstallAt::BeforeWorld,
        [&f] { f.m_MockSession->addData(createMockRootSet(f.m_MockSession.get(), "S0", false), &f.m_RunState); },
        [&f] { f.m_Session->openSet("S0"); }, kit::failure(1));
}

// --- request numbers, re-reads, content errors ---------------------------------

// A content request of "T0" that timed out is reported once (code 7) and its
// late answer ignored, also when it arrives while a newer request of "T0"
// is outstanding: "T0" holds what the host answered the newer request, asked
// for once, and stays empty once emptied.
void requestNr(UnitBaseTest& f, const FixtureRow& row);
// The re-read of the changed element space "S0" fails: one message, "S0:
// muhahahahahaha".
void reboundError(UnitBaseTest& f);
// The label whose removal is pending is added back across the re-read of the
// changed element space.
void reboundNew(UnitBaseTest& f, const FixtureRow& row);
// A failing content request fails only the operation that needed it; once
// the host answers again the set works.
void errorWhileGettingElements(UnitBaseTest& f, const FixtureRow& row);
// The same through element operations (ordinal, set by ordinal, set by
// label); after recovery the ordinal is right.
void errorWhileGettingElementsViaElement(UnitBaseTest& f, const FixtureRow& row);
// The change report names "T0", which the application opened, and not its
// root set "S0", which the library opened.
void internalSetNotCommunicated(UnitBaseTest& f);

} // namespace labelsets
} // namespace duzo4rar

#endif
