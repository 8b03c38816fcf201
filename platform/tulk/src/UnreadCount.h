#ifndef TULK_IMPL_UNREADCOUNT_H
#define TULK_IMPL_UNREADCOUNT_H

#include "Common/Lock.h"

#include <atomic>
#include <cstdint>
#include <sys/socket.h>

namespace TULK {
namespace impl {

// How many of the bytes this side has written on a connected stream socket
// its peer has not read yet: what a connection judges a slow reader by
// (Connection::lookAtPeer). A peer that reads keeps this count falling,
// however little it reads at a time and whatever its socket's writability
// says: a socket polls writable only once it has drained to a good part of
// its buffer, which a reader of a few KB a second may take minutes to do.
//
// The count is asked of the system's socket diagnostics, about the peer's
// own socket, which is on this machine for every socket this layer serves
// (Unix sockets, and TCP on loopback addresses): on a Unix socket the bytes
// waiting in the peer's receive queue; on TCP the bytes this side's system
// holds unacknowledged plus those waiting in the peer's receive queue. Both
// fall by exactly what the peer's application reads. Where the peer's socket
// cannot be found (not on this machine, the diagnostics not there, no
// descriptor to ask with), the count is this socket's send queue alone
// (SIOCOUTQ), and inexact: on a Unix socket it counts the memory of whole
// buffers the peer has not finished reading (tens of KiB each, so a slow
// reader shows progress seldom), on TCP the bytes not acknowledged yet
// (acknowledged only as the peer's reading opens its window, in steps of up
// to a segment).
//
// Each count opens a descriptor of its own for the question and closes it
// again: it is meant for looks now and then, never for every write. Never
// blocks on the peer. Any thread; the socket (borrowed) must stay open while
// this is used.
class UnreadCount {
public:
    explicit UnreadCount(int fd);
    UnreadCount(const UnreadCount&) = delete;
    UnreadCount& operator=(const UnreadCount&) = delete;

    // The bytes written on the socket that the peer has not read, as the
    // system tells now; -1 when it cannot tell at all.
    int64_t count();
    // Whether the last count was exact (the peer's own socket was asked).
    bool exact() const { return m_exact.load(std::memory_order_relaxed); }

private:
    // What the first count found out about the socket and its peer.
    struct Peer {
        // 0: not looked at yet; then one of the kinds in the source.
        int kind = 0;
        // Of a Unix socket: this socket's inode number and its peer's.
        uint32_t inode = 0;
        uint32_t peerInode = 0;
        // Of a TCP socket: both ends' addresses.
        sockaddr_storage local{};
        sockaddr_storage remote{};
    };

    // This socket's send queue (SIOCOUTQ), -1 when it cannot be had.
    int64_t sendQueue() const;
    // The peer as found (looked for at the first call).
    Peer peer();
    // The bytes waiting in the peer's receive queue, -1 when the peer's
    // socket cannot be asked.
    static int64_t unixPeerQueue(const Peer& peer);
    static int64_t tcpPeerQueue(const Peer& peer);

    const int m_fd;
    Common::LockImpl m_lock;
    // guarded by m_lock
    Peer m_peer;
    std::atomic<bool> m_exact;
};

} // namespace impl
} // namespace TULK

#endif
