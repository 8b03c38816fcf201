/*
 * Starts a host process on a socket in its own folder, opens sessions on the URL the host prints
 * and tracks them until they are closed. Members are built in declaration order, folder before
 * host. The destructor body closes leftover sessions while the host member still exists.
 */
#include "AttachedHost.h"

#include <cppunit/TestAssert.h>

#include <algorithm>
#include <memory>

namespace E2e {

namespace {

std::vector<std::string> listening(const std::string& folder, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), {"--listen", "unix://" + folder + "/host.sock"});
    return arguments;
}

} // namespace

AttachedHost::AttachedHost(const std::vector<std::string>& arguments)
    : m_folder(), m_host(listening(m_folder.path(), arguments)), m_url()
{
    CPPUNIT_ASSERT_MESSAGE(m_host.errorOutput(), m_host.readLine(m_url));
}

AttachedHost::~AttachedHost()
{
    for (varnu::ISession* session : m_sessions)
        session->close();
}

varnu::ISession* AttachedHost::open(const char* encoding, varnu::ICallBack* callBack, const char* communication,
                                    const std::function<void(varnu::IConfig&)>& adjust)
{
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setTimeout(120);
    config->setCharacterEncoding(encoding);
    config->setCommunicationConfig(communication);
    // Runs after the defaults above, so adjust can override each of them, such as the 120 timeout.
    if (adjust)
        adjust(*config);
    varnu::ISession* session = varnu::openSession(m_url.c_str(), "demo", config.get());
    CPPUNIT_ASSERT(session);
    session->setCallBack(callBack);
    m_sessions.push_back(session);
    return session;
}

void AttachedHost::close(varnu::ISession* session)
{
    // The session must still be in the list: erasing the end iterator is undefined behaviour.
    m_sessions.erase(std::find(m_sessions.begin(), m_sessions.end(), session));
    session->close();
}

} // namespace E2e
