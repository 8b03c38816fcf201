// The other process of the two-process tests. Serves an Echo object as
// "Server" and ends when its last connection is gone.
//   tulk_test_peer child            serves the parent over the inherited socket
//   tulk_test_peer listen <url>     listens at url (and serves the parent too)
//   tulk_test_peer greet <version> [<frame KiB>]
//                                   greets the parent over the inherited socket
//                                   in that protocol version, saying that frame
//                                   limit (none by default), then only waits
//                                   for the parent to close it
#include "TestObjects.h"

#include "ProcessEnvironment.h"
#include "WireFormat.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

namespace wire = TULK::impl::wire;

// Writes a greeting of the given protocol version and frame limit on the
// inherited socket and reads until the parent closes it (a minute at most).
// Returns the exit code: 0 when the parent closed it.
int greetInVersion(int version, int frameKiB)
{
    const char* value = std::getenv(TULK::impl::ProcessEnvironment::kParentFdVariable);
    if (!value)
        return 3;
    const int fd = std::atoi(value);
    uint8_t hello[wire::kHelloFrame];
    wire::putHello(hello);
    wire::putU16(hello + wire::kLengthPrefix + 5, static_cast<uint16_t>(version));
    wire::putU16(hello + wire::kLengthPrefix + 7, static_cast<uint16_t>(frameKiB));
    if (::write(fd, hello, sizeof hello) != static_cast<ssize_t>(sizeof hello))
        return 5;
    char bytes[4096];
    for (int waited = 0; waited < 60; ++waited) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 1000) > 0 && ::read(fd, bytes, sizeof bytes) <= 0)
            return 0;
    }
    return 6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (std::strcmp(argv[1], "greet") == 0 && argc >= 3)
        return greetInVersion(std::atoi(argv[2]), argc >= 4 ? std::atoi(argv[3]) : 0);
    // The parent's tests check its own log; this process logs nothing.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    Common::SmartPtr<TULK::ICore> core(TULK::ICore::createInstance(nullptr, TULK::ICore::standardConfig()));
    Common::SmartPtr<TulkTest::EchoServer> server(new TulkTest::EchoServer);
    core->activate(server.get(), "Server", 0);
    if (std::strcmp(argv[1], "listen") == 0 && argc >= 3) {
        core->listen(argv[2]);
    } else if (std::strcmp(argv[1], "child") != 0) {
        return 2;
    }
    if (!core->acceptParent() && std::strcmp(argv[1], "child") == 0)
        return 4;
    // Bounded, so a test that goes wrong leaves no process behind.
    core->waitForNoConnections(60000);
    core->shutdown(0);
    return 0;
}
