#ifndef E2E_HOSTWIRE_H
#define E2E_HOSTWIRE_H

// A client of the stand-in host that writes the remote interface's calls
// itself, frame by frame, for the roads a client library never takes: calls
// put into one write behind one another, a connection closed in the middle
// of a call, names with a NUL, blocks asked for and never read.

#include "RawPeer.h"
#include "TestSupport.h"

#include "TULK/Remote.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace E2e {

// The fields of a body (or of a record) in the layout of WireFormat.h, in
// the order added.
class WireBody {
public:
    WireBody& add(uint32_t id, int32_t value);
    WireBody& add(uint32_t id, const std::string& value);
    WireBody& add(uint32_t id, const std::vector<int>& values);
    WireBody& add(uint32_t id, const std::vector<double>& values);
    WireBody& add(uint32_t id, const std::vector<std::string>& values);
    WireBody& add(uint32_t id, const WireBody& record);
    // A bool field (add(id, 1) writes an int).
    WireBody& flag(uint32_t id, bool value);
    // A Status record as a client sends it: no flags, no messages.
    WireBody& status(uint32_t id);
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// The top-level fields of an answer's body.
class WireFields {
public:
    explicit WireFields(const std::string& body);
    // The int at id; 0 when there is none.
    int integer(uint32_t id) const;
    // The list of ints at id; empty when there is none.
    std::vector<int> integers(uint32_t id) const;
    // The messages of the Status record at id, as "<code> <text>; " each.
    std::string messages(uint32_t id) const;

private:
    std::string m_body;
};

class HostWire {
public:
    // Connects to the host at url (unix:// or tcp://127.0.0.1:), greets it
    // (saying frameKiB as its frame limit, 0: none) and looks "Server" up;
    // fails the test when that does not work.
    explicit HostWire(const std::string& url, uint16_t frameKiB = 0);
    // The same over a connection made before, which has not greeted yet.
    explicit HostWire(TulkTest::RawPeer connected, uint16_t frameKiB = 0);

    // The frame of a call on object with the next call id (put into
    // *callId): nothing is sent yet, so that calls can be sent together.
    std::string call(int object, const TULK::MethodInfo& method, const WireBody& body, uint64_t* callId = nullptr,
                     bool twoWay = true);
    // Sends bytes in one write as far as the socket takes them; false when
    // the socket broke.
    bool send(const std::string& bytes);
    // Reads until the answer of callId came, dropping the host's calls (its
    // call-backs) and keeping the answers of other calls for their turn.
    // True for a reply, its body in body; false for a failure (described in
    // *failure) or when none came within the time.
    bool answer(uint64_t callId, std::string& body, std::string* failure = nullptr,
                int timeoutMs = TestSupport::kWaitMs);
    // Reads until the host calls method on one of this client's call-back
    // objects, dropping what else it sends; true with the call's body.
    bool callBack(const TULK::MethodInfo& method, std::string& body, int timeoutMs = TestSupport::kWaitMs);
    // call, send and answer: the reply's fields; fails the test when there
    // was none.
    WireFields invoke(int object, const TULK::MethodInfo& method, const WireBody& body);

    // createSession; the session's object id.
    int createSession();
    // createSession and openProject(project), whose answer may take up to
    // timeoutMs (the first opening of "bench" builds a million entries,
    // which takes long in a sanitizer's build on a busy machine); the
    // session's object id.
    int openSession(const std::string& project = "demo", int timeoutMs = TestSupport::kWaitMs);
    // getData(name, kind filter 1); the handle's id (0 when refused).
    int getData(int session, const std::string& name);

    int server() const { return m_server; }
    TulkTest::RawPeer& peer() { return m_peer; }

    // The id this client gives the host for its call-back objects: the
    // host's calls on them arrive here and are dropped.
    static const int kCallBack = 7;

private:
    TulkTest::RawPeer m_peer;
    int m_server;
    uint64_t m_nextCallId;
    // Answers read while another was looked for, by call id.
    std::map<uint64_t, std::string> m_early;
};

} // namespace E2e

#endif
