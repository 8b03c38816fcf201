/*
 * Asks the host for its version and compares it with the one compiled in; a normal return means
 * they match, and a failed query is reported as the same exception type as a mismatch.
 */
#include "session/ServerVersionCheck.h"

#include "TULK/Exceptions.h"

#include <exception>
#include <string>

namespace duzo4rar {

namespace {
const char* const kServerName = "Server";
}

void ServerVersionCheck::check(DUVE::IServer* server)
{
    const std::string expected(DUVE::ServerIds::Version);
    std::string remote;
    try {
        remote = server->getVersion();
    } catch (const TULK::TimeOutException& e) {
        // Caught ahead of the general handler so that the message names the time-out as the cause.
        throw TULK::VersionMismatchException(std::string("Unable to determine version for object '") + kServerName +
                                                 "', due to TimeOutException '" + e.what() + "'",
                                             true);
    } catch (const std::exception& e) {
        throw TULK::VersionMismatchException(std::string("Unable to determine version for object '") + kServerName +
                                                 "', due to exception '" + e.what() + "'",
                                             true);
    }
    // The whole text must be equal, with no ordering of versions: "1.2" against "1.2.0" would be a
    // mismatch.
    if (remote != expected)
        throw TULK::VersionMismatchException(std::string("Remote version ('") + remote + "') for object '" +
                                                 kServerName + "' does not match the expected version '" + expected +
                                                 "'",
                                             true);
}

} // namespace duzo4rar
