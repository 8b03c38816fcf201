#include "UnreadCount.h"

#include "Descriptor.h"

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <linux/unix_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace TULK {
namespace impl {

namespace {

// The kinds of socket (UnreadCount::Peer::kind).
enum Kind { kUnknown = 0, kUnix, kTcp, kOther };

// How long the answer of the system's diagnostics is waited for: it is made
// while the question is sent, so it is there at once.
const int kAnswerWaitMs = 100;

// What a question to the socket diagnostics came to.
enum Asked { kAnswered, kNoAnswer, kNotAsked };

// Asks the system's socket diagnostics one question (not a dump) and gives
// the answer's payload, past its netlink header: kNoAnswer when there is
// none (no such socket, no diagnostics), kNotAsked when it could not be
// asked now (no descriptor to ask with: the process may have one later).
Asked askDiagnostics(const void* question, size_t size, std::vector<uint8_t>& answer)
{
    const int fd = Descriptor::aboveStandard(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd < 0)
        return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM ? kNotAsked : kNoAnswer;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(size));
    header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    header.nlmsg_flags = NLM_F_REQUEST;
    header.nlmsg_seq = 1;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(question), size}};
    msghdr message{};
    message.msg_name = &kernel;
    message.msg_namelen = sizeof kernel;
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    if (::sendmsg(fd, &message, 0) != static_cast<ssize_t>(header.nlmsg_len))
        return kNoAnswer;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kAnswerWaitMs) != 1)
        return kNoAnswer;
    alignas(nlmsghdr) uint8_t buffer[8192];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < static_cast<ssize_t>(sizeof(nlmsghdr)))
        return kNoAnswer;
    const nlmsghdr* reply = reinterpret_cast<const nlmsghdr*>(buffer);
    if (!NLMSG_OK(reply, static_cast<size_t>(n)) || reply->nlmsg_type != SOCK_DIAG_BY_FAMILY)
        return kNoAnswer;
    const uint8_t* payload = static_cast<const uint8_t*>(NLMSG_DATA(reply));
    answer.assign(payload, payload + (reply->nlmsg_len - NLMSG_LENGTH(0)));
    return kAnswered;
}

// The attribute of type in the attributes that follow a fixed part of
// `skip` bytes of answer; null when it is not there or too short.
const uint8_t* attribute(const std::vector<uint8_t>& answer, size_t skip, uint16_t type, size_t size)
{
    size_t at = skip;
    while (at + sizeof(nlattr) <= answer.size()) {
        nlattr a;
        std::memcpy(&a, answer.data() + at, sizeof a);
        if (a.nla_len < sizeof a || at + a.nla_len > answer.size())
            return nullptr;
        if (a.nla_type == type)
            return a.nla_len - sizeof a >= size ? answer.data() + at + sizeof a : nullptr;
        at += NLA_ALIGN(a.nla_len);
    }
    return nullptr;
}

// A Unix socket's peer and receive queue, as the diagnostics tell of the
// socket with that inode number (kAnswered), or why they do not.
Asked unixSocket(uint32_t inode, uint32_t& peer, uint32_t& queued)
{
    unix_diag_req question{};
    question.sdiag_family = AF_UNIX;
    question.udiag_states = ~0u;
    question.udiag_ino = inode;
    question.udiag_show = UDIAG_SHOW_PEER | UDIAG_SHOW_RQLEN;
    question.udiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.udiag_cookie[1] = INET_DIAG_NOCOOKIE;
    std::vector<uint8_t> answer;
    const Asked asked = askDiagnostics(&question, sizeof question, answer);
    if (asked != kAnswered)
        return asked;
    if (answer.size() < sizeof(unix_diag_msg))
        return kNoAnswer;
    unix_diag_msg found;
    std::memcpy(&found, answer.data(), sizeof found);
    const uint8_t* peerAttribute = attribute(answer, NLMSG_ALIGN(sizeof found), UNIX_DIAG_PEER, sizeof(uint32_t));
    const uint8_t* queueAttribute =
        attribute(answer, NLMSG_ALIGN(sizeof found), UNIX_DIAG_RQLEN, sizeof(unix_diag_rqlen));
    if (found.udiag_ino != inode || !peerAttribute || !queueAttribute)
        return kNoAnswer;
    unix_diag_rqlen lengths;
    std::memcpy(&peer, peerAttribute, sizeof peer);
    std::memcpy(&lengths, queueAttribute, sizeof lengths);
    queued = lengths.udiag_rqueue;
    return kAnswered;
}

