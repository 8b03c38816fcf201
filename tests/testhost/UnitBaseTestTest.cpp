// The self-tests' base fixture: the session it sets up, its error modes and
// accessors, the standard test world it builds, and how it ends a test that
// failed with a gate closed.
#include "testhost/UnitBaseTest.h"

#include "MockCallBacks.h"
#include "data/BaseData.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/IntElement.h"
#include "sets/IntegerSubSet.h"
#include "sets/Tuple.h"
#include "data/MultiDimAdmin.h"
#include "testhost/BaseSetTestAccess.h"
#include "testhost/DataTestAccess.h"
#include "testhost/FlushAllErrorCases.h"
#include "testhost/GateGuard.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockProcedure.h"
#include "testhost/SessionTestAccess.h"
#include "testhost/TestWorld.h"

#include <cppunit/TestFailure.h>
#include <cppunit/TestResult.h>
#include <cppunit/TestResultCollector.h>
#include <cppunit/extensions/HelperMacros.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace duzo4rar;

namespace {

// Generous for a loaded machine under a sanitizer; a run that needs longer
// has hung.
const auto kRunLimit = std::chrono::seconds(120);

// Far longer than kRunLimit: only a reopened gate ends these delays in time.
const int kLongDelayMs = 600000;

std::vector<ElNr> elementsOf(MockBaseData* mock)
{
    std::vector<ElNr> elements;
    for (const Coordinate<1>& c : dynamic_cast<MockData<1>*>(mock)->coordinates)
        elements.push_back(c[0]);
    return elements;
}

std::vector<ElNr> range(ElNr first, ElNr last, ElNr except = 0)
{
    std::vector<ElNr> elements;
    for (ElNr n = first; n <= last; ++n) {
        if (n != except)
            elements.push_back(n);
    }
    return elements;
}

// The answer a data mock gives for a tuple: found or not, and the value.
struct Answer {
    bool found;
    DUVE::Value value;
};

Answer find(MockBaseData* mock, const std::vector<int>& tuple)
{
    DUVE::Status status;
    Answer answer{false, DUVE::Value()};
    answer.found = mock->find(tuple, answer.value, status);
    return answer;
}

// The set mocks of the probe fixture answer to it; set per run.
Common::SmartPtr<mocktest::DataCallBack> g_probeCallBack;
// The mock sessions of the probe tests that ask for it, in run order.
std::vector<Common::SmartPtr<MockSession> > g_probeSessions;

// Fixture tests that fail while mock threads still wait at a closed gate.
class GateProbe : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(GateProbe);
    CPPUNIT_TEST(testFailsWithTheGateClosed);
    CPPUNIT_TEST(testFailsWithALocalGateClosed);
    CPPUNIT_TEST(testFailsAfterTheSessionClosedItself);
    CPPUNIT_TEST(testFailsBeforeTheSessionClosesItself);
    CPPUNIT_TEST_SUITE_END();

public:
    void testFailsWithTheGateClosed()
    {
        m_RunState.deactivate();
        askForContents(m_RunState);
        CPPUNIT_FAIL("failed with the gate closed");
    }

    // The local gate and its delay live on this stack; the guard reopens the
    // gate and joins both the delay and the mock's thread as the failure
    // leaves.
    void testFailsWithALocalGateClosed()
    {
        RunThreadState gate;
        ThreadDelay delay(&gate, kLongDelayMs);
        GateGuard guard(gate);
        guard.joinOnExit(delay);
        gate.deactivate();
        delay.start();
        guard.joinOnExit(*askForContents(gate));
        CPPUNIT_FAIL("failed with a local gate closed");
    }

    // The session closed itself on a failure, so tear-down leaves the mock
    // session to the fixture's destruction, with a thread of a mock
    // registered afterwards still waiting at the closed gate.
    void testFailsAfterTheSessionClosedItself()
    {
        recordSession();
        userCloseSessionOnError();
        CPPUNIT_ASSERT(getBaseSet("no such set") == nullptr);
        m_RunState.deactivate();
        askForContents(m_RunState);
        CPPUNIT_FAIL("failed after the session closed itself");
    }

