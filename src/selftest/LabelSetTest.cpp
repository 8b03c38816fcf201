/*
 * Exercises label subsets through the session interface, mostly by handing a row of settings to a
 * scenario function in labelsets, otherwise by building a small world and asserting on it. A test
 * with its own body first creates the mock sets, then opens them by name through m_Session, and
 * then reads, writes or flushes. Sets are layered, S0 above T0 above a further subset, so several
 * checks follow one write or one emptying across the layers. Outcomes are read from return values,
 * cardinalities, the mock's flush count or the messages collected in m_MockCB.
 */
#include "selftest/LabelSetTest.h"

#include "selftest/FixtureKit.h"
#include "selftest/LabelSetScenarios.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/LabelSubSet.h"
#include "testhost/MockBaseData.h"
#include "testhost/MockSession.h"

#include "Common/SmartPtr.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.LabelSetTest"));

using labelsets::SubSetRow;

// The budget-filling loops of this fixture: writes to the subset "T0".
const labelsets::InternalExceptionRow AddLabel = {"addLabel",
                                                  labelsets::flushAllErrorLabelForInternalException,
                                                  "T0",
                                                  nullptr,
                                                  labelsets::LoopWrite::AddLabel,
                                                  true};
// Differs from AddLabel in the write kind and in its fourth entry, "S0" where AddLabel has a null
// pointer. Both add rows end in true.
const labelsets::InternalExceptionRow AddElement = {"addElement",
                                                    labelsets::flushAllErrorLabelForInternalException,
                                                    "T0",
                                                    "S0",
                                                    labelsets::LoopWrite::AddElement,
                                                    true};
// Both delete rows name "T0" twice and end in false. Apart from the name at the front they differ
// from each other in the LoopWrite value alone, so a change to one usually belongs in the other
// too.
const labelsets::InternalExceptionRow DeleteLabel = {"deleteLabel",
                                                     labelsets::flushAllErrorLabelForInternalException,
                                                     "T0",
                                                     "T0",
                                                     labelsets::LoopWrite::RemoveLabel,
                                                     false};
const labelsets::InternalExceptionRow DeleteElement = {"deleteElement",
                                                       labelsets::flushAllErrorLabelForInternalException,
                                                       "T0",
                                                       "T0",
                                                       labelsets::LoopWrite::RemoveElement,
                                                       false};

} // namespace

// --- set-ups -----------------------------------------------------------------------

void LabelSetTest::setUpFlushAllErrorLabelforClose()
{
    LOG4CXX_TRACE(logger, "setUpFlushAllErrorLabelforClose");
    // The fixture passes itself, so the shared set-up builds its world in this test's session.
    // testCloseFlushAllError_findLabel runs this as the first step of its failing flush.
    labelsets::flushAllErrorLabelForClose(*this);
}

void LabelSetTest::setUpFlushAllErrorLabelforInternalException()
{
    LOG4CXX_TRACE(logger, "setUpFlushAllErrorLabelforInternalException");
    // The four rows above name this same function, so a change in it also reaches the
    // testInternalException tests that take one of those rows.
    labelsets::flushAllErrorLabelForInternalException(*this);
}

void LabelSetTest::setUpElementSpaceErrorforInternalException()
{
    labelsets::elementSpaceErrorForInternalException(*this);
}

// --- construction and contents ---------------------------------------------------

void LabelSetTest::testConstruction()
{
    // The concrete class goes in as a template argument because a type cannot travel in a row
    // value the way the other settings do.
    labelsets::construction<LabelSubSet>(*this, SubSetRow, "set");
}

void LabelSetTest::testGetIterator()
{
    LOG4CXX_TRACE(logger, "testGetIterator");
    labelsets::getIterator(*this, true);
}