// Port and address of an IPv4 or IPv6 end, into a diagnostics socket id.
bool putEnd(const sockaddr_storage& end, __be16& port, __be32 (&address)[4])
{
    if (end.ss_family == AF_INET) {
        const sockaddr_in& in = reinterpret_cast<const sockaddr_in&>(end);
        port = in.sin_port;
        std::memcpy(address, &in.sin_addr, sizeof in.sin_addr);
        return true;
    }
    if (end.ss_family == AF_INET6) {
        const sockaddr_in6& in = reinterpret_cast<const sockaddr_in6&>(end);
        port = in.sin6_port;
        std::memcpy(address, &in.sin6_addr, sizeof in.sin6_addr);
        return true;
    }
    return false;
}

} // namespace

UnreadCount::UnreadCount(int fd) : m_fd(fd), m_exact(false) {}

int64_t UnreadCount::count()
{
    const Peer found = peer();
    // This side's queue first: bytes that move on from it to the peer's
    // queue meanwhile are then counted twice, which makes the peer look
    // slower than it is, never faster.
    const int64_t own = found.kind == kTcp ? sendQueue() : 0;
    int64_t theirs = -1;
    if (found.kind == kUnix)
        theirs = unixPeerQueue(found);
    else if (found.kind == kTcp)
        theirs = tcpPeerQueue(found);
    if (theirs >= 0 && own >= 0) {
        m_exact.store(true, std::memory_order_relaxed);
        return own + theirs;
    }
    m_exact.store(false, std::memory_order_relaxed);
    return sendQueue();
}

int64_t UnreadCount::sendQueue() const
{
    int queued = 0;
    return ::ioctl(m_fd, SIOCOUTQ, &queued) == 0 ? queued : -1;
}

UnreadCount::Peer UnreadCount::peer()
{
    Common::ScopedLock lock(m_lock);
    if (m_peer.kind != kUnknown)
        return m_peer;
    m_peer.kind = kOther;
    sockaddr_storage local{};
    socklen_t localSize = sizeof local;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0)
        return m_peer;
    if (local.ss_family == AF_UNIX) {
        struct stat st;
        uint32_t peerInode = 0;
        uint32_t queued = 0;
        const Asked asked =
            ::fstat(m_fd, &st) == 0 ? unixSocket(static_cast<uint32_t>(st.st_ino), peerInode, queued) : kNoAnswer;
        if (asked == kAnswered && peerInode != 0) {
            m_peer.kind = kUnix;
            m_peer.inode = static_cast<uint32_t>(st.st_ino);
            m_peer.peerInode = peerInode;
        } else if (asked == kNotAsked) {
            m_peer.kind = kUnknown; // looked for again at the next count
        }
        return m_peer;
    }
    sockaddr_storage remote{};
    socklen_t remoteSize = sizeof remote;
    if ((local.ss_family == AF_INET || local.ss_family == AF_INET6) &&
        ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) == 0 &&
        remote.ss_family == local.ss_family) {
        m_peer.kind = kTcp;
        m_peer.local = local;
        m_peer.remote = remote;
    }
    return m_peer;
}

int64_t UnreadCount::unixPeerQueue(const Peer& peer)
{
    // Asked of the peer's socket, which must still name this one as its
    // peer (an inode number of a socket that has gone may be reused).
    uint32_t peersPeer = 0;
    uint32_t queued = 0;
    if (unixSocket(peer.peerInode, peersPeer, queued) != kAnswered || peersPeer != peer.inode)
        return -1;
    return queued;
}

int64_t UnreadCount::tcpPeerQueue(const Peer& peer)
{
    // The peer's socket: its own end first.
    inet_diag_req_v2 question{};
    question.sdiag_family = static_cast<uint8_t>(peer.remote.ss_family);
    question.sdiag_protocol = IPPROTO_TCP;
    question.idiag_states = ~0u;
    if (!putEnd(peer.remote, question.id.idiag_sport, question.id.idiag_src) ||
        !putEnd(peer.local, question.id.idiag_dport, question.id.idiag_dst))
        return -1;
    question.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    std::vector<uint8_t> answer;
    if (askDiagnostics(&question, sizeof question, answer) != kAnswered || answer.size() < sizeof(inet_diag_msg))
        return -1;
    inet_diag_msg found;
    std::memcpy(&found, answer.data(), sizeof found);
    if (found.id.idiag_sport != question.id.idiag_sport || found.id.idiag_dport != question.id.idiag_dport)
        return -1;
    return found.idiag_rqueue;
}

} // namespace impl
} // namespace TULK
