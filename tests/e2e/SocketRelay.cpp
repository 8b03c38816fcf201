/*
 * Forwards bytes between clients of a listening Unix socket and a host socket, and lets a test cut
 * the connections, hold back either direction or wait for the host's hang-up. One thread runs the
 * serving loop, which pairs each accepted client with its own host connection and does the
 * reading, sending and, until it is joined, the closing of pairs. The other methods only set flags
 * and counters that this loop picks up, so their effect comes on one of its next passes. The
 * pattern, its remaining count and the tail are used under one lock.
 */
#include "SocketRelay.h"

#include "TestSupport.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace E2e {

namespace {

// How often the serving loop looks at the stop flag.
const int kStopPollMs = 50;

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating null must fit too: with the 108 bytes Linux gives sun_path, a path of 107
    // characters is the longest accepted.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

} // namespace

SocketRelay::SocketRelay(const std::string& listenPath, const std::string& hostPath)
    : m_listener(-1), m_hostPath(hostPath), m_url("unix://" + listenPath), m_stop(false), m_hold(false), m_held(0),
      m_holdHost(false), m_hostHangUps(0), m_pattern(), m_occurrencesLeft(0), m_tail(), m_pairs(), m_dropsRequested(0),
      m_dropsDone(0)
{
    const sockaddr_un address = addressOf(listenPath);
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0) {
        // Taken before the close, which may overwrite errno.
        const std::string error = std::strerror(errno);
        ::close(m_listener);
        throw std::runtime_error("listen on " + listenPath + ": " + error);
    }
    // Started last: the thread finds a listening socket, and a constructor that throws earlier
    // leaves no thread to join.
    m_thread = std::thread([this]() { serve(); });
}

SocketRelay::~SocketRelay()
{
    m_stop = true;
    // Joined before the closes, since the loop still polls and changes the pairs until it ends.
    m_thread.join();
    for (const Pair& pair : m_pairs) {
        ::close(pair.client);
        ::close(pair.host);
    }
    ::close(m_listener);
}

// Returns once the serving thread has closed the pairs it had. Requests are numbered, so one pass
// can answer several: with requests 1 and 2 pending it stores 2, and both callers go on.
void SocketRelay::dropClients()
{
    const int request = ++m_dropsRequested;
    while (m_dropsDone.load() < request)
        ::poll(nullptr, 0, 5);
}

void SocketRelay::serve()
{
    while (!m_stop) {
        const int drops = m_dropsRequested.load();
        if (drops != m_dropsDone.load()) {
            for (const Pair& pair : m_pairs) {
                ::close(pair.client);
                ::close(pair.host);
            }
            m_pairs.clear();
            m_dropsDone = drops;
        }
        // Entry 0 is the listener; pair i has its client at 1 + 2i and its host at 2 + 2i. Two
        // pairs make 5 entries, and (5 - 1) / 2 gives the 2 back below.
        std::vector<pollfd> watched{{m_listener, POLLIN, 0}};
        // While the host's bytes are held, only its hang-up is looked for.
        const bool holdHost = m_holdHost;
        for (const Pair& pair : m_pairs) {
            watched.push_back({pair.client, POLLIN, 0});
            watched.push_back({pair.host, static_cast<short>(holdHost ? POLLRDHUP : POLLIN), 0});
        }
        if (::poll(watched.data(), watched.size(), kStopPollMs) < 0)
            continue;
        if (watched[0].revents)
            accept();
        // Pairs accepted just now are not in watched yet.
        std::vector<Pair> kept;
        for (size_t i = 0; i < (watched.size() - 1) / 2; ++i) {
            Pair pair = m_pairs[i];
            bool open = true;
            // What the gate kept goes first once it is open.
            if (!m_hold && !pair.kept.empty()) {
                open = sendAll(pair.host, pair.kept);
                pair.kept.clear();
            }
            if (open && watched[1 + 2 * i].revents)
                open = pass(pair, true);
            // The hang-up is counted once per pair although poll reports it on each pass. The pair
            // stays open, so the client does not see the end while the hold lasts.
            if (open && holdHost) {
                if (!pair.hostHungUp && (watched[2 + 2 * i].revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                    pair.hostHungUp = true;
                    ++m_hostHangUps;
                }
            } else if (open && watched[2 + 2 * i].revents) {
                open = pass(pair, false);
            }
            if (open) {
                kept.push_back(pair);
            } else {
                ::close(pair.client);
                ::close(pair.host);
            }
        }
        kept.insert(kept.end(), m_pairs.begin() + (watched.size() - 1) / 2, m_pairs.end());
        m_pairs.swap(kept);
    }
}

void SocketRelay::accept()
{
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    const sockaddr_un address = addressOf(m_hostPath);
    const int host = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (host < 0 || ::connect(host, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // No host: the client sees its connection closed.
        if (host >= 0)
            ::close(host);
        ::close(client);
        return;
    }
    m_pairs.push_back(Pair{client, host, std::string(), false});
}

bool SocketRelay::hostHungUp(int timeoutMs) const
{
    return TestSupport::waitFor([this] { return m_hostHangUps.load() > 0; }, timeoutMs);
}

// Counts from this call on, over all clients together: 1 holds at the next occurrence, 0 holds at
// none. Clearing the tail keeps earlier bytes from completing a match.
void SocketRelay::holdClientAt(const std::string& pattern, int occurrence)
{
    std::lock_guard<std::mutex> guard(m_patternLock);
    m_pattern = pattern;
    m_occurrencesLeft = occurrence;
    m_tail.clear();
}

void SocketRelay::release()
{
    std::lock_guard<std::mutex> guard(m_patternLock);
    // Zeroed under the lock, so a pattern still being counted cannot close the gate again after
    // the release.
    m_occurrencesLeft = 0;
    m_hold = false;
}

void SocketRelay::watchPattern(const char* bytes, size_t size)
{
    std::lock_guard<std::mutex> guard(m_patternLock);
    if (m_occurrencesLeft <= 0 || m_pattern.empty())
        return;
    // The tail is shorter than the pattern: no occurrence is counted twice.
    const std::string seen = m_tail + std::string(bytes, size);
    for (size_t at = seen.find(m_pattern); at != std::string::npos; at = seen.find(m_pattern, at + 1)) {
        if (--m_occurrencesLeft == 0) {
            m_hold = true;
            return;
        }
    }
    const size_t keep = m_pattern.size() - 1;
    m_tail = seen.size() > keep ? seen.substr(seen.size() - keep) : seen;
}

bool SocketRelay::pass(Pair& pair, bool fromClient)
{
    const int from = fromClient ? pair.client : pair.host;
    const int to = fromClient ? pair.host : pair.client;
    char buffer[65536];
    ssize_t got;
    do {
        got = ::read(from, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    // Zero is the end of the stream, a negative count an error; either way the caller closes both
    // sides.
    if (got <= 0)
        return false;
    if (fromClient) {
        watchPattern(buffer, static_cast<size_t>(got));
        // Checked after the pattern, so the whole read that completes the last occurrence is kept
        // back, including bytes ahead of the match.
        if (m_hold) {
            m_held += static_cast<size_t>(got);
            pair.kept.append(buffer, static_cast<size_t>(got));
            return true;
        }
    }
    return sendAll(to, std::string(buffer, static_cast<size_t>(got)));
}

bool SocketRelay::sendAll(int to, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE and by default
        // end the process.
        const ssize_t n = ::send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A send may take only part: if 60 of 100 bytes go, the next round offers the other 40.
        sent += static_cast<size_t>(n);
    }
    return true;
}

} // namespace E2e