void LabelSetTest::testFind()
{
    // Membership is asked in two ways over the same contents, by element number and by label, and
    // then in a way a label set must refuse.
    initSparse1D(false, false);
    varnu::ISetData* t0 = m_Session->openSet("T0");
    // The cast reaches setElementNr of the library's own Element, which places the element by
    // number instead of by label.
    Element* element = dynamic_cast<Element*>(t0->createElement());
    VARNU_CHECK(element, "element");
    struct Case {
        ElNr number;
        bool found;
    };
    // T0 = {3, 4, 6, 7, 8, 10, 12, 17, 19, 20}; no label has 25.
    const Case cases[] = {{3, true}, {9, false}, {6, true}, {25, false}};
    for (const Case& c : cases) {
        // One element is moved from case to case. The expected answers alternate (3 true, 9 false,
        // 6 true, 25 false), so an answer left over from the previous number would fail the next
        // check.
        element->setElementNr(c.number);
        VARNU_CHECK_MESSAGE(std::to_string(c.number), t0->contains(element) == c.found,
                            c.found ? "ret" : "!ret");
    }
    element->close();
    // "one" is absent from the contents listed above and "three" is present. A text that is no
    // label at all, "xyz", must give a plain false and not an exception.
    VARNU_CHECK(!t0->contains("one"), "!ret");
    VARNU_CHECK(t0->contains("three"), "ret");
    VARNU_CHECK(!t0->contains("xyz"), "!ret");
    // An integer is the wrong kind of key for labels, so this must throw even though element
    // number 3 is a member.
    kit::expectThrow<varnu::InvalidUseException>([t0] { t0->contains(3); }, "expected a throw...");
}

void LabelSetTest::testCreateElement()
{
    labelsets::createElement(*this, SubSetRow);
}

void LabelSetTest::testEmpty()
{
    LOG4CXX_TRACE(logger, "testEmpty");
    initSparse1D(false, false);
    // U0 hangs below T0, which hangs below S0. Three layers are needed to see an add travel
    // upwards and an emptying stay where it was called.
    initThreadedSet("U0", "T0", false);
    varnu::ISetData* t0 = m_Session->openSet("T0");
    varnu::ISetData* u0 = m_Session->openSet("U0");
    // The element comes from U0 but is also asked of T0 below. It stays on number 9 throughout, so
    // each changed answer comes from the sets and not from the element.
    Element* element = dynamic_cast<Element*>(u0->createElement());
    VARNU_CHECK(element, "element");
    element->setElementNr(9);
    VARNU_CHECK(!t0->contains(element), "!ret");
    VARNU_CHECK(!u0->contains(element), "!ret");
    // 9 is in S0, in neither T0 nor U0.
    u0->add("nine");
    // The add was made on U0 alone, yet T0 must now hold 9 as well: a subset cannot contain what
    // its superset lacks.
    VARNU_CHECK(t0->contains(element), "inSuperSet");
    VARNU_CHECK(u0->contains(element), "contains");
    u0->empty();
    VARNU_CHECK(t0->contains(element), "inSuperSet");
    // Emptying removes the members of U0 and leaves the superset as it was, so 9 is gone here but
    // still found in T0.
    VARNU_CHECK(!u0->contains(element), "!contains");
    u0->close();
    t0->close();
}

void LabelSetTest::testAddElement()
{
    labelsets::addElement(*this);
}

void LabelSetTest::testAddTempElement()
{
    labelsets::addTempElement(*this, SubSetRow);
}

void LabelSetTest::testChildInSub()
{
    initSparse1D(false, false);
    // SubT starts with four members, all of them already in T0. The totals at the end of the test
    // build on this.
    labelsets::addLabelSubSet(*this, "SubT", "T0", {6, 8, 10, 12});
    varnu::ISetData* subT = m_Session->openSet("SubT");
    BaseSet* t0 = getBaseSet("T0");
    // Bound to T0, not to SubT. It is created with new but given back through close(), not delete.
    Element* element = new Element(t0, false);
    // "seven" is in T0; "nine" and "eleven" only in S0.
    for (const char* label : {"seven", "nine", "eleven"}) {
        // The label is handed to an element of the parent set, and SubT then takes that element
        // instead of the text. "seven" is already in T0, while the other two have to enter it.
        element->add(label);
        subT->add(element);
    }
    // These labels go straight to SubT as text and must reach T0 by themselves.
    for (const char* label : {"twentyone", "twentytwo", "twentythree"})
        subT->add(label);
    // SubT: 4 at the start, 3 through the element and 3 as text make 10. T0: its 10 members plus
    // 9, 11, 21, 22 and 23 make 15, since "seven" was there before.
    VARNU_ASSERT_EQUAL(10, subT->getCardinality());
    VARNU_ASSERT_EQUAL(15, t0->getCardinality());
    subT->empty();
    element->close();
    // The members leave SubT but stay in T0, including the five that entered T0 on the way into
    // SubT.
    VARNU_ASSERT_EQUAL(0, subT->getCardinality());
    VARNU_ASSERT_EQUAL(15, t0->getCardinality());
}

