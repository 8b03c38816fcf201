/*
 * Checks an opened label root set and the subsets below it by building a mocked world, acting on
 * the sets and comparing contents, counts or collected messages with fixed expectations. Many
 * tests hand the fixture to a shared scenario and supply a row, a set name or a policy type; the
 * others build their world in place. Failure tests choose the error policy before the failing
 * call: userIgnoreError lets messages gather in m_MockCB, userCloseSessionOnError lets the failure
 * close the session. The flush tests written out here first leave a removal pending, then call
 * faec_insertSetErrorSet, and only then make the call under test.
 */
#include "selftest/LabelRootSetTest.h"

#include "selftest/FixtureKit.h"
#include "selftest/LabelSetScenarios.h"
#include "session/Session.h"
#include "sets/Element.h"
#include "sets/LabelRootSet.h"
#include "sets/LabelSubSet.h"
#include "testhost/MockData.h"
#include "testhost/MockSession.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.LabelRootSetTest"));

using labelsets::RootSetRow;

// The budget-filling loops of this fixture: writes to the root set "S0".
const labelsets::InternalExceptionRow AddRootLabel = {
    "addRootLabel", labelsets::prepareRootInternalException, "S0", nullptr, labelsets::LoopWrite::AddLabel, true};
const labelsets::InternalExceptionRow DeleteRootLabel = {
    "deleteRootLabel", labelsets::prepareRootInternalException, "S0", "S0", labelsets::LoopWrite::RemoveLabel, false};
// Differs from DeleteRootLabel in the kind of write alone: the loop removes through an element,
// not through a label text.
const labelsets::InternalExceptionRow DeleteRootElement = {"deleteRootElement",
                                                           labelsets::prepareRootInternalException,
                                                           "S0",
                                                           "S0",
                                                           labelsets::LoopWrite::RemoveElement,
                                                           false};

} // namespace

// --- set-ups -----------------------------------------------------------------------

void LabelRootSetTest::setUpFlushAllErrorLabelforClose()
{
    LOG4CXX_TRACE(logger, "setUpFlushAllErrorLabelforClose");
    labelsets::flushAllErrorLabelForClose(*this);
}

void LabelRootSetTest::setUpElementSpaceErrorforInternalException()
{
    labelsets::elementSpaceErrorForInternalException(*this);
}

// --- construction and contents ---------------------------------------------------

void LabelRootSetTest::testConstruction()
{
    LOG4CXX_TRACE(logger, "testConstruction");
    labelsets::construction<LabelRootSet>(*this, RootSetRow, "rset");
}

void LabelRootSetTest::testGetIterator()
{
    LOG4CXX_TRACE(logger, "testGetIterator");
    labelsets::getIterator(*this, false);
}

void LabelRootSetTest::testCreateElement()
{
    labelsets::createElement(*this, RootSetRow);
}

void LabelRootSetTest::testContains()
{
    initSparse1D(false, false);
    varnu::ISetData* s0 = m_Session->openSet("S0");
    varnu::IElement* element = s0->createElement();
    // One element serves both probes and has its label replaced each time, so contains must answer
    // for the current label and not for the one of an earlier round.
    for (const char* label : {"three", "six"}) {
        element->nocheck_setLabel(label);
        VARNU_CHECK_MESSAGE(label, s0->contains(element), "ret");
    }
    element->close();
    VARNU_CHECK(s0->contains("one"), "ret");
    // A text that is no member gets a plain false, while the integer 3 below is the wrong kind of
    // label for this set and throws.
    VARNU_CHECK(!s0->contains("xyz"), "!ret");
    kit::expectThrow<varnu::InvalidUseException>([s0] { s0->contains(3); }, "expected a throw...");
}

