#include "selftest/SessionTest.h"

#include "selftest/FixtureKit.h"
#include "session/Config.h"
#include "session/InternalException.h"
#include "session/Session.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "sets/Tuple.h"
#include "testhost/ConfigTestAccess.h"
#include "testhost/Coordinate.h"
#include "testhost/ElementTestAccess.h"
#include "testhost/FlushAllErrorCases.h"
#include "testhost/GateGuard.h"
#include "testhost/MockData.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockProcedure.h"
#include "testhost/MockSession.h"
#include "testhost/SessionTestAccess.h"

#include "Common/CharSetConverter.h"
#include "Common/SmartPtr.h"
#include "Common/Time.h"
#include "TULK/Core.h"
#include "Value.h"

#include <log4cxx/logger.h>

#include <string>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.SessionTest"));

// --- the frame -------------------------------------------------------------------

Config& configOf(SessionTest& f)
{
    return SessionTestAccess::config(*f.m_Session);
}

void registerGated(SessionTest& f, MockBaseData* mock)
{
    f.m_MockSession->addData(mock, &f.m_RunState);
}

template <class T>
T* nonNull(T* p, const char* what)
{
    CPPUNIT_ASSERT_MESSAGE(what, p);
    return p;
}

unsigned long closingCount(SessionTest& f)
{
    return static_cast<unsigned long>(f.m_MockCallBackSessionClose.m_messages.size());
}

unsigned long collectedCount(SessionTest& f)
{
    return static_cast<unsigned long>(f.m_MockCB.m_messages.size());
}

// The session closes itself in the test (or in its own failing close):
// tear-down must not touch it again, whatever the call-back in force.
void forgetSession(SessionTest& f)
{
    f.m_CloseOnError = true;
    f.m_Session = nullptr;
}

// The mock answers with flags 1 and code and text as its first message.
void injectError(MockErrorBase& mock, int code, const char* text)
{
    mock.status.flags = 1;
    mock.status.messages.resize(1);
    mock.status.messages.front().code = code;
    mock.status.messages.front().message = text;
}

varnu::Tuple labels(std::initializer_list<const char*> names)
{
    varnu::Tuple tuple;
    for (const char* name : names)
        tuple.add(name);
    return tuple;
}

// --- failing remote calls and opens of the wrong kind -----------------------------
//
// One row per twin pair: the world with its injected error (the mock that
// carries it, or null), the call, the throwing twin's text and its steps
// after the catch, and the closing twin's message count.

enum class Family {
    // A mock of the host answers with an error: the throwing twin catches
    // varnu::Exception.
    Remote,
    // The session refuses the open with code 4: varnu::InvalidUseException.
    WrongKind,
};

struct Twin {
    Family family;
    // Builds the world, injects the error, makes the preparatory calls;
    // returns the mock carrying the error (null when none does).
    MockErrorBase* (*prepare)(SessionTest&);
    void (*call)(SessionTest&);
    // The throwing twin's text when the call returns; null: none.
    const char* userMessage;
    // The throwing twin's steps after the catch, given what prepare gave.
    void (*after)(SessionTest&, MockErrorBase*);
    // Messages the closing call-back holds after the call.
    unsigned long closingMessages;
};

const char* const ErrorText = "expected a throw because of the error.";

MockErrorBase* worldId2d(SessionTest& f)
{
    f.initDomainSets3D();
    MockData<2>* mock = f.getMockData2D("id2d");
    registerGated(f, mock);
    return mock;
}

MockErrorBase* sessionFails(SessionTest& f)
{
    kit::injectDefaultError(*f.m_MockSession);
    return f.m_MockSession.get();
}

MockErrorBase* getDataFails(SessionTest& f)
{
    worldId2d(f);
    return sessionFails(f);
}

MockErrorBase* initDataFails(SessionTest& f)
{
    MockErrorBase* mock = worldId2d(f);
    kit::injectDefaultError(*mock);
    return mock;
}

MockErrorBase* initScalarFails(SessionTest& f)
{
    MockScalar* mock = new MockScalar(RemoteDoubleScalar, f.m_MockSession.get(), "id2d", false, DUVE::Value(5.0));
    f.m_MockSession->addData(mock);
    kit::injectDefaultError(*mock);
    return mock;
}

MockErrorBase* initSetFails(SessionTest& f)
{
    f.initSparse1D(false, false);
    kit::injectDefaultError(*f.m_S0);
    return f.m_S0;
}

MockErrorBase* getProcedureFails(SessionTest& f)
{
    f.getMockProcedure(0, true);
    return sessionFails(f);
}

MockErrorBase* initProcedureFails(SessionTest& f)
{
    MockProcedure* procedure = f.getMockProcedure(0, true);
    kit::injectDefaultError(*procedure);
    return procedure;
}

// No element space and no set on the host.
MockErrorBase* noElementSpace(SessionTest& f)
{
    registerGated(f, f.getMockData2D("id2d"));
    return nullptr;
}

MockErrorBase* closeFails(SessionTest& f)
{
    return sessionFails(f);
}

// "d2Data" opened once and closed again.
MockErrorBase* openedAndClosedD2Data(SessionTest& f)
{
    f.initSparse3D();
    registerGated(f, f.getMockData2D("d2Data"));
    nonNull(f.m_Session->openData("d2Data"), "d2Data")->close();
    return nullptr;
}

MockErrorBase* sparse3D(SessionTest& f)
{
    f.initSparse3D();
    return nullptr;
}

// Each open closes what it got: in closing mode it gets nothing.
void openDataId2d(SessionTest& f)
{
    if (varnu::IData* data = f.m_Session->openData("id2d"))
        data->close();
}

void openScalarId2d(SessionTest& f)
{
    if (varnu::IScalarData* scalar = f.m_Session->openScalar("id2d"))
        scalar->close();
}

void openSetS0(SessionTest& f)
{
    if (varnu::ISetData* set = f.m_Session->openSet("S0"))
        set->close();
}

void openProc(SessionTest& f)
{
    if (varnu::IProcedure* procedure = f.m_Session->openProcedure("proc"))
        procedure->close();
}

// The session deletes itself whether its close throws or not.
void closeSession(SessionTest& f)
{
    Session* session = f.m_Session;
    forgetSession(f);
    session->close();
}

void openSetD2Data(SessionTest& f)
{
    if (varnu::ISetData* set = f.m_Session->openSet("d2Data"))
        set->close();
}

void openScalarD2Data(SessionTest& f)
{
    if (varnu::IScalarData* scalar = f.m_Session->openScalar("d2Data"))
        scalar->close();
}

void openMultiDimS0(SessionTest& f)
{
    if (varnu::IMultiDimData* data = f.m_Session->openMultiDim("S0"))
        data->close();
}

void clearAndReopenData(SessionTest& f, MockErrorBase* failing)
{
    kit::clearError(*failing);
    nonNull(f.m_Session->openData("id2d"), "id2d after the error")->close();
}