    // The closing call-back never ran: tear-down still has a session to
    // close.
    void testFailsBeforeTheSessionClosesItself()
    {
        recordSession();
        userCloseSessionOnError();
        m_RunState.deactivate();
        askForContents(m_RunState);
        CPPUNIT_FAIL("failed before the session closed itself");
    }

private:
    void recordSession() { g_probeSessions.push_back(m_MockSession); }

    // A set mock at the gate asked for its contents: its thread waits there.
    MockBaseData* askForContents(RunThreadState& gate)
    {
        MockData<1>* set = TestWorld::makeSubSet(m_MockSession.get(), "probe", TestWorld::DomainElements,
                                                 TestWorld::DomainSize, "S0", false);
        m_MockSession->addData(set, &gate);
        DUVE::Status status;
        set->initSetData(g_probeCallBack.get(), status);
        set->getSetData(1);
        return set;
    }
};

// Runs the suite and deletes it (and so its fixtures) on a thread of its
// own. A run that does not end within kRunLimit has hung: it cannot be
// joined, so the program stops there with a message.
void runAndDelete(CppUnit::Test* suite, CppUnit::TestResultCollector& result)
{
    CppUnit::TestResult controller;
    controller.addListener(&result);
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread runner([&] {
        suite->run(&controller);
        delete suite;
        done.set_value();
    });
    if (finished.wait_for(kRunLimit) != std::future_status::ready) {
        std::cerr << "a fixture test that failed with a gate closed hung the run\n";
        std::_Exit(1);
    }
    runner.join();
}

} // namespace

class UnitBaseTestTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(UnitBaseTestTest);
    CPPUNIT_TEST(testFreshSession);
    CPPUNIT_TEST(testSessionSettings);
    CPPUNIT_TEST(testDefaultModeThrows);
    CPPUNIT_TEST(testIgnoreModeCollects);
    CPPUNIT_TEST(testCloseModeClosesTheSession);
    CPPUNIT_TEST(testSetDefaultErrorReachesTheMockOfTheName);
    CPPUNIT_TEST(testWorldSets);
    CPPUNIT_TEST(testWorldElementSpaces);
    CPPUNIT_TEST(testWorldData);
    CPPUNIT_TEST(testWorldScalarAndProcedure);
    CPPUNIT_TEST(testWorldTuplesAndIntegerSubset);
    CPPUNIT_TEST(testFailureWithAGateClosedEndsTheRun);
    CPPUNIT_TEST(testInsertErrorSetUpFailsTheNextFlush);
    CPPUNIT_TEST(testDeleteErrorSetUpFailsTheNextFlush);
    CPPUNIT_TEST(testDirtyScalarSetUpFailsTheChangeQuery);
    CPPUNIT_TEST(testBufferDataSetUpFailsTheNextFlush);
    CPPUNIT_TEST(testNewLabelSetUpFailsTheNextFlush);
    CPPUNIT_TEST(testLabelList);
    CPPUNIT_TEST_SUITE_END();

