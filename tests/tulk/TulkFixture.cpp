#include "TulkFixture.h"

namespace TulkTest {

Common::SmartPtr<TULK::ICore> makeCore(const char* json, int timeoutMs)
{
    Common::SmartPtr<TULK::IConfig> config(TULK::ICore::standardConfig());
    config->setTimeout(timeoutMs);
    config->setConnectTimeout(20000);
    std::istringstream in(json);
    config->read(in);
    return Common::SmartPtr<TULK::ICore>(TULK::ICore::createInstance(nullptr, config.get()));
}

CorePair::CorePair(const char* serverJson, const char* clientJson, int clientTimeoutMs, bool tcp)
    : server(makeCore(serverJson)), client(makeCore(clientJson, clientTimeoutMs)), served(new EchoServer)
{
    server->activate(served.get(), "Server", 0);
    url = server->listen(tcp ? "tcp://127.0.0.1:0" : tempSocketUrl().c_str());
    serverRegister = client->connect(url.c_str(), 0);
    Common::SmartPtr<TULK::IRemoteObject> remote(serverRegister->lookup("Server"));
    proxy = EchoProxy::narrow(remote.get());
}

CorePair::~CorePair()
{
    proxy = nullptr;
    serverRegister = nullptr;
    if (client)
        client->shutdown(0);
    if (server)
        server->shutdown(0);
}

Common::SmartPtr<EchoProxy> CorePair::secondClient(Common::SmartPtr<TULK::ICore>& core)
{
    core = makeCore();
    Common::SmartPtr<TULK::IObjectRegister> reg(core->connect(url.c_str(), 0));
    Common::SmartPtr<TULK::IRemoteObject> remote(reg->lookup("Server"));
    return Common::SmartPtr<EchoProxy>(EchoProxy::narrow(remote.get()));
}

} // namespace TulkTest
