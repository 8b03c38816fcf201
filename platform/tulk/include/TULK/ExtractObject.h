/*
 * Turns an object id read from a packet into a proxy of type T, looking the id up in the packet's
 * core together with the connection it arrived on.
 */
#ifndef TULK_EXTRACTOBJECT_H
#define TULK_EXTRACTOBJECT_H

#include "Common/SmartPtr.h"
#include "TULK/Core.h"
#include "TULK/Packet.h"
#include "TULK/Remote.h"

namespace TULK {

template <class T>
void IPacketExtractor::extractObject(const int& fieldId, Common::SmartPtr<T>& out)
{
    // An absent field leaves this 0, so it reads like a null reference.
    int id = 0;
    extract(fieldId, id);
    const IPacketContext& context = getContext();
    Common::SmartPtr<IConnection> connection(context.getConnection());
    Common::SmartPtr<ICore> core(context.getCore());
    Common::SmartPtr<IRemoteObject> remote(core->lookupRemoteObject(connection.get(), id));
    out = T::narrow(remote.get());
}

template <class T>
void IPacketExtractor::extractObject(const int& fieldId, T*& out)
{
    int id = 0;
    extract(fieldId, id);
    const IPacketContext& context = getContext();
    Common::SmartPtr<IConnection> connection(context.getConnection());
    Common::SmartPtr<ICore> core(context.getCore());
    Common::SmartPtr<IRemoteObject> remote(core->lookupRemoteObject(connection.get(), id));
    // A pointer already in out is overwritten, not released.
    out = T::narrow(remote.get());
}

} // namespace TULK

#endif
