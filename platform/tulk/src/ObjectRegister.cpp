/*
 * Finds a named object of the peer with a blocking request over the connection: it registers a
 * pending call, sends one lookup frame and waits for the answer. Sending and waiting share one
 * deadline, so a slow send leaves less time for the answer.
 */
#include "ObjectRegister.h"

#include "Connection.h"
#include "RemoteObject.h"

#include "TULK/Exceptions.h"

#include <cstring>

namespace TULK {
namespace impl {

ObjectRegister::ObjectRegister(Connection* connection) : m_connection(connection) {}

IRemoteObject* ObjectRegister::lookup(const char* name)
{
    if (!name)
        throw InvalidUseException("lookup of a null name");
    Connection& c = *m_connection;
    std::string wireName;
    Common::CharSetConverter converter;
    c.settings().codec.toWire(name, std::strlen(name), wireName, converter);

    uint64_t callId = 0;
    // Registered before the frame is sent, so that even an immediate answer finds its call.
    std::shared_ptr<Connection::PendingCall> call = c.beginCall(true, callId);
    Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(c.settings().connectTimeoutMs);
    ByteBuffer frame;
    // The 13 bytes are the kind (1), the call id (8) and the name's length (4): a 5-byte name
    // makes 18 after the prefix.
    uint8_t* p = frame.append(wire::kLengthPrefix + 13 + wireName.size()) + wire::kLengthPrefix;
    p[0] = wire::kLookup;
    wire::putU64(p + 1, callId);
    wire::putU32(p + 9, static_cast<uint32_t>(wireName.size()));
    if (!wireName.empty())
        std::memcpy(p + 13, wireName.data(), wireName.size());
    try {
        c.sendFrame(frame, deadline);
    } catch (...) {
        // Nobody will wait for this call any more.
        c.forgetCall(callId);
        throw;
    }
    switch (c.waitCall(call, callId, deadline)) {
    case Connection::PendingCall::kAnswered:
        // An answer with object id 0 means that the peer has no such object.
        return call->objectId ? new RemoteObject(&c, call->objectId) : nullptr;
    case Connection::PendingCall::kLost:
        throw ConnectionLostException(c.lostText());
    case Connection::PendingCall::kWaiting:
        throw TimeOutException("no answer from " + c.peerName() + " to the lookup of '" + name + "' within " +
                               std::to_string(c.settings().connectTimeoutMs) + " ms");
    default:
        throw RemoteException("the lookup of '" + std::string(name) + "' failed: " + call->text);
    }
}

} // namespace impl
} // namespace TULK
