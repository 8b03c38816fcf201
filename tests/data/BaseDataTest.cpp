// The identifier base: the read-only check, the value kind's word, and the two
// roads by which an identifier ends (alone, or with its session).
#include "SessionTestSupport.h"
#include "data/BaseData.h"
#include "sets/BaseSet.h"
#include "testhost/MockData.h"

#include "TULK/Exceptions.h"

#include <cppunit/extensions/HelperMacros.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <memory>
#include <string>
#include <vector>

using duzo4rar::BaseData;
using duzo4rar::InternalException;
using duzo4rar::SessionTestAccess;

namespace {

using namespace log4cxx;

// Keeps the level and text of every event it receives.
class CapturingAppender : public AppenderSkeleton {
public:
    DECLARE_LOG4CXX_OBJECT(CapturingAppender)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(CapturingAppender)
    LOG4CXX_CAST_ENTRY_CHAIN(AppenderSkeleton)
    END_LOG4CXX_CAST_MAP()

    void close() override {}
    bool requiresLayout() const override { return false; }

    std::vector<std::string> events;

protected:
    void append(const spi::LoggingEventPtr& event, helpers::Pool&) override
    {
        events.push_back(event->getLevel()->toString() + " " + event->getMessage());
    }
};

} // namespace

IMPLEMENT_LOG4CXX_OBJECT(CapturingAppender)

namespace {

// The host side of an identifier: counts the one-way closes it receives and
// can fail them as a broken connection does.
class CountingData : public duzo4rar::MockData<1> {
public:
    CountingData() : MockData<1>(duzo4rar::RemoteDoubleMultiDim, nullptr, "P", false, duzo4rar::MockDouble) {}
    void close() override
    {
        ++closes;
        if (failClose)
            throw TULK::ConnectionLostException("connection to host lost");
        MockData<1>::close();
    }
    int closes = 0;
    bool failClose = false;
};

// The smallest identifier: every kind-specific operation is trivial, so only
// what BaseData itself does is seen.
class ProbeData : public BaseData {
public:
    ProbeData(DUVE::IData* remote, duzo4rar::Session* session, const char* name, int valueType, bool readOnly)
        : InternalObject(duzo4rar::InternalObjectType_Data, session, name),
          BaseData(remote, session, name),
          m_valueType(valueType)
    {
        m_errorHandler = new duzo4rar::ErrorHandler(session->getUserCallBackSlot(), name);
        m_readOnly = readOnly;
    }
    varnu::DataType getType() override { return varnu::DataType_MultiDim; }
    varnu::ValueType getValueType() override { return static_cast<varnu::ValueType>(m_valueType); }
    int getDimension() override { return 1; }
    int getCardinality() override { return -1; }
    void empty() override {}
    void init() override {}
    void onChanged(int) override {}

private:
    int m_valueType;
};

} // namespace

