/*
 * Builds requests as raw bytes, sends them and takes the host's answers apart, so that a test
 * decides which calls share a write and when an answer is read. WireBody encodes the arguments,
 * call puts them in a frame with a fresh id, and answer or callBack reads the same connection
 * until the wanted frame comes. WireFields then decodes the body through PacketReader.
 */
#include "HostWire.h"

#include "PacketReader.h"
#include "TextCodec.h"
#include "WireFormat.h"

#include "duveIds.h"
#include "duveRec.h"

#include <cppunit/extensions/HelperMacros.h>

namespace wire = TULK::impl::wire;
namespace raw = TulkTest::raw;

namespace E2e {

namespace {

const char* const kNames[] = {"0", "1", "2", "3", "4", "5", "6", "7", ""};

// Copies the elements' memory as it lies, in this machine's byte order and with no count in front:
// with a 4-byte int, {1, 2} gives 8 bytes. T must be plain bytes, which is why lists of strings
// are encoded apart.
template <class T>
std::string packed(const std::vector<T>& values)
{
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// A reader over a body, its top-level scope begun.
struct BodyReader {
    explicit BodyReader(const std::string& body)
        : codec("UTF-8"),
          reader(reinterpret_cast<const uint8_t*>(body.data()), body.size(), codec, nullptr, nullptr)
    {
        reader.begin(kNames);
    }
    // Stays declared before reader: members are initialised in this order, and reader's
    // constructor is handed codec.
    TULK::impl::TextCodec codec;
    TULK::impl::PacketReader reader;
};

} // namespace

WireBody& WireBody::add(uint32_t id, int32_t value)
{
    m_bytes += raw::field(wire::kInt, id, raw::u32(static_cast<uint32_t>(value)));
    return *this;
}

WireBody& WireBody::add(uint32_t id, const std::string& value)
{
    m_bytes += raw::field(wire::kString, id, value);
    return *this;
}

WireBody& WireBody::add(uint32_t id, const std::vector<int>& values)
{
    m_bytes += raw::field(wire::kIntList, id, packed(values));
    return *this;
}

WireBody& WireBody::add(uint32_t id, const std::vector<double>& values)
{
    m_bytes += raw::field(wire::kDoubleList, id, packed(values));
    return *this;
}

WireBody& WireBody::add(uint32_t id, const std::vector<std::string>& values)
{
    // The count comes first, then each string behind its own length, so empty strings keep their
    // place: {"S0", ""} makes 4 + (4 + 2) + (4 + 0) = 14 bytes.
    std::string payload = raw::u32(static_cast<uint32_t>(values.size()));
    for (const std::string& value : values)
        payload += raw::u32(static_cast<uint32_t>(value.size())) + value;
    m_bytes += raw::field(wire::kStringList, id, payload);
    return *this;
}

WireBody& WireBody::add(uint32_t id, const WireBody& record)
{
    m_bytes += raw::field(wire::kRecord, id, record.bytes());
    return *this;
}

WireBody& WireBody::flag(uint32_t id, bool value)
{
    m_bytes += raw::field(wire::kBool, id, raw::u8(value ? 1 : 0));
    return *this;
}

WireBody& WireBody::status(uint32_t id)
{
    return add(id, WireBody().add(0, 0));
}

WireFields::WireFields(const std::string& body) : m_body(body) {}

int WireFields::integer(uint32_t id) const
{
    // Each query starts a new reader on the body, so fields can be asked for in any order and more
    // than once.
    BodyReader r(m_body);
    int value = 0;
    r.reader.extract(static_cast<int>(id), value);
    return value;
}

std::vector<int> WireFields::integers(uint32_t id) const
{
    BodyReader r(m_body);
    std::vector<int> values;
    r.reader.extract(static_cast<int>(id), values);
    return values;
}

std::string WireFields::messages(uint32_t id) const
{
    BodyReader r(m_body);
    DUVE::Status status;
    r.reader.extract(static_cast<int>(id), status);
    std::string text;
    for (const DUVE::StatusMessage& m : status.messages)
        text += std::to_string(m.code) + " " + m.message + "; ";
    return text;
}

HostWire::HostWire(const std::string& url, uint16_t frameKiB) : HostWire(TulkTest::RawPeer::connectTo(url), frameKiB)
{
}

HostWire::HostWire(TulkTest::RawPeer connected, uint16_t frameKiB)
    : m_peer(std::move(connected)), m_server(0), m_nextCallId(100)
{
    m_server = m_peer.lookUp("Server", frameKiB);
    CPPUNIT_ASSERT_MESSAGE("no Server at the host", m_server > 0);
}

std::string HostWire::call(int object, const TULK::MethodInfo& method, const WireBody& body, uint64_t* callId,
                           bool twoWay)
{
    // The id is used up when the frame is built, sent or not: the first two calls get 100 and 101,
    // which tells their answers apart when both go out in one write.
    const uint64_t id = m_nextCallId++;
    if (callId)
        *callId = id;
    return raw::request(id, object, method.id, body.bytes(), twoWay ? wire::kFlagTwoWay : 0);
}

bool HostWire::send(const std::string& bytes)
{
    return m_peer.send(bytes);
}

bool HostWire::answer(uint64_t callId, std::string& body, std::string* failure, int timeoutMs)
{
    // One deadline covers the whole wait, so frames dropped or put by on the way do not extend it.
    const Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
    std::string payload;
    for (;;) {
        // An answer put by earlier is taken before the clock is looked at, and erased: it can be
        // fetched only once.
        auto early = m_early.find(callId);
        if (early != m_early.end()) {
            payload = early->second;
            m_early.erase(early);
        } else {
            const int64_t left = (deadline - Common::Time::Now()).InMilliseconds();
            if (left <= 0 || !m_peer.readFrame(payload, static_cast<int>(left)))
                return false;
        }
        const uint8_t* p = reinterpret_cast<const uint8_t*>(payload.data());
        // The frame type (1 byte) and the call id (8 bytes) must be there before getU64 reads
        // them.
        if (payload.size() < 9 || (p[0] != wire::kReply && p[0] != wire::kFailure))
            continue;
        if (wire::getU64(p + 1) != callId) {
            // The answer of a call sent before or behind this one: a call
            // refused as it was read is answered before the calls ahead of
            // it have run.
            m_early[wire::getU64(p + 1)] = payload;
            continue;
        }
        if (p[0] == wire::kReply) {
            body = payload.substr(9);
            return true;
        }
        if (p[0] == wire::kFailure) {
            // Kind at byte 9, code at 10 to 13, text from 18. A shorter frame leaves *failure
            // untouched, just as a time-out does.
            if (failure && payload.size() >= 18)
                *failure = "failure of kind " + std::to_string(p[9]) + ", code " +
                           std::to_string(wire::getI32(p + 10)) + ": " + payload.substr(18);
            return false;
        }
    }
}

// Answers that arrive during this wait are dropped, not put into m_early, so fetch those still
// needed with answer first.
bool HostWire::callBack(const TULK::MethodInfo& method, std::string& body, int timeoutMs)
{
    const Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
    std::string payload;
    for (;;) {
        const int64_t left = (deadline - Common::Time::Now()).InMilliseconds();
        if (left <= 0 || !m_peer.readFrame(payload, static_cast<int>(left)))
            return false;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(payload.data());
        // Only the method id is compared, not the object called.
        if (payload.size() >= wire::kRequestHeader && p[0] == wire::kRequest && wire::getI32(p + 14) == method.id) {
            body = payload.substr(wire::kRequestHeader);
            return true;
        }
    }
}

WireFields HostWire::invoke(int object, const TULK::MethodInfo& method, const WireBody& body)
{
    uint64_t id = 0;
    CPPUNIT_ASSERT(send(call(object, method, body, &id)));
    std::string reply;
    std::string failure;
    CPPUNIT_ASSERT_MESSAGE(std::string(method.name) + ": " + failure, answer(id, reply, &failure));
    // A reply may still carry error messages in its Status; invoke does not look at them, so that
    // is left to the caller.
    return WireFields(reply);
}

int HostWire::createSession()
{
    WireBody body;
    body.add(0, std::string("current")).add(1, kCallBack).status(2);
    const int session = invoke(m_server, DUVE::ServerIds::Method::Info::createSession, body).integer(1);
    CPPUNIT_ASSERT(session > 0);
    return session;
}

int HostWire::openSession(const std::string& project, int timeoutMs)
{
    const int session = createSession();
    WireBody options;
    options.add(0, std::string()).add(1, 1048576);
    WireBody body;
    body.add(0, project).add(1, options).status(2);
    // Sent by hand because invoke has no time-out parameter and waits only answer's default time.
    uint64_t id = 0;
    CPPUNIT_ASSERT(send(call(session, DUVE::SessionIds::Method::Info::openProject, body, &id)));
    std::string reply;
    std::string failure;
    CPPUNIT_ASSERT_MESSAGE("openProject: " + failure, answer(id, reply, &failure, timeoutMs));
    // A project that is refused still gets a reply, with the reason in its Status: field 0 here,
    // though the request carried it as field 2.
    CPPUNIT_ASSERT_EQUAL_MESSAGE(project, std::string(), WireFields(reply).messages(0));
    return session;
}

int HostWire::getData(int session, const std::string& name)
{
    WireBody body;
    body.add(0, name).add(1, 1).status(2);
    return invoke(session, DUVE::SessionIds::Method::Info::getData, body).integer(3);
}

} // namespace E2e
