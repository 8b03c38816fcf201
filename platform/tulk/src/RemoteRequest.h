#ifndef TULK_IMPL_REMOTEREQUEST_H
#define TULK_IMPL_REMOTEREQUEST_H

#include "PacketWriter.h"

#include "Common/SmartPtr.h"
#include "Common/Time.h"
#include "TULK/Remote.h"

#include <string>

namespace TULK {
namespace impl {

class Connection;

// One call being built and sent. With a handler it is two-way: send() waits
// for the answer on the calling thread and runs the handler there; an answer
// that comes after the deadline is dropped by the connection, so it never
// reaches a handler that is gone.
class RemoteRequest : public IRemoteRequest {
public:
    // timeoutMs <= 0 means the core's configured time-out.
    RemoteRequest(Connection* connection, int objectId, const MethodInfo& method, ICompletionHandler* handler,
                  int timeoutMs);

    IPacketInserter& getInserter() override;
    void send() override;
    bool queue(IQueuedRequestListener* listener) override;

private:
    void sendTwoWay(Common::Time deadline);

    Common::SmartPtr<Connection> m_connection;
    const int m_objectId;
    const int m_methodId;
    const std::string m_methodName;
    ICompletionHandler* const m_handler;
    const int64_t m_timeoutMs;
    PacketWriter m_writer;
    bool m_sent;
};

} // namespace impl
} // namespace TULK

#endif
