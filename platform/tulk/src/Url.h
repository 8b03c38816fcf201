#ifndef TULK_IMPL_URL_H
#define TULK_IMPL_URL_H

#include <string>

namespace TULK {
namespace impl {

// An address of a core: "unix://<path>" (a Unix-domain stream socket) or
// "tcp://<host>:<port>" (host a name, an IPv4 address or a bracketed IPv6
// address). Only these two forms exist.
struct Url {
    enum Scheme { kUnix, kTcp };

    Scheme scheme = kUnix;
    std::string path; // unix
    std::string host; // tcp, without brackets
    int port = 0;     // tcp

    // Throws InvalidUseException for anything else (unknown scheme, empty
    // path or host, a path too long for a socket address, a bad port). Port 0
    // is accepted only when allowAnyPort (listening on a free port).
    static Url parse(const char* text, bool allowAnyPort);
    std::string toString() const;
};

} // namespace impl
} // namespace TULK

#endif
