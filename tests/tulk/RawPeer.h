#ifndef TULK_RAWPEER_H
#define TULK_RAWPEER_H

// A peer written with plain sockets, for playing careless and hostile peers
// of a core: it speaks bytes, greets or not, reads or not, closes early. The
// frame builders write the layout of WireFormat.h.

#include "WireFormat.h"

#include "TULK/Core.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TulkTest {

namespace raw {

std::string u8(uint8_t v);
std::string u16(uint16_t v);
std::string u32(uint32_t v);
std::string u64(uint64_t v);
std::string frame(const std::string& payload);
// A greeting; frameKiB: the frame limit it says (0: none).
std::string hello(uint32_t magic = TULK::impl::wire::kMagic,
                  uint16_t version = TULK::impl::wire::kProtocolVersion, uint16_t frameKiB = 0);
std::string field(uint8_t type, uint32_t id, const std::string& payload);
// A request frame: flags 1 for two-way, 0 for one-way.
std::string request(uint64_t callId, int32_t object, int32_t method, const std::string& body, uint8_t flags = 1);
std::string lookup(uint64_t callId, const std::string& name);

} // namespace raw

// One connected socket. Owns the descriptor; move-only.
class RawPeer {
public:
    explicit RawPeer(int fd = -1) : m_fd(fd) {}
    ~RawPeer();
    RawPeer(RawPeer&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    RawPeer& operator=(RawPeer&& other) noexcept;
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Connects to "unix://<path>" or "tcp://127.0.0.1:<port>"; fails the
    // test when nobody accepts.
    static RawPeer connectTo(const std::string& url);

    int fd() const { return m_fd; }
    // Sends all bytes (blocking); false when the socket broke.
    bool send(const std::string& bytes);
    // Sends what the socket takes without blocking; the bytes sent.
    size_t sendSome(const std::string& bytes);
    // Greets (saying frameKiB as its frame limit, 0: none) and reads the
    // greeting back; false when it did not come.
    bool greet(uint16_t frameKiB = 0);
    // Reads one frame's payload; false at end of stream or time-out.
    bool readFrame(std::string& payload, int timeoutMs = 20000);
    // Greets (as greet does) and reads the answer: kServed for a greeting,
    // kRefused for a refusal (its text in refusal), kNoAnswer for anything
    // else.
    enum Answer { kServed, kRefused, kNoAnswer };
    Answer greetOrRefused(std::string& refusal, uint16_t frameKiB = 0);
    // Greets (as greet does), looks the name up and returns its object id
    // (0: none, -1: no answer).
    int lookUp(const std::string& name, uint16_t frameKiB = 0);
    // The same on a connection that greeted already (a look-up answered
    // shows that it is still served).
    int lookUpAgain(const std::string& name);
    // True when the other side closed within the time given; what it sends
    // before is read, and added to received when given.
    bool closedByPeer(int timeoutMs = 20000, std::string* received = nullptr);
    // Whether the other side has not closed (or broken) the connection yet,
    // looked at now without waiting; what it sent stays unread.
    bool isOpen();
    // True when the other side shut the connection down (or closed it)
    // within the time given, looked for without reading: what it sent stays
    // unread, so a peer that reads nothing can tell when it was dropped.
    bool hungUp(int timeoutMs = 20000);
    void close();

private:
    bool readExact(size_t size, std::string& out, int timeoutMs);

    int m_fd;
};

// The payloads of the frames that bytes hold whole, from its start, in
// order (a frame cut off at the end is left out).
std::vector<std::string> framesIn(const std::string& bytes);

// Reads a socket on a thread of its own as a client that reads slowly but
// steadily does: at most perTick bytes every tickMs, until told to read at
// full speed. Keeps what it read. Stops (and joins its thread) when it goes;
// the socket (borrowed) must outlive it. Its accessors may be called from
// any thread.
class PacedReader {
public:
    PacedReader(int fd, size_t perTick, int tickMs = 100);
    ~PacedReader();
    PacedReader(const PacedReader&) = delete;
    PacedReader& operator=(const PacedReader&) = delete;

    // From now on, reads what comes as it comes.
    void fullSpeed();
    // The bytes read so far.
    size_t count() const;
    // Whether the other side closed (or broke) the connection.
    bool ended() const;
    // The payloads of the frames read whole so far, in order.
    std::vector<std::string> frames() const;

private:
    void run();

    const int m_fd;
    const size_t m_perTick;
    const int m_tickMs;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_fullSpeed{false};
    std::atomic<bool> m_ended{false};
    mutable std::mutex m_lock;
    std::string m_bytes; // guarded by m_lock
    std::thread m_thread;
};

// Sends bytes in one message that carries a copy of descriptor
// (SCM_RIGHTS) on the Unix socket fd; false when not all went.
bool sendWithDescriptor(int fd, const std::string& bytes, int descriptor);

// A newcomer to the listening core at url, which serves at most limit
// clients, tried again until it is served (within the tests' generous
// wait): until then each try is refused with the text that names the limit
// and says it may try again. Fails the test otherwise.
RawPeer servedNewcomer(const std::string& url, int limit);

// A listening Unix socket that plays the host.
class RawHost {
public:
    RawHost();
    ~RawHost();
    const std::string& url() const { return m_url; }
    RawPeer accept();

private:
    std::string m_url;
    int m_fd;
};

// What a core of this process holds, for checking that it comes back.
struct Footprint {
    int threads;     // threads of the layer (named "tulk-*")
    int descriptors; // open descriptors of the process
    static Footprint now();
};

// Connections of a core (greeted or not) whose reader runs.
size_t connectionCount(TULK::ICore& core);
// Clients a core's listeners have accepted that have not greeted yet.
size_t waitingCount(TULK::ICore& core);

} // namespace TulkTest

#endif