void LabelRootSetTest::testEmpty()
{
    LOG4CXX_TRACE(logger, "testEmpty");
    initSparse1D(false, false);
    // Builds the chain S0, T0, U0, each set a subset of the one before, so that a write to U0 has
    // two parents to pass through.
    initThreadedSet("U0", "T0", false);
    LabelSubSet* t0 = dynamic_cast<LabelSubSet*>(m_Session->openSet("T0"));
    VARNU_CHECK(t0, "t0");
    // The answers of this read and of the contains on U0 are dropped. They make sure the add below
    // meets sets that have already been read, not freshly opened ones.
    t0->ordToElNr(2);
    varnu::ISetData* u0 = m_Session->openSet("U0");
    u0->contains("eight");
    // 9 is in S0, in neither T0 nor U0.
    u0->add("nine");
    varnu::IElement* inU0 = u0->createElement();
    // The label is accepted for an element of U0 only now that "nine" has been added there.
    VARNU_CHECK(inU0->check_setLabel("nine"), "inSuperSet");
    VARNU_CHECK(u0->contains(inU0), "contains");
    // Emptying U0 takes "nine" out of U0 but not out of T0, which received it as the parent. The
    // two checks below show both halves: an element of T0 still accepts the label, and U0 no
    // longer contains that element.
    u0->empty();
    varnu::IElement* inT0 = t0->createElement();
    VARNU_CHECK(inT0->check_setLabel("nine"), "inSuperSet");
    VARNU_CHECK(!u0->contains(inT0), "!contains");
    u0->close();
    t0->close();
}

void LabelRootSetTest::testWriteRead()
{
    labelsets::writeRead(*this, RootSetRow);
}

void LabelRootSetTest::testAddElement()
{
    labelsets::addElement(*this);
}

void LabelRootSetTest::testAddTempElement()
{
    labelsets::addTempElement(*this, RootSetRow);
}

void LabelRootSetTest::testChildInSub()
{
    initSparse1D(false, false);
    // SubT starts with four members, so the three labels added below bring it to 4 + 3 = 7. As T0
    // is its parent, they have to appear in T0's count as well.
    labelsets::addLabelSubSet(*this, "SubT", "T0", {6, 8, 10, 12});
    varnu::ISetData* subT = m_Session->openSet("SubT");
    for (const char* label : {"twentyone", "twentytwo", "twentythree"})
        subT->add(label);
    varnu::ISetData* t0 = m_Session->openSet("T0");
    VARNU_ASSERT_EQUAL(7, subT->getCardinality());
    VARNU_ASSERT_EQUAL(13, t0->getCardinality());
    // Emptying works downwards only: SubT falls from 7 to 0, while T0 stays at 13 and keeps the
    // three labels that came in through SubT.
    subT->empty();
    VARNU_ASSERT_EQUAL(0, subT->getCardinality());
    VARNU_ASSERT_EQUAL(13, t0->getCardinality());
}

void LabelRootSetTest::testOrdElemRoot()
{
    // With ten numbers and no holes in the root set, ordinal and element number coincide. That is
    // why number 4 must give ordinal 4 and ordinal 7 must give number 7.
    initElementSpace1D(10);
    initRootSets1D(false);
    LabelRootSet* rs = dynamic_cast<LabelRootSet*>(m_Session->openSet("S0"));
    VARNU_CHECK(rs, "rs");
    Element* element = new Element(rs, false);
    element->setElementNr(4);
    VARNU_ASSERT_EQUAL(4, element->getOrdinal());
    element->setOrdinal(7);
    VARNU_ASSERT_EQUAL(7, element->getElementNr());
    // Switched on only now, so that a failure in the conversions above still throws and fails the
    // test, while the bad ordinal below is collected as a message.
    userIgnoreError();
    // Ordinal 30 is beyond the ten elements, and exactly one runtime error naming the set and the
    // ordinal must result.
    element->setOrdinal(30);
    kit::expectMessages(m_MockCB.m_messages,
                        kit::failure(1, "S0: Set contains less than 30 elements.", varnu::RuntimeError));
}

void LabelRootSetTest::testRootEmpty()
{
    initSparse1D(false, false);
    LabelRootSet* rs = dynamic_cast<LabelRootSet*>(m_Session->openSet("S0"));
    VARNU_CHECK(rs, "rs");
    // T0 is opened before the root is emptied, so its count has to follow the parent's change and
    // may not rest on what held when it was opened.
    varnu::ISetData* t0 = m_Session->openSet("T0");
    rs->empty();
    VARNU_ASSERT_EQUAL(0, rs->getCardinality());
    VARNU_ASSERT_EQUAL(0, t0->getCardinality());
}

// --- writes, label lists, write permissions --------------------------------------

void LabelRootSetTest::testFlushWhileReserving()
{
    labelsets::flushWhileReserving(*this, RootSetRow);
}

void LabelRootSetTest::testAddDeleteInt()
{
    labelsets::addDeleteInt(*this);
}

void LabelRootSetTest::testThrowEmpty()
{
    LOG4CXX_TRACE(logger, "testThrowEmpty");
    labelsets::throwEmpty(*this);
}