void clearAndReopenScalar(SessionTest& f, MockErrorBase* failing)
{
    kit::clearError(*failing);
    nonNull(f.m_Session->openScalar("id2d"), "id2d after the error")->close();
}

void clearAndReopenSet(SessionTest& f, MockErrorBase* failing)
{
    kit::clearError(*failing);
    nonNull(f.m_Session->openSet("S0"), "S0 after the error")->close();
}

// The procedure stays open for tear-down.
void clearAndReopenProcedure(SessionTest& f, MockErrorBase* failing)
{
    kit::clearError(*failing);
    nonNull(f.m_Session->openProcedure("proc"), "proc after the error");
}

void buildWorldAndReopen(SessionTest& f, MockErrorBase*)
{
    f.initDomainSets3D();
    nonNull(f.m_Session->openData("id2d"), "id2d with its element spaces")->close();
}

// The session is gone already (closeSession forgot it).
void clearOnly(SessionTest&, MockErrorBase* failing)
{
    kit::clearError(*failing);
}

void reopenD2Data(SessionTest& f, MockErrorBase*)
{
    nonNull(f.m_Session->openData("d2Data"), "d2Data")->close();
}

void reopenS0AsData(SessionTest& f, MockErrorBase*)
{
    nonNull(f.m_Session->openData("S0"), "S0")->close();
}

// The closing counts: one message for the failed open; two where the mock
// session keeps failing, so that the close the call-back makes fails too.
// The mock session clears its own error after a failing getData, so the
// close after it succeeds.
const Twin GetData = {Family::Remote, getDataFails, openDataId2d, ErrorText, clearAndReopenData, 1};
const Twin InitData = {Family::Remote, initDataFails, openDataId2d, ErrorText, clearAndReopenData, 1};
const Twin InitScalar = {Family::Remote, initScalarFails, openScalarId2d, ErrorText, clearAndReopenScalar, 1};
const Twin InitSet = {Family::Remote, initSetFails, openSetS0, ErrorText, clearAndReopenSet, 1};
const Twin GetProcedure = {Family::Remote, getProcedureFails, openProc, ErrorText, clearAndReopenProcedure, 2};
const Twin InitProcedure = {Family::Remote, initProcedureFails, openProc, ErrorText, clearAndReopenProcedure, 1};
const Twin GetElementSpace = {Family::Remote, noElementSpace, openDataId2d,
                              "expected a throw because there ain't no elementspace.", buildWorldAndReopen, 1};
const Twin FailingClose = {Family::Remote, closeFails, closeSession, nullptr, clearOnly, 0};
const Twin SetNotSet = {Family::WrongKind, openedAndClosedD2Data, openSetD2Data,
                        "expected a throw because d2Data ain't no set.", reopenD2Data, 1};
const Twin ScalarNotScalar = {Family::WrongKind, openedAndClosedD2Data, openScalarD2Data,
                              "expected a throw because d2Data ain't no scalar.", reopenD2Data, 1};
const Twin MultiDimNotMultiDim = {Family::WrongKind, sparse3D, openMultiDimS0, nullptr, reopenS0AsData, 1};

template <class E>
void throwingTwinOf(SessionTest& f, const Twin& twin)
{
    MockErrorBase* failing = twin.prepare(f);
    bool thrown = false;
    try {
        twin.call(f);
    } catch (const E&) {
        thrown = true;
    }
    if (!thrown)
        CppUnit::Asserter::fail(CppUnit::Message("assertion failed", twin.userMessage ? twin.userMessage : ""),
                                CPPUNIT_SOURCELINE());
    twin.after(f, failing);
}

void throwingTwin(SessionTest& f, const Twin& twin)
{
    if (twin.family == Family::Remote)
        throwingTwinOf<varnu::Exception>(f, twin);
    else
        throwingTwinOf<varnu::InvalidUseException>(f, twin);
}

void closingTwin(SessionTest& f, const Twin& twin)
{
    f.userCloseSessionOnError();
    twin.prepare(f);
    twin.call(f);
    VARNU_ASSERT_EQUAL(twin.closingMessages, closingCount(f));
}

// --- change queries and flush errors -------------------------------------------------

// Closing mode, one flush-error set-up, a waiting flush: the closing
// call-back holds expected messages.
void refreshDataError(SessionTest& f, void (UnitBaseTest::*setUp)(), unsigned long expected)
{
    f.userCloseSessionOnError();
    (f.*setUp)();
    f.m_Session->updateData(-1);
    VARNU_ASSERT_EQUAL(expected, closingCount(f));
}

// initDomainSets3D and the 3-D double mocks of these names under the base
// gate.
void registerData3D(SessionTest& f, std::initializer_list<const char*> names)
{
    f.initDomainSets3D();
    for (const char* name : names)
        registerGated(f, f.getMockData3D(name, false));
}

// --- request numbers -------------------------------------------------------------------

const char* const TooSlow = "this test may fail when it is running too slow";

// A delay of the element-space mock far longer than any test: its answers
// wait until the test releases them.
const int HeldMs = 600000;

// Releases the answers the element-space mock holds on every way out of a
// test, before the tear-down joins its threads.
class ReleaseAnswersOnExit {
public:
    explicit ReleaseAnswersOnExit(MockElementSpace& space) : m_space(space) {}
    ~ReleaseAnswersOnExit() { m_space.releaseAnswers(); }
    ReleaseAnswersOnExit(const ReleaseAnswersOnExit&) = delete;
    ReleaseAnswersOnExit& operator=(const ReleaseAnswersOnExit&) = delete;

private:
    MockElementSpace& m_space;
};

// A data mock answers at a gate of the test's own while the scope lasts,
// and at its earlier gate again when it ends (end(), or on any way out).
class MockGateScope {
public:
    MockGateScope(MockBaseData& mock, RunThreadState& gate) : m_mock(mock), m_before(mock.gate) { mock.gate = &gate; }
    ~MockGateScope() { end(); }
    void end() { m_mock.gate = m_before; }
    MockGateScope(const MockGateScope&) = delete;
    MockGateScope& operator=(const MockGateScope&) = delete;

private:
    MockBaseData& m_mock;
    RunThreadState* m_before;
};

// A set mock of the request-number world under the base gate.
void addSet(SessionTest& f, const char* name, std::initializer_list<ElNr> numbers, const char* parent,
            RemoteDataType type)
{
    std::vector<Coordinate<1> > coordinates;
    for (ElNr n : numbers)
        coordinates.push_back(Coordinate<1>{{n}});
    registerGated(f, new MockData<1>(f.m_MockSession.get(), name, static_cast<int>(coordinates.size()),
                                     coordinates.data(), parent, false, type));
}

// A one-dimensional data mock with the tuples (3), (4), (7) and these
// values, under the base gate.
void addData1D(SessionTest& f, RemoteDataType type, const char* name, MockValueType kind,
               const std::vector<DUVE::Value>& values, const char* range = "")
{
    MockData<1>* mock = new MockData<1>(type, f.m_MockSession.get(), name, false, kind, range);
    for (ElNr n : {3, 4, 7})
        mock->coordinates.push_back(Coordinate<1>{{n}});
    mock->values = values;
    registerGated(f, mock);
}