void LabelSetTest::testAppendLabels()
{
    // The last argument selects the operation: false appends the list, true sets it. The two
    // BufSize tests use the flag in the same sense.
    labelsets::labelList(*this, SubSetRow, false);
}

void LabelSetTest::testSetLabels()
{
    labelsets::labelList(*this, SubSetRow, true);
}

void LabelSetTest::testSetLabelsBufSize()
{
    labelsets::labelListBufSize(*this, SubSetRow, true);
}

void LabelSetTest::testAppendLabelsBufSize()
{
    labelsets::labelListBufSize(*this, SubSetRow, false);
}

// --- writes, flushes, write permissions -----------------------------------------------

void LabelSetTest::testWriteRead()
{
    LOG4CXX_TRACE(logger, "testWriteRead");
    labelsets::writeRead(*this, SubSetRow);
}

void LabelSetTest::testFlushWhileReserving()
{
    labelsets::flushWhileReserving(*this, SubSetRow);
}

void LabelSetTest::testThrowEmpty()
{
    LOG4CXX_TRACE(logger, "testThrowEmpty");
    labelsets::throwEmpty(*this);
}

void LabelSetTest::testThrowEmpty2()
{
    LOG4CXX_TRACE(logger, "testThrowEmpty2");
    labelsets::throwEmpty2(*this);
}

void LabelSetTest::testInternalSetNotCommunicated()
{
    LOG4CXX_TRACE(logger, "testInternalSetNotCommunicated");
    labelsets::internalSetNotCommunicated(*this);
}

void LabelSetTest::testThrowDelete()
{
    LOG4CXX_TRACE(logger, "testThrowDelete");
    labelsets::throwDelete(*this, SubSetRow);
}

void LabelSetTest::testThrowAdd()
{
    LOG4CXX_TRACE(logger, "testThrowAdd");
    labelsets::throwAdd(*this, SubSetRow);
}

void LabelSetTest::testMultipleFlush()
{
    // The flush counts below hold only while a whole list of labels fits into the buffer. A limit
    // reached inside one of the loops would send data early and break the "buffered" checks.
    setSessionMaxTransmitSize(6000);
    setSessionMaxBufferSize(32768);
    initSparse1D(false, false);
    // Held by a smart pointer because the test keeps reading flushCount from the mock until its
    // end.
    Common::SmartPtr<MockBaseData> subTMock(labelsets::addLabelSubSet(*this, "subT", "T0", {}));
    varnu::ISetData* t0 = m_Session->openSet("T0");
    // T0 receives every label and is flushed before subT is touched, so the later inserts have
    // nothing left to add to the parent.
    t0->appendLabels(m_Labels, LabelListSize);
    m_Session->updateData(-1);
    varnu::ISetData* subT = m_Session->openSet("subT");
    for (int i = 0; i < LabelListSize; ++i)
        subT->add(m_Labels[i]);
    // The count runs 0, 1, 1, 2: each loop leaves it unchanged, and each updateData sends the
    // whole loop as one flush.
    VARNU_ASSERT_EQUAL_MESSAGE("inserts buffered", 0, subTMock->flushCount);
    m_Session->updateData(-1);
    VARNU_ASSERT_EQUAL_MESSAGE("inserts flushed", 1, subTMock->flushCount);
    for (int i = 0; i < LabelListSize; ++i)
        subT->remove(m_Labels[i]);
    VARNU_ASSERT_EQUAL_MESSAGE("deletes buffered", 1, subTMock->flushCount);
    m_Session->updateData(-1);
    VARNU_ASSERT_EQUAL_MESSAGE("deletes flushed", 2, subTMock->flushCount);
}

