/*
 * Implements a scalar kept in memory on the host side, and a group of fixture set-ups that each
 * leave the client with one unsent change and a host object that answers with an error. A scalar's
 * reads and writes work on one value record, and writing or emptying it also marks the data as
 * changed. The set-ups share an order: create the host objects, open them through the client
 * session, make the change, and only then call setDefaultError. Set any earlier, the error could
 * strike the opening or the change itself instead of the flush that a test goes on to provoke.
 */
#include "testhost/FlushAllErrorCases.h"

#include "session/InternalException.h"
#include "session/Session.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "sets/Tuple.h"
#include "testhost/MockData.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockSession.h"
#include "testhost/TestWorld.h"
#include "testhost/UnitBaseTest.h"

#include "Common/SmartPtr.h"
#include "Varnu.h"

#include <cppunit/TestAssert.h>

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.FlushAllErrorCases"));

// The element space of the insert set-up: no empty label at index 0.
const char* const GsLabels[] = {"gadget", "gentle", "giant", "gold", "guess", "gym"};
const int GsLabelCount = sizeof GsLabels / sizeof GsLabels[0];

// Double is the fallback, so a type not listed here, RemoteDoubleScalar or a multi-dimensional one
// included, gives MockDouble.
MockValueType valueKindOf(RemoteDataType type)
{
    switch (type) {
    case RemoteIntScalar:
        return MockInt;
    case RemoteElementScalar:
        return MockElement;
    case RemoteStringScalar:
        return MockString;
    default:
        return MockDouble;
    }
}

// Thrown by the operations the client never calls on a scalar.
[[noreturn]] void refuse()
{
    throw "boe";
}

} // namespace

MockScalar::MockScalar(const char* scalarName, MockSession* mockSession, int element, const char* rangeSet,
                       bool isReadOnly)
    : MockBaseData(RemoteElementScalar, mockSession, scalarName, isReadOnly), value(),
      range(rangeSet ? rangeSet : ""), valueKind(MockElement)
{
    value.setElement(element);
}

MockScalar::MockScalar(RemoteDataType type, MockSession* mockSession, const char* scalarName, bool isReadOnly,
                       const DUVE::Value& initial)
    : MockBaseData(type, mockSession, scalarName, isReadOnly), value(initial), range(), valueKind(valueKindOf(type))
{
}

// The value is read from the parent once, here, and stays a snapshot: a later write to the parent
// does not show in this view. The filter's elements serve directly as the tuple to look up, which
// works only because no position is free.
MockScalar::MockScalar(MockBaseData* parentData, DUVE::Filter filter, MockValueType kind)
    : MockBaseData(parentData->remoteType, parentData->session, "", true), value(), range(), valueKind(kind)
{
    parent = parentData;
    parentData->doregister(this);
    // The parent's own status (an injected error) stays with the parent.
    DUVE::Status scratch;
    parentData->find(filter.elements, value, scratch);
}

MockScalar::~MockScalar() {}

DUVE::DataInfo MockScalar::initData(DUVE::IDataCallBack*, DUVE::Status&)
{
    refuse();
    return DUVE::DataInfo();
}

DUVE::SetDataInfo MockScalar::initSetData(DUVE::IDataCallBack*, DUVE::Status&)
{
    return DUVE::SetDataInfo();
}

void MockScalar::initScalar(DUVE::Valuerecord& defaultValue, DUVE::Valuerecord& current, bool& readOnlyOut,
                            DUVE::Status& out)
{
    getDefault(out, defaultValue);
    current.type = value.type;
    current.dval = value.dval;
    current.ival = value.ival;
    current.sval = value.sval;
    readOnlyOut = readOnly;
}

DUVE::IIterator* MockScalar::openIterator(DUVE::IIteratorCallBack*, int&, int&, DUVE::Status&)
{
    refuse();
    return nullptr;
}

int MockScalar::getCardinality(DUVE::Status&)
{
    return -1;
}

// The default is fetched straight into the value, so after this call find returns false. An error
// in the status does not stop the reset or the change mark.
void MockScalar::empty(DUVE::Status& out)
{
    copyStatus(out);
    getDefault(out, value);
    setChanged();
}

void MockScalar::getSetData(const int&) {}

std::string MockScalar::getRange(DUVE::Status& out)
{
    copyStatus(out);
    return range;
}

// The result compares with the default and does not say whether a value was ever written: with a
// default of 0.0, a scalar holding 4.0 gives true, and one explicitly set to 0.0 gives false.
bool MockScalar::find(const std::vector<int>&, DUVE::Valuerecord& current, DUVE::Status& out)
{
    copyStatus(out);
    current.type = value.type;
    current.dval = value.dval;
    current.ival = value.ival;
    current.sval = value.sval;
    DUVE::Valuerecord defaultValue;
    getDefault(out, defaultValue);
    return value != defaultValue;
}