DUVE::Value intValue(int v)
{
    DUVE::Value value;
    value.setInt(v);
    return value;
}

DUVE::Value elementValue(int elementNumber)
{
    DUVE::Value value;
    value.setElement(elementNumber);
    return value;
}

std::string firstText(SessionTest& f)
{
    CPPUNIT_ASSERT_MESSAGE("no message", !f.m_MockCB.m_messages.empty());
    return f.m_MockCB.m_messages[0].text;
}

// --- budget tests -----------------------------------------------------------------------

// Five buffered writes, after each of which the budget holds at least what
// it held before.
void neverGivesBack(SessionTest& f, const std::vector<kit::Step>& writes)
{
    for (const kit::Step& write : writes) {
        const int before = f.sessionBufferSize();
        write.run();
        CPPUNIT_ASSERT_MESSAGE(write.what, f.sessionBufferSize() >= before);
    }
}

} // namespace

// === lookup =================================================================================

void SessionTest::testGetSameData()
{
    LOG4CXX_TRACE(logger, "testGetSameData");
    initDomainSets3D();
    registerGated(*this, getMockData2D("id2d"));
    varnu::IData* first = nonNull(m_Session->openData("id2d"), "first");
    VARNU_ASSERT_EQUAL("id2d", std::string(first->getName()));
    VARNU_ASSERT_EQUAL(0, first->getType());
    varnu::IData* second = nonNull(m_Session->openData("id2d"), "second");
    VARNU_ASSERT_EQUAL("id2d", std::string(second->getName()));
    VARNU_ASSERT_EQUAL(0, second->getType());
    VARNU_ASSERT_EQUAL(first, second);
    second->close();
}

void SessionTest::testCaseInsensitiveDataRetrieval()
{
    initSparse3D();
    registerGated(*this, getMockData3D("MultIdim", false));
    MockScalar* scalar = new MockScalar(RemoteIntScalar, m_MockSession.get(), "ScaLar", false, intValue(8));
    m_MockSession->addData(scalar, &m_RunState);
    VARNU_ASSERT_EQUAL(m_Session->openData("MultiDim"), static_cast<varnu::IData*>(m_Session->openMultiDim("multidim")));
    VARNU_ASSERT_EQUAL(m_Session->openData("s0"), static_cast<varnu::IData*>(m_Session->openSet("S0")));
    VARNU_ASSERT_EQUAL(m_Session->openData("scalar"), static_cast<varnu::IData*>(m_Session->openScalar("SCALAR")));
}

void SessionTest::testGetSet()
{
    LOG4CXX_TRACE(logger, "testGetSet");
    initElementSpace3D(10);
    initThreadedRootSet("S1", false);
    varnu::ISetData* set = nonNull(m_Session->openSet("S1"), "openSet");
    VARNU_ASSERT_EQUAL(1, set->getType());
    varnu::IData* data = nonNull(m_Session->openData("S1"), "openData");
    VARNU_ASSERT_EQUAL(1, data->getType());
    VARNU_ASSERT_EQUAL(static_cast<varnu::IData*>(set), data);
    data->close();
}

void SessionTest::testGetProcedure()
{
    LOG4CXX_TRACE(logger, "testGetProcedure");
    getMockProcedure(0, true);
    varnu::IProcedure* procedure = nonNull(m_Session->openProcedure("proc"), "proc");
    VARNU_ASSERT_EQUAL("proc", std::string(procedure->getName()));
    procedure->close();
}

// === failing remote calls ===================================================================

void SessionTest::testErrorGetData_throw()
{
    LOG4CXX_TRACE(logger, "testErrorGetData_throw");
    throwingTwin(*this, GetData);
}

void SessionTest::testErrorInitData_throw()
{
    LOG4CXX_TRACE(logger, "testErrorInitData_throw");
    throwingTwin(*this, InitData);
}

void SessionTest::testErrorInitScalar_throw()
{
    LOG4CXX_TRACE(logger, "testErrorInitScalar_throw");
    throwingTwin(*this, InitScalar);
}

void SessionTest::testErrorInitSet_throw()
{
    LOG4CXX_TRACE(logger, "testErrorInitSet_throw");
    throwingTwin(*this, InitSet);
}

void SessionTest::testErrorInitProcedure_throw()
{
    LOG4CXX_TRACE(logger, "testErrorInitProcedure_throw");
    throwingTwin(*this, InitProcedure);
}

void SessionTest::testErrorGetProcedure_throw()
{
    LOG4CXX_TRACE(logger, "testErrorGetProcedure_throw");
    throwingTwin(*this, GetProcedure);
}

void SessionTest::testErrorGetElementSpace_throw()
{
    LOG4CXX_TRACE(logger, "testErrorGetElementSpace_throw");
    throwingTwin(*this, GetElementSpace);
}

void SessionTest::testErrorClose_throw()
{
    LOG4CXX_TRACE(logger, "testErrorClose_throw");
    throwingTwin(*this, FailingClose);
}

void SessionTest::testGetSetNotSet_throw()
{
    LOG4CXX_TRACE(logger, "testGetSetNotSet_throw");
    throwingTwin(*this, SetNotSet);
}

void SessionTest::testGetScalarNotScalar_throw()
{
    LOG4CXX_TRACE(logger, "testGetScalarNotScalar_throw");
    throwingTwin(*this, ScalarNotScalar);
}

void SessionTest::testGetMultiDimNotMultiDim_throw()
{
    throwingTwin(*this, MultiDimNotMultiDim);
}

void SessionTest::testErrorGetData_close()
{
    LOG4CXX_TRACE(logger, "testErrorGetData_close");
    closingTwin(*this, GetData);
}

void SessionTest::testErrorInitData_close()
{
    LOG4CXX_TRACE(logger, "testErrorInitData_close");
    closingTwin(*this, InitData);
}

void SessionTest::testErrorInitScalar_close()
{
    LOG4CXX_TRACE(logger, "testErrorInitScalar_close");
    closingTwin(*this, InitScalar);
}

void SessionTest::testErrorInitSet_close()
{
    LOG4CXX_TRACE(logger, "testErrorInitSet_close");
    closingTwin(*this, InitSet);
}

void SessionTest::testErrorInitProcedure_close()
{
    LOG4CXX_TRACE(logger, "testErrorInitProcedure_close");
    closingTwin(*this, InitProcedure);
}

void SessionTest::testErrorGetProcedure_close()
{
    LOG4CXX_TRACE(logger, "testErrorGetProcedure_close");
    closingTwin(*this, GetProcedure);
}

void SessionTest::testErrorGetElementSpace_close()
{
    LOG4CXX_TRACE(logger, "testErrorGetElementSpace_close");
    closingTwin(*this, GetElementSpace);
}

void SessionTest::testErrorClose_close()
{
    LOG4CXX_TRACE(logger, "testErrorClose_close");
    throwingTwin(*this, FailingClose);
}

