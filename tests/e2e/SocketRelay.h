#ifndef E2E_SOCKETRELAY_H
#define E2E_SOCKETRELAY_H

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace E2e {

// A relay between a client and a host listening on a Unix socket: the client
// connects to url(), each connection it opens is joined to a connection of
// the relay's own to the host, and bytes pass unchanged both ways. When
// either side of a pair closes, the relay closes the other, so the client
// sees a host that goes away as it would without the relay.
//
// holdClient() makes the relay keep what clients send from then on instead
// of passing it on: a test learns through held() that a call has left the
// client and cannot have reached the host, and can end the host at exactly
// that point of the call.
//
// Serves on a thread of its own until destroyed; its methods may be called
// from any thread. Throws std::runtime_error when it cannot listen.
class SocketRelay {
public:
    SocketRelay(const std::string& listenPath, const std::string& hostPath);
    ~SocketRelay();
    SocketRelay(const SocketRelay&) = delete;
    SocketRelay& operator=(const SocketRelay&) = delete;

    // "unix://<listenPath>".
    const std::string& url() const { return m_url; }
    // From now on, bytes from clients are kept back.
    void holdClient() { m_hold = true; }
    // Bytes from clients kept back since holdClient.
    size_t held() const { return m_held.load(); }

private:
    struct Pair {
        int client;
        int host;
    };
    void serve();
    void accept();
    // Passes what from has to to (or keeps it back); false once from has
    // closed or either side failed.
    bool pass(int from, int to, bool fromClient);

    int m_listener;
    std::string m_hostPath;
    std::string m_url;
    std::atomic<bool> m_stop;
    std::atomic<bool> m_hold;
    std::atomic<size_t> m_held;
    std::vector<Pair> m_pairs; // the serving thread's alone
    std::thread m_thread;
};

} // namespace E2e

#endif
