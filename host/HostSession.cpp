#include "HostSession.h"

#include "DemoProject.h"

#include <log4cxx/logger.h>

#include <string>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.HostSession"));

const int kProjectNotFound = 5;

} // namespace

HostSession::HostSession() {}

HostSession::~HostSession() {}

void HostSession::openProject(const char* projectName, const DUVE::SessionOptions& options, DUVE::Status& status)
{
    const std::string name = projectName ? projectName : "";
    LOG4CXX_INFO(logger, "openProject('" << name << "', VarnuCommandline='" << options.VarnuCommandline
                                         << "', MaxTransmitSize=" << options.MaxTransmitSize << ")");
    if (name != DemoProject::kName) {
        DUVE::StatusMessage message;
        message.code = kProjectNotFound;
        message.message = "project '" + name + "' not found: this host serves '" + DemoProject::kName + "'";
        status.flags = 1;
        status.messages.push_back(message);
        return;
    }
    MockSession::openProject(projectName, options, status);
}

} // namespace e8host