void SessionTest::testGetSetNotSet_close()
{
    LOG4CXX_TRACE(logger, "testGetSetNotSet_close");
    closingTwin(*this, SetNotSet);
}

void SessionTest::testGetScalarNotScalar_close()
{
    closingTwin(*this, ScalarNotScalar);
}

void SessionTest::testGetMultiDimNotMultiDim_close()
{
    closingTwin(*this, MultiDimNotMultiDim);
}

// === write buffers ==========================================================================

void SessionTest::testBufferOverflow()
{
    ConfigTestAccess::setMaxBufferSize(configOf(*this), 0);
    initDomainSets3D();
    registerGated(*this, getMockData3D("P", false));
    varnu::IMultiDimData* p = nonNull(m_Session->openMultiDim("P"), "P");
    const varnu::Exception e = kit::expectRefused<varnu::Exception>(
        [&] { p->insert(labels({"a", "a", "a"}), 3, true); }, "expected trhrow");
    VARNU_ASSERT_EQUAL(9, e.which());
}

void SessionTest::testMaxBufferSize()
{
    kit::expectRefused<varnu::InvalidUseException>(
        [&] { configOf(*this).setMaxBufferSize(500); },
        "Expected an exception since the amount is smaller than the max Transmit amount");
}

void SessionTest::testMaxBufferSize2()
{
    configOf(*this).setMaxTransmitSize(6000);
    configOf(*this).setMaxBufferSize(6000);
    registerGated(*this, new MockData<1>(m_MockSession.get(), "SubInt", 0, nullptr, "Integers", false,
                                         RemoteIntegerSubSet));
    varnu::ISetData* subInt = nonNull(m_Session->openSet("SubInt"), "SubInt");
    kit::injectDefaultError(*m_MockSession);
    int counter = 0;
    const varnu::Exception e = kit::expectRefused<varnu::Exception>(
        [&] {
            for (counter = 0; counter < 2000; ++counter)
                subInt->add(counter);
        },
        "should not get here");
    VARNU_ASSERT_EQUAL(666, e.which());
    VARNU_ASSERT_EQUAL(1008, counter);
}

void SessionTest::testFlushInReserve()
{
    LOG4CXX_TRACE(logger, "testFlushInReserve");
    m_RunState.deactivate();
    GateGuard guard(m_RunState);
    m_MockSession->addElementSpace(new MockElementSpace(nullptr, m_MockSession.get(), "S0", 0, nullptr, 8, 0));
    initThreadedRootSet("S0", false);
    initThreadedSet("T0", "S0", false);
    nonNull(m_Session->openSet("T0"), "T0");
    registerGated(*this, new MockData<1>(RemoteDoubleMultiDim, m_MockSession.get(), "Par", false, MockDouble));
    varnu::IMultiDimData* par = nonNull(m_Session->openMultiDim("Par"), "Par");
    m_RunState.activate();

    varnu::ITuple* tuple = par->createTuple();
    const char* const names[] = {"alt", "bee", "cog", "dol", "foo", "gal", "jug", "kid", "lux",
                                 "mow", "pax", "tag", "use", "vet", "war", "yet", "zoo"};
    for (int i = 0; i < 17; ++i) {
        tuple->getElement(0)->add(names[i]);
        par->setValue(tuple, i);
    }
    // The renumbering of the seventeen temporary numbers shows here, not in
    // tear-down's close, which swallows what fails.
    m_Session->updateData(-1);
}

void SessionTest::testClearBuffers()
{
    LOG4CXX_TRACE(logger, "testClearBuffers");
    initDomainSets3D();
    configOf(*this).setMaxBufferSize(8192);
    registerGated(*this, getMockElementData2D("elem", false, "T2"));
    varnu::IMultiDimData* elem = nonNull(m_Session->openMultiDim("elem"), "elem");
    varnu::ISetData* t2 = nonNull(m_Session->openSet("T2"), "T2");
    varnu::ITuple* tuple = elem->createTuple();
    varnu::IElement* value = elem->createElementValue();
    neverGivesBack(*this, {
                              {"twentyone", [&] { tuple->getElement(0)->add("twentyone"); }},
                              {"veintiuno", [&] { tuple->getElement(1)->add("veintiuno"); }},
                              {"tjugoett", [&] { value->add("tjugoett"); }},
                              {"setValue", [&] { elem->setValue(tuple, value); }},
                          });
    // Deleting an element that holds a temporary number realises it first:
    // the waiting flush sends everything and empties the budget, and only
    // the delete stays buffered.
    const int requestNr = SessionTestAccess::requestNr(*m_Session);
    t2->remove("tjugoett");
    CPPUNIT_ASSERT_MESSAGE("remove flushes", SessionTestAccess::requestNr(*m_Session) > requestNr);
    CPPUNIT_ASSERT_MESSAGE("the delete is buffered", SessionTestAccess::bufferSize(*m_Session) > 0);
    kit::injectDefaultError(*nonNull(m_MockSession->getMockData("T2"), "T2 mock"));
    kit::expectRefused<varnu::Exception>([&] { m_Session->updateData(-1); }, "expected the flushAll to fail.");
    m_Session->clearBuffers();
    VARNU_ASSERT_EQUAL(0ul, static_cast<unsigned long>(SessionTestAccess::bufferingCount(*m_Session)));
    VARNU_ASSERT_EQUAL(0, SessionTestAccess::bufferSize(*m_Session));
    closeSession(*this);
}