public:
    void testFreshSession()
    {
        const varnu::IConfig* config = m_Session->getConfig();
        CPPUNIT_ASSERT_EQUAL(5120, config->getMaxTransmitSize());
        CPPUNIT_ASSERT_EQUAL(8192, config->getMaxBufferSize());
        CPPUNIT_ASSERT_EQUAL(10, config->getTimeout());
        CPPUNIT_ASSERT_EQUAL(0, sessionBufferSize());
        CPPUNIT_ASSERT(m_RunState.open);
        CPPUNIT_ASSERT(!m_CloseOnError);
    }

    void testSessionSettings()
    {
        setSessionTimeOut(1);
        CPPUNIT_ASSERT_EQUAL(int64_t(1000), SessionTestAccess::timeout(*m_Session).InMicroseconds());
        CPPUNIT_ASSERT_EQUAL(10, m_Session->getConfig()->getTimeout());

        // The buffer may not drop below the transmit size (5120).
        CPPUNIT_ASSERT_THROW(setSessionMaxBufferSize(4096), varnu::InvalidUseException);
        CPPUNIT_ASSERT_EQUAL(8192, m_Session->getConfig()->getMaxBufferSize());
        setSessionMaxBufferSize(16384);
        setSessionMaxTransmitSize(12288);
        CPPUNIT_ASSERT_EQUAL(12288, m_Session->getConfig()->getMaxTransmitSize());
        CPPUNIT_ASSERT_EQUAL(16384, m_Session->getConfig()->getMaxBufferSize());
    }

    // The session refuses a scalar as a set with code 4.
    void testDefaultModeThrows()
    {
        m_MockSession->addData(getMockScalar(4.0));
        CPPUNIT_ASSERT_THROW(getBaseSet("scalar"), varnu::InvalidUseException);
    }

    void testIgnoreModeCollects()
    {
        m_MockSession->addData(getMockScalar(4.0));
        userIgnoreError();
        CPPUNIT_ASSERT(getBaseSet("scalar") == nullptr);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCB.m_messages.size());
        CPPUNIT_ASSERT_EQUAL(varnu::InvalidUse, m_MockCB.m_messages[0].code);
        CPPUNIT_ASSERT(getBaseSet("no such set") == nullptr);
        CPPUNIT_ASSERT_EQUAL(size_t(2), m_MockCB.m_messages.size());
    }

    // The first failure closes the session (the mock session sees it
    // closed); tear-down then leaves both alone.
    void testCloseModeClosesTheSession()
    {
        userCloseSessionOnError();
        CPPUNIT_ASSERT(m_CloseOnError);
        CPPUNIT_ASSERT(m_MockCallBackSessionClose.m_SessionToClose == m_Session);
        CPPUNIT_ASSERT(!m_MockSession->closed);
        CPPUNIT_ASSERT(getBaseSet("no such set") == nullptr);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCallBackSessionClose.m_messages.size());
        CPPUNIT_ASSERT(m_MockSession->closed);
    }

    void testSetDefaultErrorReachesTheMockOfTheName()
    {
        BaseSet* integers = getBaseSet("Integers");
        CPPUNIT_ASSERT(integers);
        // No mock of the name: the test fails instead of the run crashing.
        CPPUNIT_ASSERT_THROW(setDefaultError(integers), CppUnit::Exception);
        m_MockSession->addData(TestWorld::makeIntSubSet(m_MockSession.get(), "INTEGERS", false), nullptr);
        setDefaultError(integers);
        const DUVE::Status& status = m_MockSession->getMockData("Integers")->status;
        CPPUNIT_ASSERT_EQUAL(1, status.flags);
        CPPUNIT_ASSERT(mocktest::sameMessages(status, {mocktest::message(666, "muhahahahahaha")}));
    }

    // Each builder's sets as the mock session holds them: elements, parent
    // and read-only flag, all waiting at the fixture's gate.
    void testWorldSets()
    {
        struct Case {
            const char* what;
            std::function<void(UnitBaseTest&)> build;
            const char* set;
            std::vector<ElNr> elements;
            const char* parent;
            bool readOnly;
        };
        const std::vector<ElNr> sparse1D(TestWorld::Sparse1DT0, TestWorld::Sparse1DT0 + TestWorld::SparseSize);
        const std::vector<Case> cases = {
            {"sparse 1D", [](UnitBaseTest& f) { f.initSparse1D(true, false); }, "T0", sparse1D, "S0", true},
            {"sparse 1D", [](UnitBaseTest& f) { f.initSparse1D(false, true); }, "S0", range(1, 20, 18), "", true},
            {"sparse 3D", [](UnitBaseTest& f) { f.initSparse3D(); }, "T0", {3, 4, 6, 7, 8, 10, 12, 17, 18, 20}, "S0",
             false},
            {"sparse 3D", [](UnitBaseTest& f) { f.initSparse3D(); }, "S1", range(1, 20, 13), "", false},
            {"sparse 3D", [](UnitBaseTest& f) { f.initSparse3D(); }, "S2", range(1, 20, 17), "", false},
            {"sparse 3D", [](UnitBaseTest& f) { f.initSparse3D(); }, "T2", {5, 8, 9, 10, 11, 12, 13, 14, 18, 19},
             "S2", false},
            {"domain 3D", [](UnitBaseTest& f) { f.initDomainSets3D(); }, "S2", range(1, 9), "", false},
            {"domain 3D", [](UnitBaseTest& f) { f.initDomainSets3D(); }, "T1", range(1, 9), "S1", false},
            {"sub-sub 2D", [](UnitBaseTest& f) { f.initSubSub2D(); }, "U1", {12, 18}, "T1", false},
        };
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + " " + c.set;
            c.build(*this);
            MockData<1>* mock = dynamic_cast<MockData<1>*>(m_MockSession->getMockData(c.set));
            CPPUNIT_ASSERT_MESSAGE(what, mock);
            CPPUNIT_ASSERT_MESSAGE(what, elementsOf(mock) == c.elements);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(c.parent), mock->parentSetName);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.readOnly, mock->readOnly);
            CPPUNIT_ASSERT_MESSAGE(what, mock->gate == &m_RunState);
        }

        // The pointers the builders fill name the registered mocks.
        initSparse3D();
        initSubSub2D();
        const struct {
            MockBaseData* pointer;
            const char* name;
        } filled[] = {{m_S0, "S0"}, {m_S1, "S1"}, {m_S2, "S2"}, {m_T0, "T0"},
                      {m_T1, "T1"}, {m_T2, "T2"}, {m_U0, "U0"}, {m_U1, "U1"}};
        for (const auto& f : filled)
            CPPUNIT_ASSERT_MESSAGE(f.name, f.pointer && f.pointer == m_MockSession->getMockData(f.name));
    }

    void testWorldElementSpaces()
    {
        initDomainSets3D();
        MockElementSpace* s2 = m_MockSession->getMockES("S2");
        CPPUNIT_ASSERT(s2);
        CPPUNIT_ASSERT(s2->labels == std::vector<std::string>(TestWorld::S2Labels, TestWorld::S2Labels + 10));
        CPPUNIT_ASSERT_EQUAL(std::string("nio"), s2->labels[9]);
        initSparse1D(false, false);
        MockElementSpace* s0 = m_MockSession->getMockES("S0");
        CPPUNIT_ASSERT_EQUAL(size_t(21), s0->labels.size());
        CPPUNIT_ASSERT_EQUAL(std::string("twenty"), s0->labels[20]);
        CPPUNIT_ASSERT_EQUAL(std::string(), s0->labels[18]);
    }

    // What the data mocks answer for the tuples the fixtures rely on.
    void testWorldData()
    {
        Common::SmartPtr<MockData<2> > elements(getMockElementData2D("E", true, "T2"));
        Common::SmartPtr<MockData<2> > integers(getMockIntData2D("I", false));
        Common::SmartPtr<MockData<2> > strings(getMockStringData2D("Str", false));
        Common::SmartPtr<MockData<2> > small(getMockData2D("D2"));
        Common::SmartPtr<MockData<3> > doubles(getMockData3D("D3", false));

        struct Case {
            const char* what;
            MockBaseData* mock;
            std::vector<int> tuple;
            bool found;
            int tag;
            double number;
            const char* text;
        };
        const Case cases[] = {
            {"element (2, 4)", elements.get(), {2, 4}, true, DUVE::Value::Element, 0, ""},
            {"element (9, 8)", elements.get(), {9, 8}, true, DUVE::Value::Element, 4, ""},
            {"int (7, 9) first row", integers.get(), {7, 9}, true, DUVE::Value::Int, 4, ""},
            {"int (7, 8) absent", integers.get(), {7, 8}, false, DUVE::Value::Int, 0, ""},
            {"string (7, 8)", strings.get(), {7, 8}, true, DUVE::Value::String, 0, "pet"},
            {"string (1, 1)", strings.get(), {1, 1}, true, DUVE::Value::String, 0, "ads"},
            {"double 2D (4, 9)", small.get(), {4, 9}, true, DUVE::Value::Double, 3.0, ""},
            {"double 2D (4, 8) absent", small.get(), {4, 8}, false, DUVE::Value::Double, 0, ""},
            {"double 3D (1, 2, 3)", doubles.get(), {1, 2, 3}, true, DUVE::Value::Double, 3.0, ""},
            {"double 3D (8, 5, 4)", doubles.get(), {8, 5, 4}, true, DUVE::Value::Double, 90.0, ""},
        };
        for (const Case& c : cases) {
            const Answer answer = find(c.mock, c.tuple);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.found, answer.found);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.tag, answer.value.type);
            const double number = c.tag == DUVE::Value::Double ? answer.value.dval : answer.value.ival;
            if (c.tag != DUVE::Value::String)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.number, number);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(c.text), answer.value.sval);
        }

        struct Kind {
            MockBaseData* mock;
            RemoteDataType type;
            int card;
            bool readOnly;
        };
        const Kind kinds[] = {{elements.get(), RemoteElementMultiDim, 42, true},
                              {integers.get(), RemoteIntMultiDim, 42, false},
                              {strings.get(), RemoteStringMultiDim, 42, false},
                              {small.get(), RemoteDoubleMultiDim, 1, false},
                              {doubles.get(), RemoteDoubleMultiDim, 90, false}};
        for (const Kind& k : kinds) {
            CPPUNIT_ASSERT_EQUAL_MESSAGE(k.mock->name, k.type, k.mock->remoteType);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(k.mock->name, k.card, k.mock->getCard());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(k.mock->name, k.readOnly, k.mock->readOnly);
        }
        CPPUNIT_ASSERT_EQUAL(std::string("T2"), elements->range);
    }

    void testWorldScalarAndProcedure()
    {
        Common::SmartPtr<MockScalar> scalar(getMockScalar(4.5));
        CPPUNIT_ASSERT_EQUAL(std::string("scalar"), scalar->name);
        CPPUNIT_ASSERT_EQUAL(RemoteDoubleScalar, scalar->remoteType);
        CPPUNIT_ASSERT_EQUAL(4.5, scalar->value.dval);
        CPPUNIT_ASSERT(!scalar->readOnly);

        getMockProcedure(0, false);
        MockProcedure* second = getMockProcedure(5, true);
        std::string name("any");
        DUVE::Status status;
        Common::SmartPtr<DUVE::IProcedure> installed(m_MockSession->getProcedure(name, status));
        CPPUNIT_ASSERT(installed.get() == static_cast<DUVE::IProcedure*>(second));
    }

    // The integer subset builder, and the tuple builders over the dense
    // world and that subset: each tuple's sets in order, with elements of
    // their kind, unassigned; then what the world's labels and integers make
    // of it.
    void testWorldTuplesAndIntegerSubset()
    {
        initDomainSets3D();
        IntegerSubSet* subInt = initInt1D(false, "SubInt");
        CPPUNIT_ASSERT(subInt);
        CPPUNIT_ASSERT_EQUAL(6, subInt->getCardinality());
        CPPUNIT_ASSERT_EQUAL(0x40000000, subInt->ordToElNr(1));
        CPPUNIT_ASSERT(!subInt->isReadOnly());
        IntegerSubSet* readOnly = initInt1D(true, "ReadOnlyInt");
        CPPUNIT_ASSERT(readOnly && readOnly->isReadOnly());

        const struct {
            const char* what;
            std::function<Tuple*()> build;
            std::vector<std::string> sets;
            varnu::Tuple value;
            std::vector<ElNr> numbers;
            const char* printed;
        } cases[] = {
            {"1D", [this] { return createTuple1D(); }, {"T0"}, varnu::Tuple().add("nine"), {9}, "('nine')"},
            {"2D", [this] { return createTuple2D(); }, {"T0", "T1"}, varnu::Tuple().add("one").add("UNO"), {1, 1},
             "('one', 'uno')"},
            {"3D", [this] { return createTuple3D(); }, {"T0", "T1", "T2"},
             varnu::Tuple().add("two").add("dos").add("tvao"), {2, 2, 2}, "('two', 'dos', 'tvao')"},
            {"integers", [this] { return createIntTuple1D(); }, {"SubInt"}, varnu::Tuple().add(12),
             {0x4000000A}, "(12)"},
        };
        for (const auto& c : cases) {
            Tuple* t = c.build();
            CPPUNIT_ASSERT_MESSAGE(c.what, t);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, static_cast<int>(c.sets.size()), t->getDimension());
            CPPUNIT_ASSERT_MESSAGE(c.what, !t->isValid());
            for (int i = 0; i < t->getDimension(); ++i) {
                const Element* e = t->internalGetElement(i);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.sets[static_cast<size_t>(i)],
                                             std::string(e->getSet()->getName()));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.sets[0] == "SubInt",
                                             dynamic_cast<const IntElement*>(e) != nullptr);
            }
            t->setTuple(c.value);
            std::vector<ElNr> numbers;
            for (int i = 0; i < t->getDimension(); ++i)
                numbers.push_back(t->internalGetElement(i)->getElementNr());
            CPPUNIT_ASSERT_MESSAGE(c.what, numbers == c.numbers);
            std::ostringstream printed;
            t->printLabels(printed);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(c.printed), printed.str());
            t->close();
        }
    }

    // A fixture test that fails while mock threads wait at a closed gate ends
    // as that failure: the fixture's gate is reopened by tear-down (or, after
    // the session closed itself, by the fixture's destruction), a local gate
    // by its guard, and every waiting thread delivers and is joined.
    void testFailureWithAGateClosedEndsTheRun()
    {
        g_probeCallBack = new mocktest::DataCallBack();
        g_probeSessions.clear();
        CppUnit::TestResultCollector result;
        runAndDelete(GateProbe::suite(), result);

        const char* expected[] = {"failed with the gate closed", "failed with a local gate closed",
                                  "failed after the session closed itself", "failed before the session closed itself"};
        const int probes = sizeof expected / sizeof expected[0];
        CPPUNIT_ASSERT_EQUAL(probes, result.runTests());
        CPPUNIT_ASSERT_EQUAL(probes, result.testFailuresTotal());
        for (int i = 0; i < probes; ++i) {
            const CppUnit::Message message = result.failures()[i]->thrownException()->message();
            CPPUNIT_ASSERT_EQUAL(1, message.detailCount());
            CPPUNIT_ASSERT_EQUAL(std::string(expected[i]), message.detailAt(0));
        }
        // Each probe's nine elements arrived, in two chunks, through the
        // released threads.
        CPPUNIT_ASSERT_EQUAL(size_t(2 * probes), g_probeCallBack->data.size());
        // Both sessions of the closing mode were closed: by the call-back,
        // and by tear-down when the call-back never ran.
        CPPUNIT_ASSERT_EQUAL(size_t(2), g_probeSessions.size());
        CPPUNIT_ASSERT(g_probeSessions[0]->closed && g_probeSessions[1]->closed);
        g_probeSessions.clear();
        g_probeCallBack = nullptr;
    }

    // One pending insert of "giant" in the empty "subG", whose mock carries
    // the default error: the next waiting flush reports it once (the session
    // reports set flush answers under its own name), and the session
    // survives.
    void testInsertErrorSetUpFailsTheNextFlush()
    {
        userIgnoreError();
        faec_insertSetErrorSet();
        BaseSet* subG = getBaseSet("subG");
        CPPUNIT_ASSERT(subG);
        CPPUNIT_ASSERT_EQUAL(size_t(1), BaseSetTestAccess::real(*subG).size());
        CPPUNIT_ASSERT_EQUAL(0, BaseSetTestAccess::deleteCount(*subG));
        CPPUNIT_ASSERT_EQUAL(1, m_MockSession->getMockData("subG")->status.flags);
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        m_Session->updateData(-1);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCB.m_messages.size());
        CPPUNIT_ASSERT_EQUAL(varnu::VarnuMessageCode(666), m_MockCB.m_messages[0].code);
        CPPUNIT_ASSERT(!m_MockSession->closed);
    }

    // One pending delete of "ten" in "T0", whose mock carries the default
    // error: under the closing call-back the next waiting flush reports it
    // and the session is closed.
    void testDeleteErrorSetUpFailsTheNextFlush()
    {
        faec_deleteSetErrorSet();
        BaseSet* t0 = getBaseSet("T0");
        CPPUNIT_ASSERT(t0);
        CPPUNIT_ASSERT(std::vector<ElNr>{10} == BaseSetTestAccess::deletes(*t0));
        CPPUNIT_ASSERT(BaseSetTestAccess::real(*t0).empty());
        CPPUNIT_ASSERT(m_T0 == m_MockSession->getMockData("T0"));
        CPPUNIT_ASSERT_EQUAL(1, m_T0->status.flags);
        userCloseSessionOnError();
        m_Session->updateData(-1);
        for (auto& m : m_MockCallBackSessionClose.m_messages) std::cerr << "MSG " << m.code << " " << m.text << std::endl;
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCallBackSessionClose.m_messages.size());
        CPPUNIT_ASSERT_EQUAL(varnu::VarnuMessageCode(666), m_MockCallBackSessionClose.m_messages[0].code);
        CPPUNIT_ASSERT(m_MockSession->closed);
    }

    // The scalar "scal" was written at once (the mock holds 5.0), nothing is
    // buffered, and the mock session carries the default error: the change
    // query after the next waiting flush reports it once.
    void testDirtyScalarSetUpFailsTheChangeQuery()
    {
        userIgnoreError();
        faec_dirtyScalarErrorSession();
        MockScalar* scal = dynamic_cast<MockScalar*>(m_MockSession->getMockData("scal"));
        CPPUNIT_ASSERT(scal);
        CPPUNIT_ASSERT_EQUAL(5.0, scal->value.dval);
        CPPUNIT_ASSERT_EQUAL(0, sessionBufferSize());
        CPPUNIT_ASSERT_EQUAL(1, m_MockSession->status.flags);
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        m_Session->updateData(-1);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCB.m_messages.size());
        CPPUNIT_ASSERT_EQUAL(varnu::VarnuMessageCode(666), m_MockCB.m_messages[0].code);
    }

    // One buffered value of "data" at "ten", whose mock carries the default
    // error: the next waiting flush sends it, and the failed answer is
    // reported once.
    void testBufferDataSetUpFailsTheNextFlush()
    {
        userIgnoreError();
        faec_bufferDataErrorData();
        MultiDimAdmin* data = dynamic_cast<MultiDimAdmin*>(m_Session->openMultiDim("data"));
        CPPUNIT_ASSERT(data);
        const BufferBase* buffer = MultiDimViewTestAccess::buffer(*MultiDimAdminTestAccess::main(*data));
        CPPUNIT_ASSERT(buffer);
        CPPUNIT_ASSERT(std::vector<ElNr>{10} == BufferTestAccess::numbers(*buffer));
        MockBaseData* mock = m_MockSession->getMockData("data");
        CPPUNIT_ASSERT_EQUAL(1, mock->status.flags);
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        m_Session->updateData(-1);
        CPPUNIT_ASSERT_EQUAL(1, mock->flushCount);
        CPPUNIT_ASSERT_EQUAL(size_t(1), m_MockCB.m_messages.size());
        CPPUNIT_ASSERT_EQUAL(varnu::VarnuMessageCode(666), m_MockCB.m_messages[0].code);
    }

    // "monkey" waits in "elspace" with a temporary number, and the mock
    // carries the default error: the next waiting flush reports the host's
    // refusal of it and the label's, once, and drops it.
    void testNewLabelSetUpFailsTheNextFlush()
    {
        userIgnoreError();
        faec_newLabelErrorElementSpace();
        CPPUNIT_ASSERT(getStoredElement() < 0);
        MockElementSpace* mock = m_MockSession->getMockES("elspace");
        CPPUNIT_ASSERT(mock);
        CPPUNIT_ASSERT_EQUAL(1, mock->status.flags);
        CPPUNIT_ASSERT(sessionBufferSize() > 0);
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        m_Session->updateData(-1);
        CPPUNIT_ASSERT_EQUAL(size_t(2), m_MockCB.m_messages.size());
        CPPUNIT_ASSERT_EQUAL(std::string("elspace: The host refused the new label 'monkey'; it is dropped with the "
                                         "writes that need it."),
                             m_MockCB.m_messages[0].text);
        CPPUNIT_ASSERT_EQUAL(varnu::VarnuMessageCode(666), m_MockCB.m_messages[1].code);
        m_MockCB.m_messages.clear();
        m_Session->updateData(-1);
        CPPUNIT_ASSERT(m_MockCB.m_messages.empty());
        CPPUNIT_ASSERT_EQUAL(0, sessionBufferSize());
    }

    void testLabelList()
    {
        CPPUNIT_ASSERT_EQUAL(500, LabelListSize);
        for (int i : {0, 1, 99, 499})
            CPPUNIT_ASSERT_EQUAL("label" + std::to_string(i + 1), std::string(m_Labels[i]));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(UnitBaseTestTest);
