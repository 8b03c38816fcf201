#ifndef E2E_SOCKETRELAY_H
#define E2E_SOCKETRELAY_H

#include <atomic>
#include <cstddef>
#include <mutex>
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
// that point of the call. holdClientAt() closes the same gate by itself at
// the read that brings the n-th occurrence of a byte pattern (a call whose
// arguments the test knows), that read included; release() opens the gate
// again and passes on, in order, everything kept.
//
// holdHost() plays clients that read nothing (a process stopped in a
// debugger): the relay no longer reads what the host sends, so the host's
// socket fills and its sends wait; hostHungUp() tells, without reading,
// when the host has shut a held connection down; releaseHost() reads on,
// passing what the host sent before, in order.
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
    // Bytes from clients pass until a read brings the occurrence-th
    // occurrence of pattern (counted over every client's bytes, across
    // reads); from that read on they are kept back. Call before the traffic
    // it watches.
    void holdClientAt(const std::string& pattern, int occurrence);
    // Whether the gate is closed.
    bool holding() const { return m_hold.load(); }
    // Opens the gate (and stops watching the pattern): what was kept goes on
    // to the host, before anything that comes later.
    void release();
    // Bytes from clients kept back since holdClient.
    size_t held() const { return m_held.load(); }
    // From now on, what the host sends stays in its socket, unread.
    void holdHost() { m_holdHost = true; }
    // Whether the host shut down a connection while its bytes were held,
    // within timeoutMs.
    bool hostHungUp(int timeoutMs) const;
    // What the host sends is read and passed on again.
    void releaseHost() { m_holdHost = false; }
    // Closes every connection joined so far, both sides, as a network
    // that fails would; returns once they are closed. New connections are
    // joined as before.
    void dropClients();

private:
    struct Pair {
        int client;
        int host;
        std::string kept; // client bytes kept back, in order
        bool hostHungUp;  // seen while the host's bytes were held
    };
    void serve();
    void accept();
    // Passes what from has to to (or keeps it back); false once from has
    // closed or either side failed.
    bool pass(Pair& pair, bool fromClient);
    // Sends all of bytes to to; false when it failed.
    static bool sendAll(int to, const std::string& bytes);
    // Counts pattern in what a client sent (tail of the last read first);
    // closes the gate at the watched occurrence.
    void watchPattern(const char* bytes, size_t size);

    int m_listener;
    std::string m_hostPath;
    std::string m_url;
    std::atomic<bool> m_stop;
    std::atomic<bool> m_hold;
    std::atomic<size_t> m_held;
    std::atomic<bool> m_holdHost;
    // Held connections the host shut down (seen without reading).
    std::atomic<int> m_hostHangUps;
    // Guarded by m_patternLock: the pattern watched, the occurrences still
    // to come (0: none watched), and the end of the last read (a pattern
    // may span two).
    std::mutex m_patternLock;
    std::string m_pattern;
    int m_occurrencesLeft;
    std::string m_tail;
    std::vector<Pair> m_pairs; // the serving thread's alone
    // dropClients asks (requested + 1), the serving thread answers (done).
    std::atomic<int> m_dropsRequested;
    std::atomic<int> m_dropsDone;
    std::thread m_thread;
};

} // namespace E2e

#endif
