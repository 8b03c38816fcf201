#ifndef E2E_HTTPPEER_H
#define E2E_HTTPPEER_H

#include <atomic>
#include <string>
#include <thread>

namespace E2e {

// A peer that speaks HTTP, not the transport: listens on a free loopback tcp
// port and answers every connection as a web server answers a request it
// cannot parse ("HTTP/1.1 400 Bad Request"), whether or not the client spoke
// first, then waits for the client to close. Serves on a thread of its own
// until destroyed.
class HttpPeer {
public:
    HttpPeer();
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    // "tcp://127.0.0.1:<port>".
    const std::string& url() const { return m_url; }
    // Connections accepted so far.
    int connections() const { return m_connections.load(); }

private:
    void serve();

    int m_listener;
    std::string m_url;
    std::atomic<bool> m_stop;
    std::atomic<int> m_connections;
    std::thread m_thread;
};

} // namespace E2e

#endif
