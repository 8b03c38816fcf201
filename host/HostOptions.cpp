/*
 * Turns the command line into a HostOptions value, or throws Error with a text that names the
 * argument at fault. parse walks the arguments once, storing values as it meets them. Numbers go
 * through count and listen URLs through checkListenUrl, so a bad value stops the walk where it
 * stands. Rules that involve more than one option wait until the walk is over, because options may
 * come in any order. usage supplies the help text and is independent of the parsing.
 */
#include "HostOptions.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace e8host {

namespace {

// Both prefixes include the two slashes. tcpHost cuts off exactly the length of the tcp one, so it
// must be called only with a URL that has passed the prefix test.
const char* const kUnixScheme = "unix://";
const char* const kTcpScheme = "tcp://";

bool startsWith(const std::string& text, const char* prefix)
{
    // compare clamps the length to what text has, so a text shorter than the prefix, such as
    // "tcp", or an empty one compares unequal instead of throwing.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Whether host is a numeric loopback address.
bool isLoopback(const std::string& host)
{
    in_addr v4;
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    // Names, malformed addresses and the empty string that tcpHost returns for an unclosed bracket
    // all end here.
    return false;
}

// The host part of a tcp URL: "[<v6>]" or the text before the last ':'.
std::string tcpHost(const std::string& url)
{
    std::string rest = url.substr(std::strlen(kTcpScheme));
    if (!rest.empty() && rest[0] == '[') {
        // An IPv6 address has colons of its own, so the brackets mark its end: in "[::1]:4000" the
        // ']' is at 4, and substr(1, 3) gives "::1". Without a ']' the result is empty, which
        // isLoopback turns down.
        size_t close = rest.find(']');
        return close == std::string::npos ? std::string() : rest.substr(1, close - 1);
    }
    size_t colon = rest.rfind(':');
    return colon == std::string::npos ? rest : rest.substr(0, colon);
}

// The value of option as a whole number from low to high.
int count(const std::string& option, const std::string& value, int low, int high)
{
    // Built up front because both refusals below quote it; low and high are themselves allowed
    // values.
    const std::string range = "between " + std::to_string(low) + " and " + std::to_string(high);
    // Digits only: a sign, a blank or "1e3" is refused. The limit of nine characters keeps stoi
    // from overflowing, since 999999999 still fits a 32-bit int. Leading zeros count towards the
    // nine: "0060" is read as 60, while "0000000060" is refused for its length.
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        throw HostOptions::Error("option " + option + " needs a whole number " + range + ", not '" + value + "'");
    const int n = std::stoi(value);
    if (n < low || n > high)
        throw HostOptions::Error("option " + option + " needs a whole number " + range + ", not " + value);
    return n;
}

} // namespace

// Only the scheme and, for tcp, the host are judged. A unix URL passes whatever its path is.
void HostOptions::checkListenUrl(const std::string& url)
{
    if (startsWith(url, kUnixScheme))
        return;
    if (!startsWith(url, kTcpScheme))
        throw Error("cannot listen on '" + url + "': use unix://<path> or tcp://<loopback address>:<port>");
    std::string host = tcpHost(url);
    if (!isLoopback(host))
        throw Error("cannot listen on '" + url +
                    "': a tcp listener has no authentication, so it binds only a loopback address (127.0.0.1 or [::1])");
}

// Returns a complete set of options or throws; the caller never sees a half-filled one. When a
// single-valued option is repeated the last one wins, while each --listen adds a URL.
HostOptions HostOptions::parse(int argc, const char* const* argv)
{
    HostOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The value of an option that takes one.
        auto value = [&]() -> std::string {
            // The lambda works on the loop's own i. With "--logcfg" as the last argument, i + 1
            // equals argc and the option is refused before argv is read past its arguments.
            if (i + 1 >= argc)
                throw Error("option " + arg + " needs a value");
            // Moving i makes the loop skip the value on its next step. The value is taken as it
            // stands, even if it looks like an option: "--logcfg --service" names a file
            // "--service". arg is a copy, so messages still name the option afterwards.
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            // Does not end the walk: an unknown argument or a bad value after --help still throws.
            options.help = true;
        } else if (arg == "--service") {
            options.service = true;
        } else if (arg == "--listen") {
            std::string url = value();
            // Checked before it is stored, so listenUrls holds only accepted URLs.
            checkListenUrl(url);
            options.listenUrls.push_back(url);
        } else if (arg == "--logcfg") {
            options.logConfigFile = value();
        } else if (arg == "--test-server-version") {
            options.serverVersion = value();
            // Records that the option was given, which the string alone cannot show when its value
            // is empty.
            options.serverVersionSet = true;
        } else if (arg == "--greeting-timeout") {
            // Zero is within range for the two time-outs, where it switches the limit off; the
            // upper bound of 86400 seconds is one day.
            options.greetingTimeoutSeconds = count(arg, value(), 0, 86400);
        } else if (arg == "--max-clients") {
            // The lower bound is 1 for the three options that limit how many there may be at once,
            // so 0 cannot be used to mean "no limit".
            options.maxClients = count(arg, value(), 1, 100000);
        } else if (arg == "--idle-timeout") {
            options.idleTimeoutSeconds = count(arg, value(), 0, 86400);
        } else if (arg == "--max-runs") {
            options.maxRuns = count(arg, value(), 1, 100000);
        } else if (arg == "--max-sessions") {
            options.maxSessions = count(arg, value(), 1, 100000);
        } else if (arg == "--test-exit-at-start") {
            options.exitAtStart = true;
        } else if (arg == "--test-shrink-at-contents") {
            options.shrinkAtContents = value();
        } else {
            throw Error("unknown argument '" + arg + "'");
        }
    }
    // Must come before the checks below: "--help" alone names nothing to serve and would otherwise
    // be refused.
    if (options.help)
        return options;
    // Together with the next check this leaves exactly one way of serving: --service with no URL,
    // or one or more URLs without --service.
    if (options.service && !options.listenUrls.empty())
        throw Error("use either --service or --listen, not both");
    if (!options.service && options.listenUrls.empty())
        throw Error("nothing to serve: give --service or --listen <url>");
    return options;
}

