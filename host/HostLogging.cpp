#include "HostLogging.h"

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/xml/domconfigurator.h>

#include <fstream>
#include <stdexcept>

namespace e8host {

void HostLogging::configure(const std::string& configFile)
{
    // Start from nothing: log4cxx may have configured itself from files of
    // the working folder when the first logger was made.
    log4cxx::LogManager::resetConfiguration();
    if (!configFile.empty()) {
        if (!std::ifstream(configFile).good())
            throw std::runtime_error("cannot read the log configuration '" + configFile + "'");
        if (log4cxx::xml::DOMConfigurator::configure(configFile) != log4cxx::spi::ConfigurationStatus::Configured)
            throw std::runtime_error("cannot configure logging from '" + configFile + "'");
        return;
    }
    // Marks the hierarchy as configured, so that log4cxx does not go looking
    // for a configuration of its own; then nothing is let through.
    log4cxx::BasicConfigurator::configure();
    log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
    root->removeAllAppenders();
    root->setLevel(log4cxx::Level::getOff());
}

} // namespace e8host
