// The stand-in host's session, in process and without a transport: what a
// session hands out goes with it when its client goes away without closing,
// a session that opens another project hears only of that project's
// changes, its procedures outlive closeAllData, its element spaces do not, a
// closed session's handles hand out nothing more, and a run whose thread
// cannot start is refused.
#include "CallBackPool.h"
#include "HostSession.h"
#include "ProjectRegistry.h"
#include "RunLimit.h"
#include "StoreTypes.h"

#include "IteratorFixtures.h"

#include "Common/SmartPtr.h"
#include "duveRec.h"
#include "duveSkel.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using e8host::CallBackPool;
using e8host::HostSession;
using e8host::ProjectRegistry;
using e8host::ProjectStore;

class HostSessionTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(HostSessionTest);
    CPPUNIT_TEST(testProjectLeftWhenSessionGoesWithoutClose);
    CPPUNIT_TEST(testOtherProjectReportsOnlyItsOwnChanges);
    CPPUNIT_TEST(testProcedureArgumentAfterCloseAllData);
    CPPUNIT_TEST(testCloseAllDataLetsGoOfElementSpaces);
    CPPUNIT_TEST(testClosedSessionHandsOutNothing);
    CPPUNIT_TEST(testRunWhoseThreadCannotStartRefused);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_projects = std::make_shared<ProjectRegistry>();
        m_pool = std::make_shared<CallBackPool>();
        m_runs = std::make_shared<e8host::RunLimit>(8);
        m_session = new HostSession(m_projects, m_pool, m_runs);
    }

    void tearDown() override
    {
        m_session = nullptr;
        m_pool->stop();
    }

    // A client whose connection ends drops the session without close: the
    // transport lets go of the session and of everything it handed out. The
    // handles must not keep one another, and with them the project, alive:
    // the next session to open the project starts from its description.
    void testProjectLeftWhenSessionGoesWithoutClose()
    {
        open("demo");
        std::string name = "scalar";
        int type = e8host::kAnyKind;
        DUVE::Status status;
        CPPUNIT_ASSERT(m_session->getData(name, type, status) != nullptr);
        name = "Wait";
        CPPUNIT_ASSERT(m_session->getProcedure(name, status) != nullptr);
        CPPUNIT_ASSERT_EQUAL(0, status.flags);
        const std::weak_ptr<ProjectStore> demo = m_projects->open("demo");

        m_session = nullptr;
        CPPUNIT_ASSERT_MESSAGE("the project outlived its last session", demo.expired());
    }

    // A change made while one project was open is not reported once the
    // session has opened another (the first project may be gone by then).
    void testOtherProjectReportsOnlyItsOwnChanges()
    {
        open("demo");
        std::string name = "scalar";
        int type = e8host::kAnyKind;
        DUVE::Status status;
        DUVE::IData* scalar = m_session->getData(name, type, status);
        CPPUNIT_ASSERT(scalar != nullptr);
        DUVE::Valuerecord value;
        value.type = e8host::kDoubleTag;
        value.dval = 5.0;
        scalar->setScalarValue(value, status);
        CPPUNIT_ASSERT_EQUAL(0, status.flags);
        // Nothing of this session holds the demonstration project any more
        // but the session itself.
        m_session->closeAllData(status);

        open("bench");
        std::vector<DUVE::DataChange> changed;
        std::vector<std::string> spaces;
        m_session->getChanged(changed, spaces, status);
        CPPUNIT_ASSERT_EQUAL(0, status.flags);
        CPPUNIT_ASSERT_EQUAL(size_t(0), changed.size());
        CPPUNIT_ASSERT_EQUAL(size_t(0), spaces.size());
    }

    // closeAllData ends the data handles, not the procedures: a procedure
    // hands out its arguments afterwards as before, and they work.
    void testProcedureArgumentAfterCloseAllData()
    {
        open("demo");
        std::string name = "SumInto";
        DUVE::Status status;
        Common::SmartPtr<DUVE::IProcedure> procedure(m_session->getProcedure(name, status));
        CPPUNIT_ASSERT(procedure);
        m_session->closeAllData(status);
        CPPUNIT_ASSERT_EQUAL(0, status.flags);

        int type = 0;
        Common::SmartPtr<DUVE::IData> argument(procedure->getArgument(0, type, name, status));
        CPPUNIT_ASSERT_EQUAL(0, status.flags);
        CPPUNIT_ASSERT(argument);
        CPPUNIT_ASSERT_EQUAL(std::string("id2d"), name);
        CPPUNIT_ASSERT_EQUAL(1, argument->getCardinality(status));
        CPPUNIT_ASSERT_EQUAL(0, status.flags);
    }

    // closeAllData ends the element spaces handed out so far (the client
    // ends its own and asks for them anew): the session lets go of them, so
    // that a session closing all data round after round holds no more than
    // after its first round.
    void testCloseAllDataLetsGoOfElementSpaces()
    {
        open("demo");
        DUVE::Status status;
        const Common::SmartPtr<DUVE::IElementSpace> first(m_session->getElementSpace("S0", nullptr, status));
        CPPUNIT_ASSERT(first);
        CPPUNIT_ASSERT_EQUAL(0, status.flags);
        // The test's reference and the session's.
        CPPUNIT_ASSERT_EQUAL(2, first->getRefCount());

        m_session->closeAllData(status);
        CPPUNIT_ASSERT_EQUAL(0, status.flags);
        CPPUNIT_ASSERT_EQUAL(1, first->getRefCount());

        const Common::SmartPtr<DUVE::IElementSpace> again(m_session->getElementSpace("S0", nullptr, status));
        CPPUNIT_ASSERT(again && again.get() != first.get());
        CPPUNIT_ASSERT_EQUAL(0, status.flags);
        CPPUNIT_ASSERT_EQUAL(2, again->getRefCount());
    }

    // A call on a handle of a session that has closed meanwhile (the client
    // sent it behind its close, or its connection ended while the call was
    // queued) may still run: what it would hand out is no longer held by
    // the session, so it is not handed out, and the call says why.
    void testClosedSessionHandsOutNothing()
    {
        open("demo");
        std::string name = "P";
        int type = e8host::kAnyKind;
        DUVE::Status status;
        Common::SmartPtr<DUVE::IData> p(m_session->getData(name, type, status));
        CPPUNIT_ASSERT(p);
        Common::SmartPtr<DUVE::IIteratorCallBack> blocks(new NoBlocks());
        p->initData(nullptr, status);
        name = "SumInto";
        Common::SmartPtr<DUVE::IProcedure> procedure(m_session->getProcedure(name, status));
        CPPUNIT_ASSERT(procedure);
        CPPUNIT_ASSERT_EQUAL(0, status.flags);
        m_session->close(status);

        DUVE::Filter filter;
        filter.elements.assign(3, e8host::ElementNumbers::kFree);
        filter.domains.assign(3, std::string());
        const struct {
            const char* what;
            std::function<TULK::IObject*(DUVE::Status&)> handOut;
        } cases[] = {
            {"openIterator",
             [&](DUVE::Status& s) {
                 int blockSize = 16;
                 int version = 0;
                 return p->openIterator(blocks.get(), blockSize, version, s);
             }},
            {"openFilteredIterator",
             [&](DUVE::Status& s) {
                 int blockSize = 16;
                 int version = 0;
                 return p->openFilteredIterator(blocks.get(), filter, blockSize, version, s);
             }},
            {"openDataView", [&](DUVE::Status& s) { return p->openDataView(filter, nullptr, s); }},
            {"getArgument",
             [&](DUVE::Status& s) {
                 int argumentType = 0;
                 std::string argument;
                 return procedure->getArgument(0, argumentType, argument, s);
             }},
        };
        for (const auto& c : cases) {
            DUVE::Status refused;
            CPPUNIT_ASSERT_MESSAGE(c.what, c.handOut(refused) == nullptr);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, refused.flags);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), refused.messages.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 6, refused.messages[0].code);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string("Incorrect Handle"), refused.messages[0].message);
        }
    }

    // A run whose thread cannot start (the process at its thread limit)
    // ends at once, refused with the reason, and gives its slot back; once
    // threads start again, the next run runs and finishes.
    void testRunWhoseThreadCannotStartRefused()
    {
        open("demo");
        std::string name = "SumInto";
        DUVE::Status status;
        Common::SmartPtr<DUVE::IProcedure> procedure(m_session->getProcedure(name, status));
        CPPUNIT_ASSERT(procedure);
        Common::SmartPtr<RunEnds> ends(new RunEnds());
        procedure->initProcedure(ends.get(), status);
        {
            HostTest::ThreadStartsRefused refused;
            procedure->run(1, {});
        }
        const std::vector<std::string> refusal{"1 finished 1 5 the host cannot start a run: thread creation refused: "
                                               "Resource temporarily unavailable"};
        CPPUNIT_ASSERT(refusal == ends->taken());
        CPPUNIT_ASSERT_EQUAL(0, m_runs->running());
        procedure->run(2, {"id2d", "total"});
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return ends->taken().size() == 2; }));
        CPPUNIT_ASSERT_EQUAL(std::string("2 finished 0"), ends->taken().back());
        procedure->close();
    }

