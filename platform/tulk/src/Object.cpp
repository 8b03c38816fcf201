/*
 * Supplies the out-of-line destructors and default behaviour of the object interfaces. A skeleton
 * object starts with id 0, is given its id and core together by setLocalObjectId, and passes its
 * deactivation on to that core. The completion handler's defaults turn a reported failure into a
 * thrown exception of the matching type.
 */
#include "TULK/Core.h"
#include "TULK/Exceptions.h"
#include "TULK/Object.h"
#include "TULK/Remote.h"

namespace TULK {

IObject::~IObject() = default;
ISkeletonObject::~ISkeletonObject() = default;
IProcessStartInfo::~IProcessStartInfo() = default;

BaseSkeletonObject::BaseSkeletonObject() : m_localObjectId(0) {}

BaseSkeletonObject::~BaseSkeletonObject() = default;

void BaseSkeletonObject::setLocalObjectId(const int& id, ICore* core)
{
    m_localObjectId = id;
    m_core = core; // takes the new reference before releasing the old one
}

// Id 0 means that none was assigned; a negative id counts as valid.
bool BaseSkeletonObject::hasValidObjectId() const
{
    return m_localObjectId != 0;
}

const int& BaseSkeletonObject::getLocalObjectId() const
{
    return m_localObjectId;
}

ICore* BaseSkeletonObject::getCore() const
{
    return m_core.get();
}

// Without a core this does nothing. The id and the core pointer are not cleared here.
void BaseSkeletonObject::deactivate()
{
    if (m_core)
        m_core->deactivate(this);
}

// Identity goes by address, not by id.
bool BaseSkeletonObject::refersToSameObject(const ISkeletonObject* other) const
{
    return other == static_cast<const ISkeletonObject*>(this);
}

void BaseSkeletonObject::heartbeat() {}

ICompletionHandler::~ICompletionHandler() = default;

void ICompletionHandler::timeOutException(const wchar_t* text)
{
    throw TimeOutException(text, true);
}

void ICompletionHandler::remoteNullPointerException(const wchar_t* text)
{
    throw RemoteNullPointerException(text, true);
}

void ICompletionHandler::remoteException(const wchar_t* text)
{
    throw RemoteException(text, true);
}

void ICompletionHandler::userException(int code, const wchar_t* text)
{
    throw UserException(code, text, true);
}

// A request that can be queued must override this: the default throws rather than returning false.
bool IRemoteRequest::queue(IQueuedRequestListener*)
{
    throw InvalidUseException("this request cannot be queued");
}

} // namespace TULK