void LabelRootSetTest::testThrowEmpty2()
{
    LOG4CXX_TRACE(logger, "testThrowEmpty2");
    labelsets::throwEmpty2(*this);
}

void LabelRootSetTest::testThrowDelete()
{
    LOG4CXX_TRACE(logger, "testThrowDelete");
    labelsets::throwDelete(*this, RootSetRow);
}

void LabelRootSetTest::testThrowAdd()
{
    LOG4CXX_TRACE(logger, "testThrowAdd");
    labelsets::throwAdd(*this, RootSetRow);
}

void LabelRootSetTest::testIgnore_Readonly()
{
    // The refused writes have to arrive as messages in m_MockCB; under the throwing policy the
    // first of them would leave the test.
    userIgnoreError();
    initSparse1D(true, true);
    varnu::ISetData* set = m_Session->openSet("S0");
    VARNU_CHECK(dynamic_cast<LabelRootSet*>(set), "dynamic_cast<LabelRootSet*>(set)");
    varnu::IElement* element = nullptr;
    // The lambdas capture set and element by reference. The reopening step assigns set anew, and
    // element is still null while this list is being built, so each write uses the values current
    // when it runs. Capturing by value would freeze the old set and the null element.
    kit::readOnlyProbe(m_MockCB.m_messages, labelsets::readOnlyReads(set, element, "two"),
                       [&] { set = m_Session->openSet("S0"); },
                       {{"remove", [&] { set->remove("ten"); }},
                        {"add label", [&] { set->add("eleven"); }},
                        {"add element", [&] { set->add(element); }},
                        {"empty", [&] { set->empty(); }}},
                       kit::failure(1, "S0: Write attempt on read only data.", varnu::InvalidUse));
}

void LabelRootSetTest::testIgnore_NotExisting()
{
    labelsets::ignoreNotExisting(*this);
}

void LabelRootSetTest::testAppendLabels()
{
    // The flag tells the two list tests apart: false runs the scenario for appending, true, as in
    // testSetLabels, the one for setting. The buffer-size tests below use it the same way.
    labelsets::labelList(*this, RootSetRow, false);
}

void LabelRootSetTest::testSetLabels()
{
    labelsets::labelList(*this, RootSetRow, true);
}

void LabelRootSetTest::testSetLabelsBufSize()
{
    labelsets::labelListBufSize(*this, RootSetRow, true);
}

void LabelRootSetTest::testAppendLabelsBufSize()
{
    labelsets::labelListBufSize(*this, RootSetRow, false);
}

// --- error policies ----------------------------------------------------------------------

void LabelRootSetTest::testCloseFlushAllError_checkInSetForWrite()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_checkInSetForWrite");
    labelsets::closeFlushAllErrorCheckInSetForWrite(*this);
}

void LabelRootSetTest::testCloseFlushAllError_getRootIterator()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_getRootIterator");
    varnu::ISetData* s0 = nullptr;
    // s0 is declared outside because the first lambda assigns it and the second uses it. The typed
    // null pointer gives the expected value the type that createIterator returns.
    kit::failingFlush<kit::Close>(
        *this,
        [&] {
            // The order matters. The closing policy must be in force before anything fails, and
            // the removal must be pending before the failing insert is queued, so that creating
            // the iterator has to flush first, meets the error and returns null.
            userCloseSessionOnError();
            initSparse1D(false, false);
            s0 = m_Session->openSet("S0");
            s0->remove("three");
            faec_insertSetErrorSet();
        },
        [&] { return s0->createIterator(); }, static_cast<varnu::ISetIterator*>(nullptr), "!it");
}

void LabelRootSetTest::testCloseFlushAllError_getIterator()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_getIterator");
    labelsets::closeFlushAllErrorIterator(*this);
}

void LabelRootSetTest::testCloseFlushAllError_contains()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_contains");
    varnu::ISetData* t0 = nullptr;
    kit::failingFlush<kit::Close>(
        *this,
        [&] {
            // The world is built and T0 opened under the default policy; the closing one only has
            // to be in place before the flush that fails.
            initSparse1D(false, false);
            t0 = m_Session->openSet("T0");
            userCloseSessionOnError();
            // The pending removal is in the parent S0 and concerns "two", yet the question below
            // is put to T0 about "one". So it is the waiting flush that fails the call, not the
            // label asked for.
            m_Session->openSet("S0")->remove("two");
            faec_insertSetErrorSet();
        },
        [&] {
            // The element is created inside the command and not closed after contains, because by
            // then the failure has closed the session and nothing of it may be touched.
            varnu::IElement* element = t0->createElement();
            element->nocheck_setLabel("one");
            return t0->contains(element);
        },
        false, "!found");
}