private:
    // The ends of a procedure's runs, "<requestNr> finished <result>[ <code>
    // <message>]" or "<requestNr> cancelled", in order.
    class RunEnds : public DUVE::ProcedureCallBackSkeleton {
    public:
        void onProcedureFinished(const int& requestNr, const int& result, const DUVE::Status& status) override
        {
            std::string end = std::to_string(requestNr) + " finished " + std::to_string(result);
            for (const DUVE::StatusMessage& m : status.messages)
                end += " " + std::to_string(m.code) + " " + m.message;
            std::lock_guard<std::mutex> lock(m_lock);
            m_ends.push_back(end);
        }
        void onProcedureCancelled(const int& requestNr) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_ends.push_back(std::to_string(requestNr) + " cancelled");
        }
        std::vector<std::string> taken()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_ends;
        }

    private:
        std::mutex m_lock;
        std::vector<std::string> m_ends;
    };

    // An iterator's call-back that no block reaches in these tests.
    class NoBlocks : public DUVE::IteratorCallBackSkeleton {
    public:
        void onDoubleData(const int&, const int&, const std::vector<int>&, const std::vector<double>&,
                          const DUVE::Status&) override
        {
        }
        void onIntData(const int&, const int&, const std::vector<int>&, const std::vector<int>&,
                       const DUVE::Status&) override
        {
        }
        void onBoolData(const int&, const int&, const std::vector<int>&, const std::vector<bool>&,
                        const DUVE::Status&) override
        {
        }
        void onStringData(const int&, const int&, const std::vector<int>&, const std::vector<std::string>&,
                          const DUVE::Status&) override
        {
        }
    };

    void open(const char* project)
    {
        DUVE::SessionOptions options;
        DUVE::Status status;
        m_session->openProject(project, options, status);
        CPPUNIT_ASSERT_EQUAL(0, status.flags);
    }

    std::shared_ptr<ProjectRegistry> m_projects;
    std::shared_ptr<CallBackPool> m_pool;
    std::shared_ptr<e8host::RunLimit> m_runs;
    Common::SmartPtr<HostSession> m_session;
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostSessionTest);
