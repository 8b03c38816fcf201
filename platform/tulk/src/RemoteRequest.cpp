/*
 * Carries one method call to an object of the peer. The caller writes the arguments through
 * getInserter, then calls send or queue, which fill the request header into the gap before the
 * body and hand the frame to the connection. A request without a handler is one-way and ends with
 * the sending. With a handler, send blocks until a reply, a failure or the deadline, and reports
 * the outcome through the handler or by throwing.
 */
#include "RemoteRequest.h"

#include "Connection.h"
#include "CoreImpl.h"
#include "PacketReader.h"
#include "WireFormat.h"

#include "TULK/Exceptions.h"

namespace TULK {
namespace impl {

namespace {
// The gap the writer leaves in front of the body, so the header can be filled in at the end
// without moving the arguments.
const size_t kRequestPrefix = wire::kLengthPrefix + wire::kRequestHeader;
}

// The connection must not be null, as its settings are read here. A time-out of zero or less
// selects the connection's own. The writer references large lists, so the caller's vectors have to
// outlive the sending.
RemoteRequest::RemoteRequest(Connection* connection, int objectId, const MethodInfo& method,
                             ICompletionHandler* handler, int timeoutMs)
    : m_connection(connection), m_objectId(objectId), m_methodId(method.id),
      m_methodName(method.name ? method.name : ""), m_handler(handler),
      m_timeoutMs(timeoutMs > 0 ? timeoutMs : connection->settings().timeoutMs),
      m_writer(connection->settings().codec, kRequestPrefix, connection, true), m_sent(false)
{
}

IPacketInserter& RemoteRequest::getInserter()
{
    return m_writer;
}

void RemoteRequest::send()
{
    m_connection->requireOwnProcess();
    if (m_sent)
        throw InvalidUseException("a request is sent at most once");
    // Set before the remaining checks and the sending, so a failed attempt uses the request up
    // too. queue shares the flag, so a request goes out by one way or the other.
    m_sent = true;
    // Arguments never begun are accepted: the body is then empty.
    if (m_writer.wasBegun() && !m_writer.isComplete())
        throw InvalidUseException("request arguments of " + m_methodName + " were begun but not ended");
    Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(m_timeoutMs);
    if (m_handler) {
        sendTwoWay(deadline);
        return;
    }
    // Header after the length prefix: type at 0, flags at 1, call id at 2, object id at 10, method
    // id at 14. Call id 0 goes with a one-way call, for which no reply is awaited.
    uint8_t* p = m_writer.buffer().data() + wire::kLengthPrefix;
    p[0] = wire::kRequest;
    p[1] = 0;
    wire::putU64(p + 2, 0);
    std::memcpy(p + 10, &m_objectId, 4);
    std::memcpy(p + 14, &m_methodId, 4);
    // Granted before the frame leaves, since the peer may use these ids as soon as it has read
    // them.
    m_connection->grant(m_writer.exportedIds());
    try {
        m_connection->sendFrame(m_writer.buffer(), deadline, m_writer.segments());
    } catch (const TimeOutException&) {
        // Nothing of it went, and no reply will ever tell its caller so: a
        // call left out of the stream would leave both sides disagreeing
        // from then on (a flush never applied, a block never delivered).
        // The peer took nothing for the time-out, so the connection ends,
        // and the caller learns it as it learns every lost connection.
        m_connection->fail("a one-way call (" + m_methodName + ") could not be sent within " +
                           std::to_string(m_timeoutMs) + " ms");
        throw ConnectionLostException(m_connection->lostText());
    }
}

bool RemoteRequest::queue(IQueuedRequestListener* listener)
{
    // Queuing returns without waiting, so there would be nobody to pass a reply to the handler.
    if (m_handler)
        throw InvalidUseException("a two-way request (" + m_methodName + ") cannot be queued");
    if (!listener)
        throw InvalidUseException("a queued request (" + m_methodName + ") needs a listener");
    m_connection->requireOwnProcess();
    if (m_sent)
        throw InvalidUseException("a request is sent at most once");
    m_sent = true;
    if (m_writer.wasBegun() && !m_writer.isComplete())
        throw InvalidUseException("request arguments of " + m_methodName + " were begun but not ended");
    uint8_t* p = m_writer.buffer().data() + wire::kLengthPrefix;
    p[0] = wire::kRequest;
    p[1] = 0;
    wire::putU64(p + 2, 0);
    std::memcpy(p + 10, &m_objectId, 4);
    std::memcpy(p + 14, &m_methodId, 4);
    m_connection->grant(m_writer.exportedIds());
    return m_connection->queueRequest(m_writer.buffer(), m_writer.segments(), listener);
}

void RemoteRequest::sendTwoWay(Common::Time deadline)
{
    Connection& c = *m_connection;
    uint64_t callId = 0;
    // The call is registered before anything is sent, because its id goes into the header and the
    // reply may come before sendFrame returns.
    std::shared_ptr<Connection::PendingCall> call = c.beginCall(false, callId);
    uint8_t* p = m_writer.buffer().data() + wire::kLengthPrefix;
    p[0] = wire::kRequest;
    p[1] = wire::kFlagTwoWay;
    wire::putU64(p + 2, callId);
    std::memcpy(p + 10, &m_objectId, 4);
    std::memcpy(p + 14, &m_methodId, 4);
    // Built only when needed: most calls never time out.
    auto timeOutText = [&]() {
        return utf8ToWide("time-out after " + std::to_string(m_timeoutMs) + " ms waiting for the reply of " +
                          m_methodName + " from object " + std::to_string(m_objectId) + " of " + c.peerName());
    };
    try {
        c.grant(m_writer.exportedIds());
        c.sendFrame(m_writer.buffer(), deadline, m_writer.segments());
        // Written only past the deadline, the peer having read it (or what
        // waited before it) slowly but steadily: the reply has the time-out
        // from now.
        const Common::Time written = Common::Time::Now();
        // With a time-out of 1000 ms, a frame written after 1200 ms moves the deadline to 2200 ms.
        // One written after 400 ms leaves it at 1000, so 600 ms remain for the reply.
        if (written >= deadline)
            deadline = written + Common::TimeDelta::FromMilliseconds(m_timeoutMs);
    } catch (const TimeOutException&) {
        // No reply will be awaited, so the registration is dropped. Unlike in a one-way call, the
        // handler can tell the caller, so the connection is not failed here.
        c.forgetCall(callId);
        m_handler->timeOutException(timeOutText().c_str());
        return;
    } catch (...) {
        c.forgetCall(callId);
        throw;
    }

    switch (c.waitCall(call, callId, deadline)) {
    case Connection::PendingCall::kAnswered: {
        // The reader only refers to the frame, which call keeps alive while the handler runs.
        // Lists the handler extracts in place must not be used beyond that.
        PacketReader reader(call->frame.data() + call->bodyOffset, call->bodySize, c.settings().codec, &c,
                            c.core());
        try {
            m_handler->complete(reader);
        } catch (...) {
            // A malformed reply ends the connection; an exception of the handler's own merely
            // passes through.
            if (reader.isMalformed())
                c.fail(reader.problem());
            throw;
        }
        return;
    }
    case Connection::PendingCall::kFailed: {
        std::wstring text = utf8ToWide(call->text);
        // Only a user failure carries a code to the handler. Kinds not listed are reported as a
        // general remote exception.
        switch (call->failureKind) {
        case wire::kRemoteNullPointer:
            m_handler->remoteNullPointerException(text.c_str());
            return;
        case wire::kUser:
            m_handler->userException(call->code, text.c_str());
            return;
        default:
            m_handler->remoteException(text.c_str());
            return;
        }
    }
    case Connection::PendingCall::kLost:
        // A lost connection is thrown to the caller of send and not reported to the handler.
        throw ConnectionLostException(c.lostText());
    case Connection::PendingCall::kWaiting:
    default:
        // Still waiting after waitCall means that the deadline passed without a reply.
        m_handler->timeOutException(timeOutText().c_str());
        return;
    }
}

} // namespace impl
} // namespace TULK
