#ifndef DUZO4RAR_SERVERVERSIONCHECK_H
#define DUZO4RAR_SERVERVERSIONCHECK_H

#include "duveIds.h"

namespace duzo4rar {

// The check that a host speaks the version of the "Server" interface this
// library was built with, made before anything is created on the host.
class ServerVersionCheck {
public:
    // Asks server for its interface version (the only request made) and
    // compares it, as a whole string, with the compiled one. Throws
    // TULK::VersionMismatchException when they differ or when the version
    // cannot be determined (time-out or any other failure of the request).
    static void check(DUVE::IServer* server);

    ServerVersionCheck() = delete;
};

} // namespace duzo4rar

#endif
