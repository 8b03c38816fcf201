/*
 * Turns the text of a core's address into its scheme and either a path or a host and port, and
 * back again. parse() tells the two forms apart by prefix and checks each part as it cuts it out;
 * the first broken rule ends it through bad(), which throws. toString() rebuilds the text from the
 * fields, restoring the brackets that parse() strips.
 */
#include "Url.h"

#include "TULK/Exceptions.h"

#include <sys/un.h>

namespace TULK {
namespace impl {

namespace {

[[noreturn]] void bad(const std::string& text, const char* why)
{
    throw InvalidUseException("invalid URL '" + text + "': " + why + " (use unix://<path> or tcp://<host>:<port>)");
}

} // namespace

Url Url::parse(const char* text, bool allowAnyPort)
{
    if (!text)
        throw InvalidUseException("URL is null");
    std::string s(text);
    Url url;
    const std::string unixPrefix = "unix://";
    const std::string tcpPrefix = "tcp://";
    if (s.compare(0, unixPrefix.size(), unixPrefix) == 0) {
        url.scheme = kUnix;
        url.path = s.substr(unixPrefix.size());
        if (url.path.empty())
            bad(s, "empty socket path");
        if (url.path.find('\0') != std::string::npos)
            bad(s, "socket path holds a NUL byte");
        // The path must be shorter than sun_path so that a terminating NUL fits: with the 108
        // bytes Linux has, 107 is the longest.
        if (url.path.size() >= sizeof(sockaddr_un{}.sun_path))
            bad(s, "socket path too long");
        return url;
    }
    if (s.compare(0, tcpPrefix.size(), tcpPrefix) != 0)
        bad(s, "unknown scheme");
    url.scheme = kTcp;
    std::string rest = s.substr(tcpPrefix.size());
    size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        // For "[::1]:80" close is 4, so the host is "::1" and the colon at 5 splits off "80".
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            bad(s, "malformed bracketed host");
        url.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string::npos)
            bad(s, "no port");
        url.host = rest.substr(0, colon);
        // Splitting "::1:80" at its last colon leaves "::1" here; without brackets, address and
        // port could not be told apart.
        if (url.host.find(':') != std::string::npos)
            bad(s, "IPv6 addresses must be bracketed");
    }
    if (url.host.empty())
        bad(s, "empty host");
    if (url.host.find_first_of("/?#@ \t") != std::string::npos)
        bad(s, "invalid character in host");
    std::string port = rest.substr(colon + 1);
    // At most five digits keep stoi within int, and digits alone keep out the sign or leading
    // blanks it would accept.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        bad(s, "port must be a number");
    url.port = std::stoi(port);
    if (url.port > 65535)
        bad(s, "port out of range");
    if (url.port == 0 && !allowAnyPort)
        bad(s, "port 0");
    return url;
}

std::string Url::toString() const
{
    if (scheme == kUnix)
        return "unix://" + path;
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "tcp://" + h + ":" + std::to_string(port);
}

} // namespace impl
} // namespace TULK
