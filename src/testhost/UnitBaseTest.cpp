/*
 * Gives each test a real Session that talks to a mock session instead of a host, and builds the
 * standard sets and data on it. setUp must run first, since the other helpers use the two sessions
 * it creates. A test then registers element spaces, root sets and subsets, and opens them through
 * the session. The data mocks registered here share one gate, m_RunState, so closing it holds back
 * their answers together. tearDown opens the gate, ends the mocks and closes the session, unless
 * the session has already closed itself on an error; the destructor then does what is left.
 */
#include "testhost/UnitBaseTest.h"

#include "data/BaseData.h"
#include "session/Config.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/ElementSpace.h"
#include "sets/IntegerSubSet.h"
#include "sets/Tuple.h"
#include "testhost/DataTestAccess.h"
#include "testhost/FlushAllErrorCases.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockProcedure.h"
#include "testhost/SessionTestAccess.h"
#include "testhost/TestWorld.h"

#include "Common/Time.h"
#include "TULK/Core.h"

#include <log4cxx/logger.h>

#include <sstream>
#include <string>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.UnitBaseTest"));

// The texts behind UnitBaseTest::m_Labels and the table of pointers to them.
struct LabelList {
    LabelList()
    {
        for (int i = 0; i < UnitBaseTest::LabelListSize; ++i) {
            texts[i] = "label" + std::to_string(i + 1);
            // The pointer refers into texts[i], so the string must have its final value first and
            // the object must not be copied or moved afterwards. Index 0 gives "label1".
            pointers[i] = texts[i].c_str();
        }
    }
    std::string texts[UnitBaseTest::LabelListSize];
    const char* pointers[UnitBaseTest::LabelListSize];
};

const char* const* labelList()
{
    // Built on the first call and kept until the program exits, so the pointers handed out stay
    // valid for the tests.
    static const LabelList list;
    return list.pointers;
}

} // namespace

// Set during dynamic initialisation: a static initialiser in another source file may run earlier
// and still find null here.
const char* const* const UnitBaseTest::m_Labels = labelList();

// Creates no session yet: the pointers start as null and setUp fills in the sessions. The gate
// starts open, so answers flow until a test closes it.
UnitBaseTest::UnitBaseTest()
    : m_Session(nullptr),
      m_RunState(),
      m_MockSession(),
      m_S0(nullptr),
      m_S1(nullptr),
      m_S2(nullptr),
      m_T0(nullptr),
      m_T1(nullptr),
      m_T2(nullptr),
      m_U0(nullptr),
      m_U1(nullptr),
      m_MockCB(),
      m_MockCallBackSessionClose(),
      m_CloseOnError(false),
      m_TestName(),
      m_TransportConfig()
{
}

UnitBaseTest::~UnitBaseTest()
{
    // After a session closed itself on an error the mock session is still
    // held here, and threads of its mocks may wait at the gate: they are let
    // through and joined before the gate goes.
    m_RunState.activate();
    // Null after a tearDown that ran through, so this acts when tearDown returned early or did not
    // get this far.
    if (m_MockSession) {
        m_MockSession->tearDown();
        m_MockSession = nullptr;
    }
}

void UnitBaseTest::currentTestName(const std::string& name)
{
    m_TestName = name;
}

void UnitBaseTest::setUp()
{
    LOG4CXX_INFO(logger, "setUp " << m_TestName);
    m_MockSession = new MockSession();
    Common::SmartPtr<TULK::IConfig> tulkConfig(TULK::ICore::standardConfig());
    // Text in m_TransportConfig is read on top of the standard configuration, and an empty text
    // leaves the standard as it is. It must be set before setUp, because the core is created from
    // it just below.
    if (!m_TransportConfig.empty()) {
        std::istringstream in(m_TransportConfig);
        tulkConfig->read(in);
    }
    Common::SmartPtr<TULK::ICore> core(TULK::ICore::createInstance(nullptr, tulkConfig.get()));
    Config config;
    // In this order: the buffer size may not drop below the transmit size,
    // whose default is far above 8192.
    config.setMaxTransmitSize(5120);
    config.setMaxBufferSize(8192);
    config.setTimeout(10);
    // The session works on its own copy of config, so later changes must go through
    // setSessionMaxTransmitSize and setSessionMaxBufferSize.
    m_Session = new Session(&config, core.get(), m_MockSession.get());
    m_CloseOnError = false;
}

