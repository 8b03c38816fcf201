/*
 * Builds and closes the sessions the tests run on and turns log4cxx off at program start. setUp
 * makes the configuration and the fake host before the session, which is built from both; tearDown
 * closes the session before releasing them.
 */
#include "SessionTestSupport.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <sstream>

using duzo4rar::Session;

namespace SessionTest {

namespace {

// The tests leave log4cxx unconfigured: with the root level OFF nothing is
// written and log4cxx does not complain about missing appenders.
struct QuietLogging {
    QuietLogging() { log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff()); }
} quietLogging;

} // namespace

Session* newSession(const varnu::IConfig* config, DUVE::ISession* remote, varnu::ICallBack* callBack,
                    const std::string& transport)
{
    Common::SmartPtr<TULK::IConfig> tulkConfig(TULK::ICore::standardConfig());
    // An empty text keeps the standard communication settings.
    if (!transport.empty()) {
        std::istringstream in(transport);
        tulkConfig->read(in);
    }
    Common::SmartPtr<TULK::ICore> core(TULK::ICore::createInstance(nullptr, tulkConfig.get()));
    Session* session = new Session(config, core.get(), remote);
    session->setCallBack(callBack);
    return session;
}

void SessionFixtureBase::setUp()
{
    m_appConfig.reset(quietConfig());
    m_remote = new FakeRemoteSession();
    m_session = newSession(m_appConfig.get(), m_remote.get(), &m_callBack);
}

void SessionFixtureBase::tearDown()
{
    closeSession();
    m_remote = nullptr;
    m_appConfig.reset();
}

void SessionFixtureBase::closeSession()
{
    if (m_session) {
        Session* session = m_session;
        // Cleared first because close deletes the session; a second call then does nothing.
        m_session = nullptr;
        // A test may have left the default call-back, which would throw a close error out of
        // tearDown.
        session->setCallBack(&m_callBack);
        session->close();
    }
}

std::vector<std::string> SessionFixtureBase::takeCodedMessages()
{
    return TestSupport::takeCodedTexts(m_callBack);
}

varnu::VarnuMessage SessionFixtureBase::onlyMessage() const
{
    CPPUNIT_ASSERT_EQUAL(1, m_callBack.calls);
    // One call can carry several messages, so both counts are checked.
    CPPUNIT_ASSERT_EQUAL(size_t(1), m_callBack.received.size());
    return m_callBack.received.front();
}

} // namespace SessionTest
