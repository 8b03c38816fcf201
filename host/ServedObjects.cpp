/*
 * Owns a group of served objects until each is forgotten or the group is closed. An object is
 * activated first and then entered in the list, while closing takes the whole list out. Calls to
 * deactivate are made with the lock released.
 */
#include "ServedObjects.h"

#include "ReplyHold.h"

#include "TULK/Core.h"

#include <algorithm>

namespace e8host {

ServedObjects::ServedObjects() : m_closed(false) {}

ServedObjects::~ServedObjects() {}

bool ServedObjects::serve(TULK::ISkeletonObject* object, const TULK::ISkeletonObject* by)
{
    if (!object)
        return false;
    TULK::ICore* core = by ? by->getCore() : nullptr;
    if (core && !object->hasValidObjectId())
        core->activate(object, nullptr, TULK::ICore::kActivateForPeers);
    bool closed = false;
    {
        // Testing the flag and adding the object under one hold means that closeAll either finds
        // the object in the list or has already made this call see the group closed.
        std::lock_guard<std::mutex> lock(m_lock);
        closed = m_closed;
        if (!closed)
            m_objects.push_back(Common::SmartPtr<TULK::ISkeletonObject>(object));
    }
    if (closed) {
        object->deactivate();
        return false;
    }
    // Until the reply is written: closeAll on another thread (the client's
    // connection ended) may let go of the group's reference before that.
    ReplyHold::keep(object);
    return true;
}

void ServedObjects::forget(TULK::ISkeletonObject* object)
{
    // Keeps a listed object alive between its removal from the list and deactivate. An object not
    // listed is deactivated too, so the caller's pointer must be valid.
    Common::SmartPtr<TULK::ISkeletonObject> held;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = std::find_if(m_objects.begin(), m_objects.end(),
                               [object](const Common::SmartPtr<TULK::ISkeletonObject>& o) { return o.get() == object; });
        if (it != m_objects.end()) {
            held = *it;
            m_objects.erase(it);
        }
    }
    object->deactivate();
}

void ServedObjects::closeAll()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set before the list is emptied, so that no object can be added after closeHeld has taken
        // it.
        m_closed = true;
    }
    closeHeld();
}

void ServedObjects::closeHeld()
{
    std::vector<Common::SmartPtr<TULK::ISkeletonObject> > objects;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        objects.swap(m_objects);
    }
    for (auto& object : objects)
        object->deactivate();
}

bool ServedObjects::closed() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_closed;
}

void ServedObjects::addClosedError(DUVE::Status& status)
{
    DUVE::StatusMessage message;
    message.code = 6;
    message.message = "Incorrect Handle";
    status.flags = 1;
    status.messages.push_back(message);
}

} // namespace e8host
