/*
 * The constructor drops its Session pointer, so a notice from the host can only leave a log line,
 * or for a status message nothing at all.
 */
#include "session/SessionCallback.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.Session"));
}

Session::SessionCallback::SessionCallback(Session*) {}

Session::SessionCallback::~SessionCallback() {}

void Session::SessionCallback::heartbeat()
{
    LOG4CXX_INFO(logger, "heartbeat");
}

void Session::SessionCallback::onStatusMessage(const DUVE::Status&) {}

void Session::SessionCallback::serverShutdown()
{
    LOG4CXX_INFO(logger, "serverShutdown");
}

} // namespace duzo4rar