void UnitBaseTest::tearDown()
{
    LOG4CXX_INFO(logger, "tearDown " << m_TestName);
    // Only a session that did close itself is left alone: a test that ends
    // before its first failure still has an open session to close.
    if (sessionClosedOnError())
        return;
    // An exception during the clean-up is swallowed, so it does not replace the test's own result
    // and m_Session is still cleared below.
    try {
        // A test that failed with the gate closed would otherwise leave the
        // mock threads waiting, and the join below with them.
        m_RunState.activate();
        // The mocks end before the session closes, so none of their threads is still delivering an
        // answer while the session shuts down.
        if (m_MockSession) {
            m_MockSession->tearDown();
            m_MockSession = nullptr;
        }
        if (m_Session)
            m_Session->close();
    } catch (...) {
    }
    m_Session = nullptr;
}

void UnitBaseTest::testTest()
{
    CPPUNIT_ASSERT_MESSAGE("this test will never fail...", true);
}

// --- error modes -----------------------------------------------------------------

void UnitBaseTest::userIgnoreError()
{
    // The session gets a plain pointer to a member of the fixture, so the fixture must stay alive
    // as long as the session may report errors.
    m_Session->setCallBack(&m_MockCB);
}

void UnitBaseTest::userCloseSessionOnError()
{
    m_Session->setCallBack(&m_MockCallBackSessionClose);
    m_MockCallBackSessionClose.m_SessionToClose = m_Session;
    // Records the mode, not a closed session; sessionClosedOnError combines it with the messages
    // received.
    m_CloseOnError = true;
}

bool UnitBaseTest::sessionClosedOnError() const
{
    // Both parts count: with the mode set and no message yet, the result is false and tearDown
    // closes the session as usual; after the first message it is true and tearDown leaves the
    // session alone.
    return m_CloseOnError && !m_MockCallBackSessionClose.m_messages.empty();
}

// --- accessors -----------------------------------------------------------------------

int UnitBaseTest::sessionBufferSize()
{
    return SessionTestAccess::bufferSize(*m_Session);
}

void UnitBaseTest::setSessionTimeOut(int milliseconds)
{
    LOG4CXX_TRACE(logger, "setSessionTimeOut");
    // Widened before the multiplication, because an int product would overflow from 2147484
    // milliseconds upwards. This sets the receivers' time-out directly and leaves the
    // configuration unchanged.
    SessionTestAccess::setTimeout(*m_Session, Common::TimeDelta::FromMicroseconds(int64_t(milliseconds) * 1000));
}

void UnitBaseTest::setSessionMaxTransmitSize(int bytes)
{
    // When a test lowers both limits, this one goes first, for the reason given in setUp.
    SessionTestAccess::config(*m_Session).setMaxTransmitSize(bytes);
}

void UnitBaseTest::setSessionMaxBufferSize(int bytes)
{
    SessionTestAccess::config(*m_Session).setMaxBufferSize(bytes);
}

// Counts the negative entries among the numbers in the write buffer of the main view: 3, -1, -2, 7
// gives 2. A number listed twice counts twice, and data without a buffer gives 0.
int UnitBaseTest::tempNrsInBuffer(MultiDimAdmin* data)
{
    const BufferBase* buffer = MultiDimViewTestAccess::buffer(*MultiDimAdminTestAccess::main(*data));
    if (!buffer)
        return 0;
    int count = 0;
    for (ElNr n : BufferTestAccess::numbers(*buffer)) {
        if (n < 0)
            ++count;
    }
    return count;
}

int UnitBaseTest::getStoredElement()
{
    return ElementSpace::s_StackElementNr;
}

void UnitBaseTest::setStoredElement(int elementNumber)
{
    // The value is static, so it is shared by all sessions. Neither setUp nor tearDown assigns it,
    // so a test that changes it should save the old value with getStoredElement and put it back.
    ElementSpace::s_StackElementNr = elementNumber;
}

// --- the mocks ---------------------------------------------------------------------------

void UnitBaseTest::setDefaultError(BaseData* data)
{
    // The mock is looked up by the name of the session's data object, so it must have been
    // registered under that same name.
    MockBaseData* mock = m_MockSession->getMockData(data->getName());
    // A fixture's mistake fails its test rather than the whole run.
    CPPUNIT_ASSERT_MESSAGE(data->getName(), mock);
    mock->setDefaultError();
}

BaseSet* UnitBaseTest::getBaseSet(const char* name)
{
    // Gives null both when openSet returns null and when the object is not a BaseSet, so callers
    // have to check the result.
    return dynamic_cast<BaseSet*>(m_Session->openSet(name));
}

// --- the standard test world ----------------------------------------------------------

MockBaseData* UnitBaseTest::registerWithGate(MockBaseData* mock)
{
    // Registration passes ownership to the mock session; the pointer returned is only for reaching
    // the mock later and must not be deleted.
    m_MockSession->addData(mock, &m_RunState);
    return mock;
}

