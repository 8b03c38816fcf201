// The other process of the two-process tests. Serves an Echo object as
// "Server" and ends when its last connection is gone.
//   tulk_test_peer child          serves the parent over the inherited socket
//   tulk_test_peer listen <url>   listens at url (and serves the parent too)
#include "TestObjects.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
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