std::string HostOptions::usage()
{
    // The greeting time is worked out from kGreetingTimeMs so that the text follows the constant.
    // The division is between integers, so a part of a second would be cut off. The defaults in
    // the text are typed in by hand and must be changed along with the constants in the header.
    return std::string() +
           "usage: varnusdk_e8host (--service | --listen <url>...) [--logcfg <file>]\n"
           "                       [--greeting-timeout <s>] [--max-clients <n>] [--idle-timeout <s>]\n"
           "                       [--max-runs <n>] [--max-sessions <n>]\n"
           "  --service          serve the client that started this process\n"
           "  --listen <url>     serve clients that attach at <url>: unix://<path> or\n"
           "                     tcp://127.0.0.1:<port> (port 0: any free port); the URL\n"
           "                     listened on is printed on standard output, one line each;\n"
           "                     one that cannot be written there (a pipe whose reader\n"
           "                     has gone) is named on standard error, and the host\n"
           "                     serves on.\n"
           "                     A tcp listener has no authentication: it binds only\n"
           "                     loopback addresses.\n"
           "  --logcfg <file>    configure logging from a log4cxx XML file; what would go\n"
           "                     to standard output (a console appender) goes to\n"
           "                     standard error, while standard output carries only URLs\n"
           "  --greeting-timeout <s>  with --listen: exit (status 4) when no client has\n"
           "                     opened a session within s seconds (default 60; 0: wait\n"
           "                     for ever)\n"
           "  --max-clients <n>  clients served at once (default 64); another takes the\n"
           "                     place of the client idle longest, or is refused\n"
           "  --idle-timeout <s> with --listen: drop a client that holds no session and\n"
           "                     has sent nothing for s seconds (default 30; 0: never).\n"
           "                     An out-of-band byte is never read and counts as nothing\n"
           "                     sent; what is sent behind it is read and served. But a\n"
           "                     second one sent before the host has read past the first\n"
           "                     puts the first into the stream, where it breaks the\n"
           "                     frame it lands in: that client is dropped\n"
           "  --max-runs <n>     procedure runs at once, of all clients (default 64); a\n"
           "                     client that runs some starts another only within a fair\n"
           "                     share, leaving room for clients that run none\n"
           "  --max-sessions <n> sessions open at once on one connection (default 16);\n"
           "                     another is refused\n"
           "The host ends when its client goes away (with --listen: from the first\n"
           "session a client opens on, when no client is connected any more; one that\n"
           "has connected and not greeted yet counts for " + std::to_string(kGreetingTimeMs / 1000) +
           " s), or on SIGTERM, SIGINT\n"
           "or SIGHUP. A standard descriptor it is started without (closed) is taken\n"
           "as /dev/null: it serves all the same.\n"
           "A client that reads slowly costs only itself while it takes something within\n"
           "every 10 s, however little (the host's time-out; the host counts the bytes\n"
           "the client read, on every kind of answer; one that takes nothing for that\n"
           "long is dropped): the host keeps for it at most 64 MiB of answers (its next\n"
           "call starts only when the answers waiting leave room for one more) and one\n"
           "iterator block, which waits without a thread; set contents, label tables\n"
           "and flush answers hold a worker of the transport while they, and what\n"
           "waits for the client before them, go. A client that asks ahead costs its\n"
           "bound and no more: its calls not yet served and its block requests count\n"
           "together, 256 at most (a search as one, keeping of its start tuple only\n"
           "the numbers a tuple has) and 64 MiB with its answers; beyond that the host\n"
           "reads no more of it until some are done. A host stopped for a while\n"
           "(SIGSTOP, Ctrl-Z, a debugger) and continued keeps the clients that kept\n"
           "up: a time-out that passed while their bytes waited unread, or while they\n"
           "read some or all of what the host sent, starts afresh.\n"
           "Exit status: 0 ended as above; 1 could not serve (the reason on standard\n"
           "error); 2 a command line it does not take (the reason and this text on\n"
           "standard error); 4 with --listen, no client opened a session within the\n"
           "greeting time-out.\n";
}

} // namespace e8host
