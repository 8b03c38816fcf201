#ifndef E8HOST_HOSTLOGGING_H
#define E8HOST_HOSTLOGGING_H

#include <string>

namespace e8host {

// The host's logging, decided once at start and before any other thread runs.
class HostLogging {
public:
    // With a file: log4cxx is configured from that XML file alone; a file
    // that cannot be read, or that log4cxx refuses, throws
    // std::runtime_error. Without one: nothing is logged anywhere, whatever
    // log4cxx found on its own (a configuration file in the working folder
    // that the host inherited from its client is dropped).
    static void configure(const std::string& configFile);

    HostLogging() = delete;
};

} // namespace e8host

#endif
