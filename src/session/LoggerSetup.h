#ifndef DUZO4RAR_LOGGERSETUP_H
#define DUZO4RAR_LOGGERSETUP_H

#include "Varnu.h"

#include <atomic>

namespace duzo4rar {

// The one-time configuration of log4cxx made by opening a session, and the
// start lines every opening writes (to the logger "varnu.VARNU").
class LoggerSetup {
public:
    // The first call of the process decides the logging for the whole
    // process: it configures log4cxx (setupLogger) when the configuration's
    // InitLogger is set, and leaves it alone otherwise. Later calls never
    // touch log4cxx.
    static void initializeOnce(const varnu::IConfig* config);

    // Configures log4cxx from the first of: the XML configuration file
    // LogConfigFileName; the rolling file LogFileName (root level INFO);
    // nothing at all (root level OFF, its one appender drops every event).
    static void setupLogger(const varnu::IConfig* config);

    // The version line.
    static void logVersion();
    // The version line, then "configuration in use:" and one line per
    // logged setting, each one INFO event.
    static void logStartLines(const char* location, const char* project, const varnu::IConfig* config);

    LoggerSetup() = delete;

private:
    friend class LoggerSetupTestAccess;
    static std::atomic<bool> s_initialized;
};

} // namespace duzo4rar

#endif