void UnitBaseTest::createElementSpace(const char* name, const char* const* labels, int n)
{
    LOG4CXX_TRACE(logger, "createElementSpace");
    // The mock has to be registered before the session asks for the labels. It is added without
    // m_RunState, unlike the data mocks.
    m_MockSession->addElementSpace(TestWorld::makeElementSpace(m_MockSession.get(), name, labels, n));
    // The session's own element space of that root set, which asks the mock
    // for its labels at once.
    m_Session->getCreateElementSpace(name);
}

void UnitBaseTest::initElementSpace1D(int n)
{
    LOG4CXX_TRACE(logger, "initElementSpace1D");
    createElementSpace("S0", TestWorld::S0Labels, n);
}

void UnitBaseTest::initElementSpace2D(int n)
{
    LOG4CXX_TRACE(logger, "initElementSpace2D");
    // Each larger world builds on the smaller one, so a test calls just one of the three
    // functions. The same n applies to every space and may not exceed LabelCount.
    initElementSpace1D(n);
    createElementSpace("S1", TestWorld::S1Labels, n);
}

void UnitBaseTest::initElementSpace3D(int n)
{
    LOG4CXX_TRACE(logger, "initElementSpace3D");
    initElementSpace2D(n);
    createElementSpace("S2", TestWorld::S2Labels, n);
}

MockBaseData* UnitBaseTest::initThreadedRootSet(const char* name, bool readOnly)
{
    LOG4CXX_TRACE(logger, "initThreadedRootSet");
    return registerWithGate(createMockRootSet(m_MockSession.get(), name, readOnly));
}

void UnitBaseTest::initRootSets1D(bool readOnly)
{
    LOG4CXX_TRACE(logger, "initRootSets1D");
    m_S0 = initThreadedRootSet("S0", readOnly);
}

void UnitBaseTest::initRootSets2D()
{
    LOG4CXX_TRACE(logger, "initRootSets2D");
    // The read-only choice exists for the one-dimensional world alone; the root sets made here and
    // in initRootSets3D are writable.
    initRootSets1D(false);
    m_S1 = initThreadedRootSet("S1", false);
}

void UnitBaseTest::initRootSets3D()
{
    LOG4CXX_TRACE(logger, "initRootSets3D");
    initRootSets2D();
    m_S2 = initThreadedRootSet("S2", false);
}

MockBaseData* UnitBaseTest::initThreadedSet(const char* name, const char* parentSetName, bool readOnly)
{
    LOG4CXX_TRACE(logger, "initThreadedSet");
    // The contents are fixed to SubSubElements, 12 and 18, whatever the name or parent.
    return registerWithGate(TestWorld::makeSubSet(m_MockSession.get(), name, TestWorld::SubSubElements,
                                                  TestWorld::SubSubSize, parentSetName, readOnly));
}

void UnitBaseTest::initSubSub2D()
{
    LOG4CXX_TRACE(logger, "initSubSub2D");
    // The parents are given by name and are not created here: initSparse3D and initDomainSets3D
    // register both "T0" and "T1", while initSparse1D registers only "T0".
    m_U0 = initThreadedSet("U0", "T0", false);
    m_U1 = initThreadedSet("U1", "T1", false);
}

void UnitBaseTest::initSparse1D(bool subsetReadOnly, bool rootReadOnly)
{
    LOG4CXX_TRACE(logger, "initSparse1D");
    // Built from the bottom up: labels first, then the root set, then the subset that names "S0"
    // as its parent.
    initElementSpace1D(TestWorld::LabelCount);
    initRootSets1D(rootReadOnly);
    m_T0 = registerWithGate(TestWorld::makeSubSet(m_MockSession.get(), "T0", TestWorld::Sparse1DT0,
                                                  TestWorld::SparseSize, "S0", subsetReadOnly));
}

void UnitBaseTest::initSparse3D()
{
    LOG4CXX_TRACE(logger, "initSparse3D");
    initElementSpace3D(TestWorld::LabelCount);
    initRootSets3D();
    MockSession* session = m_MockSession.get();
    // The fixture keeps the three mocks so that a test can reach them directly, for example to
    // change their behaviour before opening the sets.
    m_T0 = registerWithGate(
        TestWorld::makeSubSet(session, "T0", TestWorld::Sparse3DT0, TestWorld::SparseSize, "S0", false));
    m_T1 = registerWithGate(
        TestWorld::makeSubSet(session, "T1", TestWorld::Sparse3DT1, TestWorld::SparseSize, "S1", false));
    m_T2 = registerWithGate(
        TestWorld::makeSubSet(session, "T2", TestWorld::Sparse3DT2, TestWorld::SparseSize, "S2", false));
}

