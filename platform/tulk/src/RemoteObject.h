#ifndef TULK_IMPL_REMOTEOBJECT_H
#define TULK_IMPL_REMOTEOBJECT_H

#include "Common/SmartPtr.h"
#include "TULK/Remote.h"

namespace TULK {
namespace impl {

class Connection;

// A handle to the object with a given id served by the peer of a
// connection. Immutable.
class RemoteObject : public IRemoteObject {
public:
    RemoteObject(Connection* connection, int objectId);

    IRemoteRequest* createRequest(const MethodInfo& method, ICompletionHandler* handler, int timeoutMs) override;
    bool isSameObject(const IRemoteObject* other) const override;
    const int& getObjectId() const override;
    IConnection* getConnection() const override;

private:
    Common::SmartPtr<Connection> m_connection;
    const int m_objectId;
};

} // namespace impl
} // namespace TULK

#endif
