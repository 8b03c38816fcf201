#include "session/LoggerSetup.h"

#include "ProductVersion/Description.h"
#include "ProductVersion/Info.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/basicconfigurator.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <log4cxx/xml/domconfigurator.h>

#include <memory>
#include <string>

namespace {

// The log4cxx object macros expect log4cxx's names in scope.
using namespace log4cxx;

// An appender that drops every event: with it as the root's only appender
// (and the root level OFF) the library writes nothing anywhere.
class NilAppender : public AppenderSkeleton {
public:
    DECLARE_LOG4CXX_OBJECT(NilAppender)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(NilAppender)
    LOG4CXX_CAST_ENTRY_CHAIN(AppenderSkeleton)
    END_LOG4CXX_CAST_MAP()

    void close() override {}
    bool requiresLayout() const override { return false; }

protected:
    void append(const spi::LoggingEventPtr&, helpers::Pool&) override {}
};

LoggerPtr logger(Logger::getLogger("varnu.VARNU"));

const char* const kLogPattern = "%d{yyyy-MM-dd HH:mm:ss,SSS} %t [%p] {%c} %m%n";

std::string textOf(const char* text)
{
    return text ? text : "";
}

} // namespace

IMPLEMENT_LOG4CXX_OBJECT(NilAppender)

namespace duzo4rar {

std::atomic<bool> LoggerSetup::s_initialized(false);

void LoggerSetup::initializeOnce(const varnu::IConfig* config)
{
    // Marked before InitLogger is read: a first call with InitLogger cleared
    // decides too.
    if (s_initialized.exchange(true))
        return;
    if (config->getInitLogger())
        setupLogger(config);
}

void LoggerSetup::setupLogger(const varnu::IConfig* config)
{
    std::string configFile = textOf(config->getLogConfigFileName());
    if (!configFile.empty()) {
        xml::DOMConfigurator::configure(configFile);
        return;
    }

    std::string logFile = textOf(config->getLogFileName());
    BasicConfigurator::configure();
    LoggerPtr root = Logger::getRootLogger();
    root->removeAllAppenders();
    if (!logFile.empty()) {
        root->setLevel(Level::getInfo());
        auto appender = std::make_shared<rolling::RollingFileAppender>();
        appender->setLayout(std::make_shared<PatternLayout>(kLogPattern));
        appender->setFile(logFile);
        appender->setAppend(true);
        // Size limit and backup count stay log4cxx's defaults; naming them
        // makes it build its size-based policies without warning on stderr.
        appender->setMaxBackupIndex(appender->getMaxBackupIndex());
        appender->setMaximumFileSize(appender->getMaximumFileSize());
        helpers::Pool pool;
        appender->activateOptions(pool);
        root->addAppender(appender);
    } else {
        root->setLevel(Level::getOff());
        root->addAppender(std::make_shared<NilAppender>());
    }
}

void LoggerSetup::logVersion()
{
    ProductVersion::Description description;
    LOG4CXX_INFO(logger, "VARNU SDK C++ " << description.getDescription(ProductVersion::Info::instance()));
}

void LoggerSetup::logStartLines(const char* location, const char* project, const varnu::IConfig* config)
{
    logVersion();
    LOG4CXX_INFO(logger, "configuration in use:");
    LOG4CXX_INFO(logger, "  VarnuLocation='" << textOf(location) << "'");
    LOG4CXX_INFO(logger, "  ProjectLocation='" << textOf(project) << "'");
    LOG4CXX_INFO(logger, "  Timeout=" << config->getTimeout());
    LOG4CXX_INFO(logger, "  MaxBufferSize=" << config->getMaxBufferSize());
    LOG4CXX_INFO(logger, "  MaxFlush=" << config->getMaxFlush());
    // The communication configuration holds only settings of the connection
    // (threads, heartbeat, frame size), no credentials, so it is logged as is.
    LOG4CXX_INFO(logger, "  CommunicationConfig='" << textOf(config->getCommunicationConfig()) << "'");
    LOG4CXX_INFO(logger, "  VarnuCommandLine='" << textOf(config->getVarnuCommandLine()) << "'");
    LOG4CXX_INFO(logger, "  HostFolder='" << textOf(config->getHostFolder()) << "'");
    LOG4CXX_INFO(logger, "  HostCommandLineOptions =" << textOf(config->getHostCommandLine()));
    LOG4CXX_INFO(logger, "  ConnectTimeout=" << config->getConnectTimeout());
    LOG4CXX_INFO(logger, "  Character set=" << textOf(config->getCharacterEncoding()));
    LOG4CXX_INFO(logger, "  Wait for procedure cancel =" << (config->getWaitForProcedureCancel() ? 1 : 0));
}

} // namespace duzo4rar