void SessionTest::testSetWrites()
{
    LOG4CXX_TRACE(logger, "testSetWrites");
    Session& session = *m_Session;
    SessionTestAccess::setRequestNr(session, 8);
    VARNU_ASSERT_EQUAL(-1, session.temporaryElementNr());
    VARNU_ASSERT_EQUAL(-2, session.temporaryElementNr());
    session.renumbered(SessionTestAccess::requestNr(session), 2);
    VARNU_ASSERT_EQUAL(-1, session.temporaryElementNr());
    VARNU_ASSERT_EQUAL(-2, session.temporaryElementNr());
    VARNU_ASSERT_EQUAL(-3, session.temporaryElementNr());
    session.renumbered(SessionTestAccess::requestNr(session), 3);

    kit::expectNoInternalException(
        [&] {
            initDomainSets3D();
            ElementSpace* s0 = nonNull(session.getCreateElementSpace("S0"), "S0");
            ElementSpace* s1 = nonNull(session.getCreateElementSpace("S1"), "S1");
            ElementSpace* s2 = nonNull(session.getCreateElementSpace("S2"), "S2");
            registerGated(*this, getMockData3D("P", false));
            varnu::IMultiDimData* p = nonNull(session.openMultiDim("P"), "P");
            Tuple* tuple = nonNull(dynamic_cast<Tuple*>(p->createTuple()), "tuple of P");
            registerGated(*this, getMockElementData2D("EP", false, "T2"));
            varnu::IMultiDimData* ep = nonNull(session.openMultiDim("EP"), "EP");
            Element& value = kit::elementOf(ep->createElementValue());

            const auto numberIn = [this](ElementSpace* space, const char* label) {
                space->obtainElement(label);
                return getStoredElement();
            };
            VARNU_ASSERT_EQUAL(-1, numberIn(s0, "aap"));
            Element* first = tuple->internalGetElement(0);
            first->setElementNr(getStoredElement());
            VARNU_ASSERT_EQUAL(-1, ElementTestAccess::cachedOrdinal(*first));
            const int noot1 = numberIn(s1, "noot");
            CPPUNIT_ASSERT_MESSAGE("noot1 is new element", noot1 < 0);
            const int noot2 = numberIn(s2, "noot");
            value.nocheck_setLabel("noot");
            VARNU_ASSERT_EQUAL(noot2, static_cast<int>(value.getElementNr()));
            VARNU_ASSERT_EQUAL(noot1, numberIn(s1, "noot"));
            CPPUNIT_ASSERT_MESSAGE("noot2 is new element", noot2 < 0);
            CPPUNIT_ASSERT(noot2 != noot1);
            const int noot = numberIn(s0, "noot");
            CPPUNIT_ASSERT_MESSAGE("noot is new element", noot < 0);
            CPPUNIT_ASSERT(noot != noot1);
            CPPUNIT_ASSERT(noot != noot2);
            VARNU_ASSERT_EQUAL(noot1, numberIn(s1, "noot"));
            VARNU_ASSERT_EQUAL(noot2, numberIn(s2, "noot"));

            session.flushAll(true, -1);
            VARNU_ASSERT_EQUAL(10, numberIn(s0, "aap"));
            VARNU_ASSERT_EQUAL(11, numberIn(s0, "noot"));
            VARNU_ASSERT_EQUAL(10, static_cast<int>(first->getElementNr()));
            VARNU_ASSERT_EQUAL(10, numberIn(s1, "noot"));
            VARNU_ASSERT_EQUAL(10, numberIn(s2, "noot"));
            VARNU_ASSERT_EQUAL(10, static_cast<int>(value.getElementNr()));
            VARNU_ASSERT_EQUAL(-1, numberIn(s0, "mies"));
        },
        "This is not what this test is about");
}

void SessionTest::testCloseAllData()
{
    initSparse3D();
    registerGated(*this, getMockData2D("P2"));
    getMockProcedure(0, true);
    nonNull(m_Session->openSet("T0"), "T0");
    nonNull(m_Session->openData("P2"), "P2");
    varnu::IMultiDimData* p2 = nonNull(m_Session->openMultiDim("P2"), "P2");
    varnu::IIterator* it = nonNull(p2->createIterator(100), "iterator");
    varnu::ITuple* tuple = p2->createTuple();
    it->next();
    it->getTuple(tuple);
    m_Session->openSet("T0");
    varnu::IProcedure* procedure = nonNull(m_Session->openProcedure("proc"), "proc");
    VARNU_ASSERT_EQUAL(6ul, static_cast<unsigned long>(SessionTestAccess::dataCount(*m_Session)));
    VARNU_ASSERT_EQUAL(4ul, static_cast<unsigned long>(SessionTestAccess::elementSpaceCount(*m_Session)));
    m_Session->closeAllData();
    VARNU_ASSERT_EQUAL(1ul, static_cast<unsigned long>(SessionTestAccess::dataCount(*m_Session)));
    VARNU_ASSERT_EQUAL(1ul, static_cast<unsigned long>(SessionTestAccess::elementSpaceCount(*m_Session)));
    procedure->run(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1);
}

// === change queries and flush errors ===========================================================

void SessionTest::testGetChanges()
{
    m_Session->setCallBack(&m_ChangesCallBack);
    registerData3D(*this, {"P", "Q", "R", "S"});
    varnu::IMultiDimData* p = nonNull(m_Session->openMultiDim("P"), "P");
    varnu::ITuple* tuple = p->createTuple();
    tuple->getElement(0)->setLabel("seven");
    tuple->getElement(1)->setLabel("siete");
    tuple->getElement(2)->setLabel("en");
    p->setValue(tuple, 3.14);
    varnu::IMultiDimData* q = nonNull(m_Session->openMultiDim("Q"), "Q");
    nonNull(m_Session->openMultiDim("R"), "R");
    nonNull(m_Session->openData("S"), "S");
    m_MockSession->setChanged("q");
    std::vector<varnu::IData*> changed;
    m_Session->updateData(changed, -1);
    VARNU_ASSERT_EQUAL(2ul, static_cast<unsigned long>(changed.size()));
    VARNU_ASSERT_EQUAL(static_cast<varnu::IData*>(p), changed[0]);
    VARNU_ASSERT_EQUAL(static_cast<varnu::IData*>(q), changed[1]);
}

void SessionTest::testRefreshDataError_close_1()
{
    LOG4CXX_TRACE(logger, "testRefreshDataError_close_1");
    refreshDataError(*this, &UnitBaseTest::faec_dirtyScalarErrorSession, 2);
}

void SessionTest::testRefreshDataError_close_3()
{
    LOG4CXX_TRACE(logger, "testRefreshDataError_close_3");
    refreshDataError(*this, &UnitBaseTest::faec_newLabelErrorElementSpace, 2);
}

// A refused set insert or delete was sent: the set's buffer is empty, and
// the close the call-back makes has nothing of it to send again and no
// failing host call, so the refusal is the one message. (A failed change
// query leaves the host session failing, so its close fails too; a failed
// label realisation leaves the label new, so the close's flush fails again:
// two messages each.)
void SessionTest::testRefreshDataError_close_4()
{
    LOG4CXX_TRACE(logger, "testRefreshDataError_close_4");
    refreshDataError(*this, &UnitBaseTest::faec_insertSetErrorSet, 1);
}

void SessionTest::testRefreshDataError_close_5()
{
    LOG4CXX_TRACE(logger, "testRefreshDataError_close_5");
    refreshDataError(*this, &UnitBaseTest::faec_deleteSetErrorSet, 1);
}

void SessionTest::testRefreshDataError_close_6()
{
    LOG4CXX_TRACE(logger, "testRefreshDataError_close_6");
    refreshDataError(*this, &UnitBaseTest::faec_insertSetErrorSet, 1);
}

void SessionTest::testRefreshData_MultipleError()
{
    LOG4CXX_TRACE(logger, "testRefreshData_MultipleError");
    userCloseSessionOnError();
    initSparse3D();
    struct Insert {
        const char* set;
        const char* label;
        MockBaseData* mock;
    };
    for (const Insert& insert : {Insert{"T0", "sixteen", m_T0}, Insert{"T1", "dieciseis", m_T1},
                                 Insert{"T2", "sexton", m_T2}}) {
        nonNull(m_Session->openSet(insert.set), insert.set)->add(insert.label);
        kit::injectDefaultError(*insert.mock);
    }
    m_Session->updateData(-1);
    VARNU_ASSERT_EQUAL(3ul, closingCount(*this));
}

