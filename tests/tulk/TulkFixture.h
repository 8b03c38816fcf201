#ifndef TULK_TULKFIXTURE_H
#define TULK_TULKFIXTURE_H

// Two cores of this process joined over a socket: a server core serving an
// Echo object as "Server", a client core holding a proxy of it.

#include "TestObjects.h"
#include "TestSupport.h"

#include <cppunit/TestAssert.h>

#include <sstream>
#include <string>

namespace TulkTest {

using TestSupport::tempSocketUrl;
// Threads of the layer in this process (named "tulk-..."), from /proc; other
// threads (a sanitizer's, the test runner's) are not counted.
int transportThreads();
// Threads of this process whose name starts with prefix ("tulk-worker": the
// workers of the layer's pools).
int threadsNamed(const std::string& prefix);
// Open descriptors of this process.
int openDescriptors();

Common::SmartPtr<TULK::ICore> makeCore(const char* json = "{}", int timeoutMs = 10000, int connectTimeoutMs = 20000);

// The text of the E that f throws; fails the test when f throws none.
template <class E, class F>
std::string thrownText(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    CPPUNIT_FAIL("expected exception not thrown");
    return "";
}

struct CorePair {
    explicit CorePair(const char* serverJson = "{}", const char* clientJson = "{}", int clientTimeoutMs = 10000,
                      bool tcp = false);
    ~CorePair();

    Common::SmartPtr<TULK::ICore> server;
    Common::SmartPtr<TULK::ICore> client;
    Common::SmartPtr<EchoServer> served;
    Common::SmartPtr<TULK::IObjectRegister> serverRegister;
    Common::SmartPtr<EchoProxy> proxy;
    std::string url;

    TULK::IConnection* connection() { return proxy->remote()->getConnection(); }
    // Another client core connected to the same server.
    Common::SmartPtr<EchoProxy> secondClient(Common::SmartPtr<TULK::ICore>& core);
};

} // namespace TulkTest

#endif
