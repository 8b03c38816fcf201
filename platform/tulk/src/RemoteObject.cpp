/*
 * Pairs a connection with an object id: requests created here carry both, and two handles are the
 * same object when both match, whichever instances they are.
 */
#include "RemoteObject.h"

#include "Connection.h"
#include "RemoteRequest.h"

namespace TULK {
namespace impl {

RemoteObject::RemoteObject(Connection* connection, int objectId) : m_connection(connection), m_objectId(objectId) {}

IRemoteRequest* RemoteObject::createRequest(const MethodInfo& method, ICompletionHandler* handler, int timeoutMs)
{
    return new RemoteRequest(m_connection.get(), m_objectId, method, handler, timeoutMs);
}

bool RemoteObject::isSameObject(const IRemoteObject* other) const
{
    // The cast yields null for a null argument or another implementation, and both compare as
    // different.
    const RemoteObject* o = dynamic_cast<const RemoteObject*>(other);
    return o && o->m_connection.get() == m_connection.get() && o->m_objectId == m_objectId;
}

const int& RemoteObject::getObjectId() const
{
    return m_objectId;
}

IConnection* RemoteObject::getConnection() const
{
    return m_connection.get();
}

} // namespace impl
} // namespace TULK