void MockScalar::setScalarValue(const DUVE::Valuerecord& newValue, DUVE::Status& out)
{
    value.type = newValue.type;
    value.dval = newValue.dval;
    value.ival = newValue.ival;
    value.sval = newValue.sval;
    copyStatus(out);
    setChanged();
}

void MockScalar::flushDoubles(const int&, const std::vector<int>&, const std::vector<double>&) {}

void MockScalar::flushStrings(const int&, const std::vector<int>&, const std::vector<std::string>&) {}

void MockScalar::flushInserts(const int&, const std::vector<int>&, const bool&) {}

void MockScalar::flushDeletes(const int&, const std::vector<int>&) {}

// Only a view has a parent to leave; a scalar created by name is just marked closed.
void MockScalar::close()
{
    closed = true;
    if (parent)
        parent->unregister(this);
}

int MockScalar::getCard()
{
    return -1;
}

// --- the flush-error set-ups of the base fixture ---------------------------------

void UnitBaseTest::faec_dirtyScalarErrorSession()
{
    LOG4CXX_TRACE(logger, "faec_dirtyScalarErrorSession");
    m_MockSession->addData(TestWorld::makeDoubleScalar(m_MockSession.get(), "scal", 4.0));
    varnu::IScalarData* scalar = m_Session->openScalar("scal");
    // Under a user call-back a failed open is null: nothing to write then.
    if (scalar)
        scalar->setValue(5.0);
    // The error sits on the session mock, not on the scalar, whose host value is still 4.0 while
    // the client has set 5.0.
    m_MockSession->setDefaultError();
}

void UnitBaseTest::faec_deleteSetErrorSet()
{
    LOG4CXX_TRACE(logger, "faec_deleteSetErrorSet");
    // Must come first: it provides the set T0 opened below and the mock m_T0 that gets the error
    // at the end.
    initSparse1D(false, false);
    varnu::ISetData* t0 = m_Session->openSet("T0");
    // Under a user call-back a failed open is a null set: the removal, and
    // with it the set-up, has then nothing to prepare.
    if (t0)
        t0->remove("ten");
    m_T0->setDefaultError();
}

void UnitBaseTest::faec_insertSetErrorSet()
{
    LOG4CXX_TRACE(logger, "faec_insertSetErrorSet");
    // The element space has to exist before the root set and the subset that name it. The label
    // added below, "giant", is the entry at index 2.
    createElementSpace("Gs", GsLabels, GsLabelCount);
    m_MockSession->addData(createMockRootSet(m_MockSession.get(), "Gs", false), &m_RunState);
    m_MockSession->addData(createMockSubSet(m_MockSession.get(), "subG", 0, nullptr, "Gs", false, RemoteLabelSubSet),
                           &m_RunState);
    varnu::ISetData* subG = m_Session->openSet("subG");
    if (subG)
        subG->add("giant");
    m_MockSession->getMockData("subG")->setDefaultError();
}

void UnitBaseTest::faec_bufferDataErrorData()
{
    LOG4CXX_TRACE(logger, "faec_bufferDataErrorData");
    initSparse1D(false, false);
    // The smart pointer keeps a reference of its own, because the mock is needed again at the end,
    // after the session has been handed the raw pointer.
    Common::SmartPtr<MockData<1> > data(
        new MockData<1>(RemoteDoubleMultiDim, m_MockSession.get(), "data", false, MockDouble));
    m_MockSession->addData(data.get(), &m_RunState);
    varnu::IMultiDimData* multiDim = m_Session->openMultiDim("data");
    if (multiDim) {
        varnu::ITuple* tuple = multiDim->createTuple();
        // Element 10 ("ten") directly: no label lookup, no host call.
        if (Tuple* own = dynamic_cast<Tuple*>(tuple))
            own->internalGetElement(0)->setElementNr(10);
        multiDim->setValue(tuple, 3.14);
    }
    // Outside the null check on purpose: the mock carries the error even when the open failed and
    // nothing was buffered.
    data->setDefaultError();
}

void UnitBaseTest::faec_newLabelErrorElementSpace()
{
    LOG4CXX_TRACE(logger, "faec_newLabelErrorElementSpace");
    // The space starts without labels, so "monkey" cannot be found in it and has to become a new
    // element.
    Common::SmartPtr<MockElementSpace> mock(
        new MockElementSpace(nullptr, m_MockSession.get(), "elspace", 0, nullptr, 8, 0));
    m_MockSession->addElementSpace(mock.get());
    ElementSpace* space = nullptr;
    try {
        space = m_Session->getCreateElementSpace("elspace");
    } catch (InternalException&) {
        CPPUNIT_FAIL("This is not what this test is about");
    }
    const bool isNew = space->obtainElement("monkey");
    // The number comes back through a static member, not the return value, so read it before
    // another call can replace it. A negative number marks an element that the client has numbered
    // temporarily.
    const ElNr elem = ElementSpace::s_StackElementNr;
    CPPUNIT_ASSERT(isNew);
    CPPUNIT_ASSERT(elem < 0);
    mock->setDefaultError();
}

} // namespace duzo4rar
