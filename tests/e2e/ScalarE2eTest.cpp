// A scalar over the wire: the stand-in host's "scalar" opened, read, written
// and read again after the host reported the change, and a name of another
// kind refused by the host.
#include "HostProcess.h"

#include "data/DoubleScalar.h"
#include "testhost/BaseScalarTestAccess.h"
#include "CollectingCallBack.h"
#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using duzo4rar::BaseScalarTestAccess;

class ScalarE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ScalarE2eTest);
    CPPUNIT_TEST(testScalarOnTheHost);
    CPPUNIT_TEST_SUITE_END();

public:
    // log4cxx stays unconfigured (InitLogger off); nothing is written.
    void setUp() override { log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff()); }

    // The demo project's "scalar" is a writable double holding 4.0.
    void testScalarOnTheHost()
    {
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        config->setInitLogger(false);
        config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, "demo", config.get());
        CPPUNIT_ASSERT(session);

        varnu::IScalarData* scalar = session->openScalar("scalar");
        duzo4rar::DoubleScalar* client = dynamic_cast<duzo4rar::DoubleScalar*>(scalar);
        CPPUNIT_ASSERT(client);
        CPPUNIT_ASSERT(session->openScalar("SCALAR") == scalar);
        scalar->close();
        CPPUNIT_ASSERT_EQUAL(varnu::DataType_Scalar, scalar->getType());
        CPPUNIT_ASSERT_EQUAL(varnu::ValueType_Double, scalar->getValueType());
        CPPUNIT_ASSERT_EQUAL(4.0, scalar->asDouble());
        CPPUNIT_ASSERT_EQUAL(1, scalar->getCardinality());

        // Written at once; the session reports it, and the host's change
        // report leaves the value unknown until the next read asks again.
        for (double value : {7.5, 0.0}) {
            scalar->setValue(value);
            std::vector<varnu::IData*> changed;
            session->updateData(changed, 0);
            CPPUNIT_ASSERT(changed == std::vector<varnu::IData*>{scalar});
            CPPUNIT_ASSERT_EQUAL(-1, BaseScalarTestAccess::cardinality(*client));
            CPPUNIT_ASSERT_EQUAL(value, scalar->asDouble());
            CPPUNIT_ASSERT_EQUAL(value == 0.0 ? 0 : 1, BaseScalarTestAccess::cardinality(*client));
        }

        // The host refuses a name of another kind.
        TestSupport::CollectingCallBack callBack;
        session->setCallBack(&callBack);
        CPPUNIT_ASSERT(!session->openScalar("T0"));
        CPPUNIT_ASSERT_EQUAL(size_t(1), callBack.received.size());
        CPPUNIT_ASSERT_EQUAL(std::string("Session: identifier not of requested type"), callBack.received[0].text);

        scalar->close();
        session->close();
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ScalarE2eTest);