void LabelSetTest::testIgnore_Readonly()
{
    // With errors collected instead of thrown, a refused write shows up as a message, which is
    // what the probe is given to inspect.
    userIgnoreError();
    initSparse1D(true, false);
    varnu::ISetData* set = m_Session->openSet("T0");
    varnu::ISetData* s0 = m_Session->openSet("S0");
    varnu::IElement* element = nullptr;
    // The lambdas capture set by reference because one of them opens it again, and the writes must
    // then use the new pointer. One expected failure serves all five writes, and it names T0 even
    // for emptying S0.
    kit::readOnlyProbe(m_MockCB.m_messages, labelsets::readOnlyReads(set, element, "three"),
                       [&] { set = m_Session->openSet("T0"); },
                       {{"remove", [&] { set->remove("ten"); }},
                        {"add new label", [&] { set->add("eleven"); }},
                        {"add label", [&] { set->add("nine"); }},
                        {"empty", [&] { set->empty(); }},
                        {"empty root", [&] { s0->empty(); }}},
                       kit::failure(1, "T0: Write attempt on read only data.", varnu::InvalidUse));
}

// --- error policies ----------------------------------------------------------------------

void LabelSetTest::testAddDeleteInt()
{
    labelsets::addDeleteInt(*this);
}

void LabelSetTest::testCloseFlushAllError_checkInSetForWrite()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_checkInSetForWrite");
    labelsets::closeFlushAllErrorCheckInSetForWrite(*this);
}

void LabelSetTest::testCloseFlushAllError_getIterator()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_getIterator");
    labelsets::closeFlushAllErrorIterator(*this);
}

void LabelSetTest::testCloseFlushAllError_findLabel()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_findLabel");
    // Declared outside the lambdas because the first one opens the set and the second reads from
    // it. Run in the other order, the read would use a null pointer.
    varnu::ISetData* t0 = nullptr;
    kit::failingFlush<kit::Close>(
        *this,
        [&] {
            setUpFlushAllErrorLabelforClose();
            t0 = m_Session->openSet("T0");
        },
        [&] {
            Element* element = dynamic_cast<Element*>(t0->createElement());
            // 5 is not a member of T0 in the sparse world, and false is the answer expected from
            // contains.
            element->setElementNr(5);
            return t0->contains(element);
        },
        false, "!found");
}

void LabelSetTest::testCloseFlushAllError_addLabel()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_addLabel");
    // "nine" belongs to S0 but not to T0 in the sparse world, so this is a real insert and not a
    // repeat of an existing member.
    labelsets::closeFlushAllErrorAdd(*this, "T0", "nine");
}

void LabelSetTest::testInternalException_addLabel()
{
    LOG4CXX_TRACE(logger, "testInternalException_addLabel");
    labelsets::internalException(*this, AddLabel);
}

void LabelSetTest::testInternalException_addElement()
{
    LOG4CXX_TRACE(logger, "testInternalException_addElement");
    labelsets::internalException(*this, AddElement);
}

void LabelSetTest::testInternalException_deleteLabel()
{
    LOG4CXX_TRACE(logger, "testInternalException_deleteLabel");
    labelsets::internalException(*this, DeleteLabel);
}

void LabelSetTest::testInternalException_deleteElement()
{
    LOG4CXX_TRACE(logger, "testInternalException_deleteElement");
    labelsets::internalException(*this, DeleteElement);
}

void LabelSetTest::testInternalException_find()
{
    labelsets::elementSpaceContains(*this);
}

void LabelSetTest::testInitError_Close()
{
    // The error policy is a compile-time argument, so the three testInitError tests share one
    // scenario and one set name and differ in nothing else.
    labelsets::initError<kit::Close>(*this, "T0");
}

void LabelSetTest::testInitError_Ignore()
{
    labelsets::initError<kit::Ignore>(*this, "T0");
}

void LabelSetTest::testInitError_Throw()
{
    // Throw is itself a template, hence the empty argument list that selects its default.
    labelsets::initError<kit::Throw<> >(*this, "T0");
}

void LabelSetTest::testIgnore_NotExisting()
{
    labelsets::ignoreNotExisting(*this);
}

// --- request numbers, re-reads, content errors ------------------------------------------

void LabelSetTest::testReboundError()
{
    labelsets::reboundError(*this);
}

void LabelSetTest::testReboundNew()
{
    labelsets::reboundNew(*this, SubSetRow);
}

void LabelSetTest::testRequestNr()
{
    labelsets::requestNr(*this, SubSetRow);
}

void LabelSetTest::testErrorWhileGettingElements()
{
    labelsets::errorWhileGettingElements(*this, SubSetRow);
}

void LabelSetTest::testErrorWhileGettingElementsviaElement()
{
    labelsets::errorWhileGettingElementsViaElement(*this, SubSetRow);
}

} // namespace duzo4rar