void SessionTest::testFlushAndOtherErrorCombi()
{
    LOG4CXX_INFO(logger, "testFlushAndOtherErrorCombi");
    registerData3D(*this, {"P", "Q"});
    varnu::IMultiDimData* p = nonNull(m_Session->openMultiDim("P"), "P");
    p->setValue(labels({"two", "dos", "tvao"}), 2.0);
    injectError(*m_MockSession->getMockData("P"), 5, "Error in flushing P");
    userIgnoreError();
    p->flush();
    injectError(*m_MockSession->getMockData("Q"), 5, "Error in Q");
    VARNU_ASSERT_EQUAL(static_cast<varnu::IMultiDimData*>(nullptr), m_Session->openMultiDim("Q"));
    VARNU_ASSERT_EQUAL(1ul, collectedCount(*this));
    VARNU_ASSERT_EQUAL("Q: Error in Q", m_MockCB.m_messages[0].text);
    kit::clearError(*m_MockSession->getMockData("P"));
    p->getCardinality();
    VARNU_ASSERT_EQUAL(2ul, collectedCount(*this));
    VARNU_ASSERT_EQUAL("P: Error in flushing P", m_MockCB.m_messages[1].text);
}

void SessionTest::testMutipleFlushError()
{
    LOG4CXX_INFO(logger, "testMutipleFlushError");
    registerData3D(*this, {"P", "Q"});
    userIgnoreError();
    const struct {
        const char* name;
        const char* error;
    } writes[] = {{"P", "Error in flushing P"}, {"Q", "Error in flusing Q"}};
    for (const auto& write : writes) {
        nonNull(m_Session->openMultiDim(write.name), write.name)->setValue(labels({"two", "dos", "tvao"}), 2.0);
        injectError(*m_MockSession->getMockData(write.name), 5, write.error);
    }
    m_Session->updateData(-1);
    VARNU_ASSERT_EQUAL(2ul, collectedCount(*this));
}

// === bounded and background flushes =============================================================

void SessionTest::testLimitedFLIB_amount()
{
    ConfigTestAccess::setMaxFlush(configOf(*this), 2);
    initSparse3D();
    std::vector<varnu::IMultiDimData*> data;
    for (const char* name : {"P0", "P1", "P2"}) {
        registerGated(*this, getMockData3D(name, false));
        data.push_back(nonNull(m_Session->openMultiDim(name), name));
    }
    varnu::ITuple* tuple = data[0]->createTuple();
    for (int i = 0; i < 3; ++i)
        tuple->getElement(i)->setOrdinal(2);
    data[0]->setValue(tuple, 15.0);
    data[1]->setValue(tuple, 18.0);
    data[2]->setValue(tuple, 21.0);
    m_RunState.deactivate();
    GateGuard guard(m_RunState);
    // Set only now: the set contents that the writes above wait for have
    // the session's long time-out, and only the admission wait below meets
    // the short one.
    setSessionTimeOut(200);
    data[0]->flush();
    data[1]->flush();
    // The two answers wait at the closed gate: the refusal does not race
    // them.
    kit::expectRefused<varnu::CommunicationException>(
        [&] { data[2]->flush(); }, "expected a timeout because flush can only start if others are done");
    m_RunState.activate();
}

void SessionTest::testBoundedFlibUndelayed()
{
    for (int refused : {-1, 0})
        kit::expectRefused<varnu::InvalidUseException>(
            [&] { configOf(*this).setMaxFlush(refused); },
            "Expected an exception since the amount amount of flushes should be positive.");
    configOf(*this).setMaxFlush(1);
    initDomainSets3D();
    std::vector<varnu::IMultiDimData*> data;
    for (const char* name : {"P1", "P2"}) {
        registerGated(*this, getMockData2D(name));
        data.push_back(nonNull(m_Session->openMultiDim(name), name));
    }
    configOf(*this).setMaxFlush(1);
    for (varnu::IMultiDimData* d : data)
        d->setValue(labels({"one", "dos"}), 4.0);
    data[0]->flush();
    VARNU_ASSERT_EQUAL(0, m_MockSession->getMockData("P2")->flushCount);
}

void SessionTest::testBoundedFlibDelayed()
{
    initDomainSets3D();
    // Opens the own gate 10 ms after its start, in the second round.
    ThreadDelay delay(&m_OwnGate, 10);
    m_OwnGate.deactivate();
    GateGuard guard(m_OwnGate);
    guard.joinOnExit(delay);
    std::vector<varnu::IMultiDimData*> data;
    std::vector<MockBaseData*> mocks;
    for (const char* name : {"A", "B", "C"}) {
        MockData<2>* mock = getMockData2D(name);
        m_MockSession->addData(mock, &m_OwnGate);
        guard.joinOnExit(*mock);
        mocks.push_back(mock);
        data.push_back(nonNull(m_Session->openMultiDim(name), name));
    }
    const auto flushCounts = [&](int expected) {
        for (MockBaseData* mock : mocks)
            VARNU_ASSERT_EQUAL_MESSAGE(mock->name, expected, mock->flushCount);
    };
    for (varnu::IMultiDimData* d : data)
        d->setValue(labels({"one", "dos"}), 3.0);
    configOf(*this).setMaxFlush(2);
    setSessionTimeOut(50);
    data[0]->flush();
    data[1]->flush();
    // Both answers wait at the closed gate, so the third flush's wait
    // expires whatever the machine's speed.
    kit::expectRefused<varnu::CommunicationException>([&] { data[2]->flush(); },
                                                 " waits for parB.flush() since MaxFlushInBackground == 2");
    // Every later wait has all the time it needs.
    setSessionTimeOut(10000);
    m_OwnGate.activate();
    m_Session->updateData(-1);
    flushCounts(1);

    m_OwnGate.deactivate();
    for (varnu::IMultiDimData* d : data)
        d->setValue(labels({"one", "dos"}), 4.0);
    configOf(*this).setMaxFlush(3);
    for (varnu::IMultiDimData* d : data)
        d->flush();
    delay.start();
    m_Session->updateData(-1);
    delay.join();
    flushCounts(2);
}

void SessionTest::testFlibAll()
{
    RunThreadState local;
    local.deactivate();
    GateGuard guard(local);
    initSparse3D();
    MockData<2>* mock = getMockData2D("P");
    m_MockSession->addData(mock, &local);
    guard.joinOnExit(*mock);
    varnu::IMultiDimData* p = nonNull(m_Session->openMultiDim("P"), "P");
    varnu::ISetData* t0 = nonNull(m_Session->openSet("T0"), "T0");
    configOf(*this).setMaxTransmitSize(6000);
    configOf(*this).setMaxBufferSize(6000);
    m_Session->reserveBuffer(5250);
    // Long beside every answer that comes; the one expiry below comes from
    // the closed local gate.
    setSessionTimeOut(1000);
    p->insert(labels({"four", "tres"}), 3.14);
    try {
        for (int i = 0; i < 20; ++i)
            t0->add(("new" + std::to_string(i)).c_str());
    } catch (const varnu::Exception& e) {
        local.activate();
        CPPUNIT_FAIL(e.what());
    }
    local.activate();
    m_Session->updateData(-1);

    p->insert(labels({"new2", "tres"}), 3.14);
    kit::expectNoInternalException([&] { m_Session->reserveBuffer(5750); }, "this is not what this test is about.");
    local.deactivate();
    bool timedOut = false;
    try {
        for (int i = 0; i < 20; ++i)
            t0->remove(("new" + std::to_string(i)).c_str());
    } catch (const varnu::CommunicationException&) {
        timedOut = true;
    }
    local.activate();
    CPPUNIT_ASSERT_MESSAGE("expected a time out", timedOut);
    mock->waitForThreadsToStop();
}