void UnitBaseTest::initDomainSets3D()
{
    LOG4CXX_TRACE(logger, "initDomainSets3D");
    // Ten labels give the numbers 0 to 9, just enough for DomainElements, and keep the holes at
    // 13, 17 and 18 out of this world.
    initElementSpace3D(10);
    initRootSets3D();
    const char* const subsets[][2] = {{"T0", "S0"}, {"T1", "S1"}, {"T2", "S2"}};
    for (const auto& subset : subsets) {
        // The mocks are not stored, so m_T0, m_T1 and m_T2 keep their earlier values, null in a
        // new fixture.
        registerWithGate(TestWorld::makeSubSet(m_MockSession.get(), subset[0], TestWorld::DomainElements,
                                               TestWorld::DomainSize, subset[1], false));
    }
}

IntegerSubSet* UnitBaseTest::initInt1D(bool readOnly, const char* name)
{
    LOG4CXX_TRACE(logger, "initInt1D");
    // Registered first, because openSet on the next line needs the mock to answer for this name.
    // Use "SubInt" as the name if createIntTuple1D is to find the set.
    registerWithGate(TestWorld::makeIntSubSet(m_MockSession.get(), name, readOnly));
    return dynamic_cast<IntegerSubSet*>(m_Session->openSet(name));
}

Tuple* UnitBaseTest::createTuple(std::initializer_list<const char*> setNames)
{
    // The smart pointers hold a reference to each set while the domain is built. The order of the
    // names is the order of the dimensions.
    std::vector<Common::SmartPtr<BaseSet> > domain;
    for (const char* name : setNames)
        domain.push_back(dynamic_cast<BaseSet*>(m_Session->openSet(name)));
    // A set that could not be opened, or is not a BaseSet, leaves a null entry, so the dimension
    // still equals the number of names. The caller receives a new object.
    return new Tuple(static_cast<int>(domain.size()), domain);
}

Tuple* UnitBaseTest::createTuple1D()
{
    LOG4CXX_TRACE(logger, "createTuple1D");
    return createTuple({"T0"});
}

Tuple* UnitBaseTest::createTuple2D()
{
    LOG4CXX_TRACE(logger, "createTuple2D");
    return createTuple({"T0", "T1"});
}

Tuple* UnitBaseTest::createTuple3D()
{
    LOG4CXX_TRACE(logger, "createTuple3D");
    return createTuple({"T0", "T1", "T2"});
}

Tuple* UnitBaseTest::createIntTuple1D()
{
    LOG4CXX_TRACE(logger, "createIntTuple1D");
    return createTuple({"SubInt"});
}

MockData<2>* UnitBaseTest::getMockData2D(const char* name)
{
    LOG4CXX_TRACE(logger, "getMockData2D");
    // This and the following data and scalar getters only build the mock. The test must register
    // it with the mock session before the session can open it, and may adjust it before that.
    return TestWorld::makeData2D(m_MockSession.get(), name);
}

MockData<3>* UnitBaseTest::getMockData3D(const char* name, bool readOnly)
{
    LOG4CXX_TRACE(logger, "getMockData3D");
    return TestWorld::makeData3D(m_MockSession.get(), name, readOnly);
}

MockData<2>* UnitBaseTest::getMockElementData2D(const char* name, bool readOnly, const char* rangeSetName)
{
    LOG4CXX_TRACE(logger, "getMockElementData2D");
    return TestWorld::makeElementData2D(m_MockSession.get(), name, readOnly, rangeSetName);
}

MockData<2>* UnitBaseTest::getMockIntData2D(const char* name, bool readOnly)
{
    LOG4CXX_TRACE(logger, "getMockIntData2D");
    return TestWorld::makeIntData2D(m_MockSession.get(), name, readOnly);
}

MockData<2>* UnitBaseTest::getMockStringData2D(const char* name, bool readOnly)
{
    LOG4CXX_TRACE(logger, "getMockStringData2D");
    return TestWorld::makeStringData2D(m_MockSession.get(), name, readOnly);
}

MockScalar* UnitBaseTest::getMockScalar(double value)
{
    LOG4CXX_TRACE(logger, "getMockScalar");
    // The name is fixed, so a test opens the data as "scalar".
    return TestWorld::makeDoubleScalar(m_MockSession.get(), "scalar", value);
}

MockProcedure* UnitBaseTest::getMockProcedure(int delayMs, bool cancellable)
{
    LOG4CXX_TRACE(logger, "getMockProcedure");
    MockProcedure* procedure = new MockProcedure(m_MockSession.get(), delayMs, cancellable);
    // The gate is attached before the mock session receives the procedure, so it cannot be run
    // without one. Unlike the data getters, this function registers its mock itself.
    procedure->setGate(&m_RunState);
    m_MockSession->setProcedure(procedure);
    return procedure;
}

} // namespace duzo4rar