class BaseDataTest : public SessionTest::SessionFixtureBase {
    CPPUNIT_TEST_SUITE(BaseDataTest);
    CPPUNIT_TEST(testErrorIfReadOnly);
    CPPUNIT_TEST(testValueTypeWords);
    CPPUNIT_TEST(testSingleCloseClosesTheHostSideOnce);
    CPPUNIT_TEST(testSessionCloseLeavesTheHostSideAlone);
    CPPUNIT_TEST(testFailedCloseIsLoggedNotReported);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        SessionFixtureBase::setUp();
        m_remoteData = new CountingData();
    }

    void tearDown() override
    {
        SessionFixtureBase::tearDown();
        m_remoteData = nullptr;
    }

    void testErrorIfReadOnly()
    {
        for (bool readOnly : {false, true}) {
            const std::string what = readOnly ? "read-only" : "writable";
            std::unique_ptr<ProbeData> data(new ProbeData(m_remoteData.get(), m_session, "P", 0, readOnly));
            std::vector<varnu::VarnuMessage> messages;
            try {
                data->errorIfReadOnly();
            } catch (InternalException& e) {
                messages = e.getMessages();
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, size_t(readOnly ? 1 : 0), messages.size());
            if (readOnly) {
                CPPUNIT_ASSERT_EQUAL(varnu::InvalidUse, messages[0].code);
                CPPUNIT_ASSERT_EQUAL(std::string("P: Write attempt on read only data."), messages[0].text);
            }
            // Never registered: it goes without a word to the host.
            data->onSessionClose();
        }
        CPPUNIT_ASSERT_EQUAL(0, m_remoteData->closes);
    }

    void testValueTypeWords()
    {
        const struct {
            int valueType;
            const char* word;
        } cases[] = {
            {varnu::ValueType_Double, "double"}, {varnu::ValueType_Int, "int"},
            {varnu::ValueType_Element, "element"}, {varnu::ValueType_String, "string"},
            {varnu::ValueType_Set, "value type"}, {7, "value type"},
        };
        for (const auto& c : cases) {
            std::unique_ptr<ProbeData> data(new ProbeData(nullptr, m_session, "P", c.valueType, false));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(std::to_string(c.valueType), std::string(c.word),
                                         std::string(data->valuetype()));
            data->onSessionClose();
        }
        // A real set answers the set's kind.
        varnu::ISetData* integers = m_session->openSet("Integers");
        CPPUNIT_ASSERT_EQUAL(std::string("value type"),
                             std::string(dynamic_cast<BaseData*>(integers)->valuetype()));
        integers->close();
    }

    // Closed alone: exactly one one-way close reaches the host, the proxy is
    // gone and the object leaves the session's registry. A second close
    // notification sends nothing.
    void testSingleCloseClosesTheHostSideOnce()
    {
        const size_t before = SessionTestAccess::dataCount(*m_session);
        ProbeData* data = openProbe();
        CPPUNIT_ASSERT_EQUAL(before + 1, SessionTestAccess::dataCount(*m_session));
        data->close();
        CPPUNIT_ASSERT_EQUAL(1, m_remoteData->closes);
        CPPUNIT_ASSERT_EQUAL(before, SessionTestAccess::dataCount(*m_session));
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);

        std::unique_ptr<ProbeData> twice(new ProbeData(m_remoteData.get(), m_session, "Q", 0, false));
        twice->onSingleClose();
        CPPUNIT_ASSERT(!twice->getWrapped());
        twice->onSingleClose();
        twice->onSessionClose();
        CPPUNIT_ASSERT_EQUAL(2, m_remoteData->closes);
    }

    // Ended with the session (or with closeAllData), the identifier sends
    // nothing: the host ends its side with the session.
    void testSessionCloseLeavesTheHostSideAlone()
    {
        openProbe();
        m_session->closeAllData();
        CPPUNIT_ASSERT_EQUAL(0, m_remoteData->closes);
        openProbe();
        closeSession();
        CPPUNIT_ASSERT_EQUAL(0, m_remoteData->closes);
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

    // A close the transport cannot deliver is not the application's failure:
    // it is logged and the identifier is gone all the same.
    void testFailedCloseIsLoggedNotReported()
    {
        LoggerPtr logger = Logger::getLogger("duzo4rar.BaseData");
        std::shared_ptr<CapturingAppender> appender = std::make_shared<CapturingAppender>();
        logger->addAppender(appender);
        logger->setLevel(Level::getWarn());
        m_remoteData->failClose = true;
        const size_t before = SessionTestAccess::dataCount(*m_session);
        openProbe()->close();
        logger->removeAppender(appender);
        logger->setLevel(LevelPtr());

        CPPUNIT_ASSERT_EQUAL(1, m_remoteData->closes);
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
        CPPUNIT_ASSERT_EQUAL(before, SessionTestAccess::dataCount(*m_session));
        CPPUNIT_ASSERT_EQUAL(size_t(1), appender->events.size());
        CPPUNIT_ASSERT_EQUAL(std::string("WARN P: close failed: connection to host lost"), appender->events[0]);
    }

private:
    // A registered identifier "P" over the counting host object, opened once
    // by the application.
    ProbeData* openProbe()
    {
        ProbeData* data = new ProbeData(m_remoteData.get(), m_session, "P", 0, false);
        m_session->addLocal(data);
        data->_addRef();
        return data;
    }

    Common::SmartPtr<CountingData> m_remoteData;
};

CPPUNIT_TEST_SUITE_REGISTRATION(BaseDataTest);