// === time-outs, request numbers, options, encoding ==============================================

void SessionTest::setUpForRequestNrTest()
{
    LOG4CXX_TRACE(logger, "setUpForRequestNrTest");
    static const char* labels[] = {"zero", "one", "two", "three", "four", "five",
                                   "six", "seven", "eight", "nine", "ten"};
    m_MockSession->addElementSpace(new MockElementSpace(nullptr, m_MockSession.get(), "S0", 11, labels, 8, 0));
    addSet(*this, "S0", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "", RemoteLabelRootSet);
    addSet(*this, "T0", {2, 3, 4, 7, 10}, "S0", RemoteLabelSubSet);
    // The integers as they stand, not as integer element numbers: 10 is no
    // member, so add(10) always leaves an insert to flush.
    addSet(*this, "SubInt", {2, 4, 6, 8, 10, 12}, "Integers", RemoteIntegerSubSet);
    addData1D(*this, RemoteDoubleMultiDim, "doubledata", MockDouble,
              {DUVE::Value(2.0), DUVE::Value(3.7), DUVE::Value(5.8)});
    addData1D(*this, RemoteIntMultiDim, "intdata", MockInt, {intValue(2), intValue(3), intValue(5)});
    addData1D(*this, RemoteStringMultiDim, "stringdata", MockString,
              {DUVE::Value("stringtwo"), DUVE::Value("stringthree"), DUVE::Value("stringfive")});
    addData1D(*this, RemoteElementMultiDim, "elementdata", MockElement,
              {elementValue(4), elementValue(8), elementValue(6)}, "SubInt");
    configOf(*this).setMaxBufferSize(1048576);
}

void SessionTest::fillBuffersForRequestNrTest()
{
    LOG4CXX_TRACE(logger, "fillBuffersForRequestNrTest");
    nonNull(m_Session->openSet("SubInt"), "SubInt")->add(10);
    nonNull(m_Session->openSet("T0"), "T0")->add("eleven");
    varnu::IMultiDimData* doubles = nonNull(m_Session->openMultiDim("doubledata"), "doubledata");
    varnu::IMultiDimData* ints = nonNull(m_Session->openMultiDim("intdata"), "intdata");
    varnu::IMultiDimData* strings = nonNull(m_Session->openMultiDim("stringdata"), "stringdata");
    varnu::IMultiDimData* elements = nonNull(m_Session->openMultiDim("elementdata"), "elementdata");
    varnu::ITuple* tuple = elements->createTuple();
    varnu::IElement* value = elements->createElementValue();
    value->setIntLabel(10);
    tuple->getElement(0)->setLabel("eleven");
    doubles->setValue(tuple, 1.8);
    ints->setValue(tuple, 6);
    strings->setValue(tuple, "stringsix");
    elements->setValue(tuple, value);
}

void SessionTest::testTimeOut()
{
    LOG4CXX_TRACE(logger, "testTimeOut");
    userIgnoreError();
    initSparse1D(false, false);
    m_RunState.deactivate();
    GateGuard guard(m_RunState);
    varnu::ISetData* t0 = nonNull(m_Session->openSet("T0"), "T0");
    // Only the wait for the contents, held at the closed gate, meets the
    // 1 ms.
    setSessionTimeOut(1);
    t0->add("nine");
    m_RunState.activate();
    VARNU_ASSERT_EQUAL(1ul, collectedCount(*this));
    VARNU_ASSERT_EQUAL(7, m_MockCB.m_messages[0].code);
}

void SessionTest::testUpdateDataTimeOut()
{
    LOG4CXX_TRACE(logger, "testUpdateDataTimeOut");
    initSparse1D(false, false);
    ThreadDelay a(&m_OwnGate, 1500);
    MockData<1>* mock = new MockData<1>(RemoteDoubleMultiDim, m_MockSession.get(), "P", false, MockDouble);
    m_MockSession->addData(mock, &m_OwnGate);
    varnu::IMultiDimData* p = nonNull(m_Session->openMultiDim("P"), "P");
    nonNull(m_Session->openSet("T0"), "T0")->add("nine");
    p->setValue(labels({"nine"}), 9.0);
    ChainedThreadDelay b(&m_RunState, 1500, &a);
    m_RunState.deactivate();
    m_OwnGate.deactivate();
    GateGuard guard;
    guard.reopenOnExit(m_RunState);
    guard.reopenOnExit(m_OwnGate);
    guard.joinOnExit(b);
    guard.joinOnExit(a);
    guard.joinOnExit(*mock);
    userIgnoreError();
    // B opens the base gate after 1.5 s (the insert's answer), then starts
    // A, which opens the own gate 1.5 s later: after the 2 s deadline.
    b.start();
    m_Session->updateData(2);
    b.join();
    a.join();
    VARNU_ASSERT_EQUAL(1ul, collectedCount(*this));
    VARNU_ASSERT_EQUAL(7, m_MockCB.m_messages[0].code);
    LOG4CXX_TRACE(logger, "exit normal testUpdateDataTimeOut");
}

void SessionTest::testRequestNr_renumber()
{
    LOG4CXX_TRACE(logger, "testRequestNr_renumber");
    setUpForRequestNrTest();
    userIgnoreError();
    fillBuffersForRequestNrTest();
    MockElementSpace* space = nonNull(m_MockSession->getMockES("S0"), "S0 mock");
    setSessionTimeOut(5);
    // The numbers of "eleven" are held until the test lets them go, and
    // carry the host's error: accepted late, they would fail the next flush.
    space->delay = HeldMs;
    kit::injectDefaultError(*space);
    ReleaseAnswersOnExit release(*space);
    m_Session->updateData(-1);
    try {
        VARNU_ASSERT_EQUAL_MESSAGE(TooSlow, 1ul, collectedCount(*this));
        VARNU_ASSERT_EQUAL("Session: Timeout while waiting for new elementnumbers: 1 new label was not realised and is "
                           "dropped, with 4 buffered writes that needed it.",
                           firstText(*this));
    } catch (...) {
        m_Session->clearBuffers();
        throw;
    }
    kit::clearError(*space);
    // The late answer is in before the second flush starts.
    space->releaseAnswers();
    space->stopThreads();
    m_Session->clearBuffers();
    // Nothing is held now: every wait has all the time it needs.
    setSessionTimeOut(60000);
    space->delay = 0;
    fillBuffersForRequestNrTest();
    m_Session->updateData(-1);
    VARNU_ASSERT_EQUAL(1ul, collectedCount(*this));
}

