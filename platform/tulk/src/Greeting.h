#ifndef TULK_IMPL_GREETING_H
#define TULK_IMPL_GREETING_H

#include "Common/Time.h"

#include <string>

namespace TULK {
namespace impl {

// The opening exchange of a connection that this side made (ICore::connect):
// it greets, then reads the peer's greeting before the connection is handed
// to a reader. A listening core answers only a client that greeted it, so
// neither side keeps a thread for a peer that never speaks the protocol.
class Greeting {
public:
    // Sends this side's greeting on the connected socket fd and reads exactly
    // the peer's (later bytes stay in the socket). Blocks until the deadline
    // at most. Throws ConnectionLostException: "not a varnu host at <url>"
    // as soon as the first bytes cannot be a greeting; a text naming the URL
    // and the cause when the peer closes, speaks another protocol version,
    // says a frame limit below the least (wire::frameLimitProblem) or stays
    // silent until the deadline. The caller closes fd on failure.
    // frameLimit: this side's (bytes), said in its greeting. Returns the
    // peer's as its greeting said it (bytes; 0: none).
    static int64_t exchange(int fd, const std::string& url, Common::Time deadline, int64_t frameLimit);

    Greeting() = delete;
};

} // namespace impl
} // namespace TULK

#endif
