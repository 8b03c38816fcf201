#ifndef TULK_IMPL_OBJECTREGISTER_H
#define TULK_IMPL_OBJECTREGISTER_H

#include "Common/SmartPtr.h"
#include "TULK/Core.h"

namespace TULK {
namespace impl {

class Connection;

// The named objects of the peer of one connection.
class ObjectRegister : public IObjectRegister {
public:
    explicit ObjectRegister(Connection* connection);
    // Asks the peer; null when it has no object of that name. Waits at most
    // the connect time-out (TimeOutException); ConnectionLostException when
    // the connection breaks first.
    IRemoteObject* lookup(const char* name) override;

private:
    Common::SmartPtr<Connection> m_connection;
};

} // namespace impl
} // namespace TULK

#endif