void LabelRootSetTest::testCloseFlushAllError_addLabel()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_addLabel");
    labelsets::closeFlushAllErrorAdd(*this, "T0", "nine");
}

void LabelRootSetTest::testCloseFlushAllError_addRootLabel()
{
    LOG4CXX_TRACE(logger, "testCloseFlushAllError_addRootLabel");
    // "two" is the label whose removal is pending.
    labelsets::closeFlushAllErrorAdd(*this, "S0", "two");
}

void LabelRootSetTest::testInternalException_addRootLabel()
{
    LOG4CXX_TRACE(logger, "testInternalException_addRootLabel");
    labelsets::internalException(*this, AddRootLabel);
}

void LabelRootSetTest::testInternalException_deleteRootLabel()
{
    LOG4CXX_TRACE(logger, "testInternalException_deleteRootLabel");
    labelsets::internalException(*this, DeleteRootLabel);
}

void LabelRootSetTest::testInternalException_deleteRootElement()
{
    LOG4CXX_TRACE(logger, "testInternalException_deleteRootElement");
    labelsets::internalException(*this, DeleteRootElement);
}

void LabelRootSetTest::testInternalException_contains()
{
    labelsets::elementSpaceContains(*this);
}

void LabelRootSetTest::testInitError_Close()
{
    // The template argument selects the error policy and the name selects the set whose
    // initialisation fails: "T0" is the subset, "S0" the root set. The six tests of this group are
    // the combinations of three policies and two sets.
    labelsets::initError<kit::Close>(*this, "T0");
}

void LabelRootSetTest::testInitRootError_Close()
{
    labelsets::initError<kit::Close>(*this, "S0");
}

void LabelRootSetTest::testInitError_Ignore()
{
    labelsets::initError<kit::Ignore>(*this, "T0");
}

void LabelRootSetTest::testInitRootError_Ignore()
{
    labelsets::initError<kit::Ignore>(*this, "S0");
}

void LabelRootSetTest::testInitError_Throw()
{
    labelsets::initError<kit::Throw<> >(*this, "T0");
}

void LabelRootSetTest::testInitRootError_Throw()
{
    labelsets::initError<kit::Throw<> >(*this, "S0");
}

void LabelRootSetTest::testInitRoot_noElspace_Close()
{
    labelsets::rootWithoutElementSpace<kit::Close>(*this);
}

void LabelRootSetTest::testInitRoot_noElspace_Ignore()
{
    labelsets::rootWithoutElementSpace<kit::Ignore>(*this);
}

void LabelRootSetTest::testInitRoot_noElspace_Throw()
{
    labelsets::rootWithoutElementSpace<kit::MayThrow<> >(*this);
}

// --- request numbers, re-reads, change reports -------------------------------------

void LabelRootSetTest::testInternalSetNotCommunicated()
{
    LOG4CXX_TRACE(logger, "testInternalSetNotCommunicated");
    labelsets::internalSetNotCommunicated(*this);
}

void LabelRootSetTest::testReboundError()
{
    labelsets::reboundError(*this);
}

void LabelRootSetTest::testReboundNew()
{
    labelsets::reboundNew(*this, RootSetRow);
}

void LabelRootSetTest::testRequestNr()
{
    labelsets::requestNr(*this, RootSetRow);
}

void LabelRootSetTest::testErrorWhileGettingElements()
{
    labelsets::errorWhileGettingElements(*this, RootSetRow);
}

void LabelRootSetTest::testErrorWhileGettingElementsviaElement()
{
    labelsets::errorWhileGettingElementsViaElement(*this, RootSetRow);
}

void LabelRootSetTest::testgetRootIteratorError()
{
    initSparse1D(false, false);
    LabelRootSet* rs = dynamic_cast<LabelRootSet*>(m_Session->openSet("S0"));
    VARNU_CHECK(rs, "rs");
    // Injected after S0 has been opened, so that opening succeeds and the error hits the request
    // that createIterator makes.
    kit::injectDefaultError(*m_S0);
    userIgnoreError();
    // The returned iterator is not looked at; what counts is that the failure is reported exactly
    // once under the ignoring policy.
    rs->createIterator();
    kit::expectMessages(m_MockCB.m_messages, kit::failure(1));
}

} // namespace duzo4rar
