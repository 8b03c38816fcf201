/*
 * Counts this process's threads and descriptors through /proc, and builds the cores the tests run
 * on. A CorePair activates and listens on the server core first, then connects the client core to
 * the URL that listen returned and looks the object up by name. Teardown runs the other way, from
 * proxy to server.
 */
#include "TulkFixture.h"

#include "LogCapture.h"

#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace TulkTest {

int transportThreads()
{
    return threadsNamed("tulk-");
}

int threadsNamed(const std::string& prefix)
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            // The read fails if the thread ended after readdir listed it, and it is then not
            // counted. Linux keeps at most 15 characters of a thread name, so a longer prefix
            // matches nothing.
            if (std::getline(comm, name) && name.compare(0, prefix.size(), prefix) == 0)
                ++n;
        }
        ::closedir(d);
    }
    return n;
}

int openDescriptors()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
        --n; // the one opendir holds
    }
    return n;
}

Common::SmartPtr<TULK::ICore> makeCore(const char* json, int timeoutMs, int connectTimeoutMs)
{
    LogCapture::install();
    Common::SmartPtr<TULK::IConfig> config(TULK::ICore::standardConfig());
    config->setTimeout(timeoutMs);
    config->setConnectTimeout(connectTimeoutMs);
    std::istringstream in(json);
    config->read(in);
    return Common::SmartPtr<TULK::ICore>(TULK::ICore::createInstance(nullptr, config.get()));
}

CorePair::CorePair(const char* serverJson, const char* clientJson, int clientTimeoutMs, bool tcp)
    : server(makeCore(serverJson)), client(makeCore(clientJson, clientTimeoutMs)), served(new EchoServer)
{
    server->activate(served.get(), "Server", 0);
    // With port 0 the system picks a free port, so clients must use the URL returned here, not the
    // one passed in.
    url = server->listen(tcp ? "tcp://127.0.0.1:0" : tempSocketUrl().c_str());
    serverRegister = client->connect(url.c_str(), 0);
    Common::SmartPtr<TULK::IRemoteObject> remote(serverRegister->lookup("Server"));
    proxy = EchoProxy::narrow(remote.get());
}

CorePair::~CorePair()
{
    // References into the client core are dropped before either core shuts down.
    proxy = nullptr;
    serverRegister = nullptr;
    if (client)
        client->shutdown(0);
    if (server)
        server->shutdown(0);
}

// The caller must shut down the new core, as the destructor handles only the pair's own two.
Common::SmartPtr<EchoProxy> CorePair::secondClient(Common::SmartPtr<TULK::ICore>& core)
{
    core = makeCore();
    Common::SmartPtr<TULK::IObjectRegister> reg(core->connect(url.c_str(), 0));
    Common::SmartPtr<TULK::IRemoteObject> remote(reg->lookup("Server"));
    return Common::SmartPtr<EchoProxy>(EchoProxy::narrow(remote.get()));
}

} // namespace TulkTest
