#ifndef TULK_IMPL_SOCKET_H
#define TULK_IMPL_SOCKET_H

#include "Url.h"

#include "Common/Time.h"

#include <string>

namespace TULK {
namespace impl {

// Socket set-up for connections and listeners. Every descriptor made here is
// close-on-exec and above the standard ones (see Descriptor); connected sockets are left blocking (writers use
// MSG_DONTWAIT with their own deadlines).
class Socket {
public:
    // Connects before the deadline; throws ConnectionLostException naming the
    // URL when nobody accepts there.
    static int connect(const Url& url, Common::Time deadline);
    // A non-blocking listening socket; actual receives the URL really bound
    // (the port chosen for port 0). Throws RuntimeException. A Unix socket
    // path that holds a stale socket (nobody accepts on it) is replaced.
    static int listen(const Url& url, Url& actual);
    static void setNoDelay(int fd);
    // Whether the connected socket fd holds bytes that a read (without
    // MSG_OOB) would take now: not an out-of-band byte, not the end of the
    // stream. Never blocks, whatever the socket's mode; any thread.
    static bool hasBytesToRead(int fd);
    // Milliseconds from now to the deadline for poll(): 0 when passed.
    static int pollTimeout(Common::Time deadline);
    static std::string errorText(int error);

    Socket() = delete;
};

} // namespace impl
} // namespace TULK

#endif