void SessionTest::testRequestNrData(const char* name)
{
    setUpForRequestNrTest();
    RunThreadState gate;
    // Long: the test opens the gate itself once the flush gave up, and the
    // delay then ends at once.
    ThreadDelay delay(&gate, 60000);
    gate.deactivate();
    GateGuard guard(gate);
    guard.joinOnExit(delay);
    fillBuffersForRequestNrTest();
    // Room for the label numbers and the inserts, each wait on its own, on
    // a loaded machine too; only the answer held at the closed gate meets
    // it.
    setSessionTimeOut(5000);
    MockBaseData* mock = nonNull(m_MockSession->getMockData(name), name);
    // On every way out the mock's threads are joined while the local gate
    // still stands (the guard opens it first), and the mock answers at the
    // base gate again, also for the flush of the session's close.
    guard.joinOnExit(*mock);
    MockGateScope held(*mock, gate);
    // The held answer carries the host's error: accepted late, it would fail
    // the next flush.
    kit::injectDefaultError(*mock);
    userIgnoreError();
    delay.start();
    m_Session->updateData(-1);
    kit::clearError(*mock);
    gate.activate();
    VARNU_ASSERT_EQUAL_MESSAGE(TooSlow, 1ul, collectedCount(*this));
    delay.join();
    VARNU_ASSERT_EQUAL("Session: Timeout while waiting for flushes to return.", firstText(*this));
    // The late answer is delivered, and the mock waits at the base gate
    // again before the local gate goes.
    mock->waitForThreadsToStop();
    held.end();
    m_Session->clearBuffers();
    // Nothing is held now: every wait has all the time it needs.
    setSessionTimeOut(60000);
    fillBuffersForRequestNrTest();
    m_Session->updateData(-1);
    VARNU_ASSERT_EQUAL(1ul, collectedCount(*this));
}

void SessionTest::testRequestNr_ElementData()
{
    LOG4CXX_TRACE(logger, "testRequestNr_ElementData");
    testRequestNrData("elementdata");
}

void SessionTest::testRequestNr_StringData()
{
    LOG4CXX_TRACE(logger, "testRequestNr_StringData");
    testRequestNrData("stringdata");
}

void SessionTest::testRequestNr_DoubleData()
{
    LOG4CXX_TRACE(logger, "testRequestNr_DoubleData");
    testRequestNrData("doubledata");
}

void SessionTest::testRequestNr_IntData()
{
    LOG4CXX_TRACE(logger, "testRequestNr_IntData");
    testRequestNrData("intdata");
}

void SessionTest::testRequestNr_Set()
{
    LOG4CXX_TRACE(logger, "testRequestNr_Set");
    testRequestNrData("T0");
}

void SessionTest::testRequestNr_IntSet()
{
    LOG4CXX_TRACE(logger, "testRequestNr_IntSet");
    testRequestNrData("SubInt");
}

void SessionTest::testGetOptions()
{
    LOG4CXX_TRACE(logger, "testGetOptions");
    Config config;
    config.setTimeout(1);
    Common::SmartPtr<TULK::IConfig> tulkConfig(TULK::ICore::standardConfig());
    Common::SmartPtr<TULK::ICore> core(TULK::ICore::createInstance(nullptr, tulkConfig.get()));

    // Each session's values are read before it closes, so that a failed
    // check leaves nothing open.
    Session* application = new Session(core.get(), nullptr, &config, nullptr);
    config.setTimeout(2);
    const int applicationSeconds = application->getConfig()->getTimeout();
    const Common::TimeDelta applicationWait = SessionTestAccess::timeout(*application);
    application->close();
    VARNU_ASSERT_EQUAL(1, applicationSeconds);
    VARNU_ASSERT_EQUAL(Common::TimeDelta::FromMicroseconds(applicationSeconds * 1000000LL), applicationWait);

    core = TULK::ICore::createInstance(nullptr, tulkConfig.get());
    Session* selfTest = new Session(&config, core.get(), nullptr);
    config.setTimeout(3);
    const int selfTestSeconds = selfTest->getConfig()->getTimeout();
    const Common::TimeDelta selfTestWait = SessionTestAccess::timeout(*selfTest);
    selfTest->close();
    core = nullptr;
    VARNU_ASSERT_EQUAL(2, selfTestSeconds);
    VARNU_ASSERT_EQUAL(Common::TimeDelta::FromMicroseconds(selfTestSeconds * 1000000LL), selfTestWait);
}

void SessionTest::testCloseWhileLabelsComeIn()
{
    LOG4CXX_TRACE(logger, "testCloseWhileLabelsComeIn");
    static const char* labels[] = {"bas", "ble", "bar", "bak", "brr", "baf", "bok", "boo", "bam",
                                   "bit", "bos", "bin", "",    "bus", "bor", "bis", "bro", "bli"};
    Common::SmartPtr<TULK::IConfig> tulkConfig(TULK::ICore::standardConfig());
    for (int delay = 0; delay < 5; ++delay) {
        Common::SmartPtr<TULK::ICore> core(TULK::ICore::createInstance(nullptr, tulkConfig.get()));
        Config config;
        m_MockSession->open();
        Session* session = new Session(&config, core.get(), m_MockSession.get());
        m_MockSession->addElementSpace(new MockElementSpace(nullptr, m_MockSession.get(), "Bs", 18, labels, 4, delay));
        bool internal = false;
        try {
            session->getCreateElementSpace("Bs");
        } catch (const InternalException&) {
            internal = true;
        }
        session->close();
        CPPUNIT_ASSERT_MESSAGE("This is not what this test is about", !internal);
    }
}

void SessionTest::testCharacterEncoding()
{
    LOG4CXX_TRACE(logger, "testCharacterEncoding");
    std::string locale;
    Common::CharSetConverter::getCurrentLocaleCharSet(locale);
    Config config;
    VARNU_ASSERT_EQUAL("UTF-8", std::string(config.getCharacterEncoding()));
    config.setCurrentLocaleCharacterEncoding();
    VARNU_ASSERT_EQUAL(locale, std::string(config.getCharacterEncoding()));

    const struct {
        const char* name;
        bool accepted;
    } names[] = {{"Floor", false}, {"UTF-8", true},         {"ASCII", true}, {"UTF-16", false},
                 {"utf32", false}, {"WINDOWS-1250", true}, {"", true}};
    for (const auto& row : names) {
        bool refused = false;
        try {
            config.setCharacterEncoding(row.name);
        } catch (const varnu::InvalidUseException&) {
            refused = true;
        }
        if (refused && row.accepted)
            CPPUNIT_FAIL("ok");
        if (!refused && !row.accepted)
            CPPUNIT_FAIL("not ok");
    }
    VARNU_ASSERT_EQUAL("UTF-8", std::string(config.getCharacterEncoding()));
}

} // namespace duzo4rar
