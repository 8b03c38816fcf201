// The stand-in host's session, in process and without a transport: what a
// session hands out goes with it when its client goes away without closing,
// a session that opens another project hears only of that project's
// changes, and its procedures outlive closeAllData.
#include "CallBackPool.h"
#include "HostSession.h"
#include "ProjectRegistry.h"
#include "StoreTypes.h"

#include "Common/SmartPtr.h"
#include "duveRec.h"

#include <cppunit/extensions/HelperMacros.h>

#include <memory>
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
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_projects = std::make_shared<ProjectRegistry>();
        m_pool = std::make_shared<CallBackPool>(1);
        m_session = new HostSession(m_projects, m_pool);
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

private:
    void open(const char* project)
    {
        DUVE::SessionOptions options;
        DUVE::Status status;
        m_session->openProject(project, options, status);
        CPPUNIT_ASSERT_EQUAL(0, status.flags);
    }

    std::shared_ptr<ProjectRegistry> m_projects;
    std::shared_ptr<CallBackPool> m_pool;
    Common::SmartPtr<HostSession> m_session;
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostSessionTest);
