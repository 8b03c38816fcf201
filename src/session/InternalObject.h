#ifndef DUZO4RAR_INTERNALOBJECT_H
#define DUZO4RAR_INTERNALOBJECT_H

#include "Varnu.h"

#include <cstdint>
#include <string>

namespace duzo4rar {

class InternalObjectOwner;

enum InternalObjectType : int32_t {
    InternalObjectType_Data = 1,     // sets, scalars, multi-dimensional identifiers
    InternalObjectType_Procedure = 2
};

// The shared part of identifiers and procedures: the objects that both the
// application (through the pointers its opens returned) and library objects
// (elements, tuples and iterators keep their set, procedures their argument
// objects) hold.
//
// The two kinds of holders are counted apart: user references (one per open,
// given back by close()) and internal references (addRef/releaseRef, also
// through Common::SmartPtr). When both counts reach 0 the object destroys
// itself. Destroyed alone it closes its remote side (onSingleClose) and leaves
// the session's registries; while its session is going away (or before the
// session registered it) it only releases what it holds (onSessionClose) and
// leaves the registries alone.
//
// The counts are plain integers: they change only on the application's
// thread (call-back threads hold receivers, never these objects).
class InternalObject : public virtual varnu::IVarnuObject {
public:
    InternalObject(InternalObjectType type, InternalObjectOwner* session, const char* name);
    ~InternalObject() override;

    const char* getName() const override;
    // The application gives back one reference (_releaseRef). Its last one,
    // while library holders keep the object, runs onLastClose first, whose
    // failure goes to the session's call-back once the reference is given
    // back (unless the call-back closed the session meanwhile). The library's
    // own holders of user references (filters, procedures) give them back
    // with _releaseRef.
    void close() override;
    // One more user reference (each successful open of the object).
    virtual void _addRef();
    // One user reference less; the last one calls onUsersDetached() and, when
    // no library holder remains, destroys the object. The count has no lower
    // bound: closing more often than opening leaves the object to the session.
    virtual void _releaseRef();
    // Release what the object holds without telling the host or the session.
    virtual void onSessionClose() = 0;
    // Close the object's remote side and release what it holds.
    virtual void onSingleClose() = 0;
    // The application gave back its last reference. Does nothing by default.
    virtual void onUsersDetached();
    // The application's close() gives back its last reference while library
    // holders keep the object (see close()); may throw InternalException.
    // Does nothing by default.
    virtual void onLastClose();

    // Internal references, as Common::SmartPtr expects them.
    void addRef() const;
    void releaseRef() const;

    int getInternalRefCount() const { return m_internalRefCount; }
    int getUserRefCount() const { return m_userRefCount; }
    int getTotalRefCount() const { return m_internalRefCount + m_userRefCount; }
    bool hasUsersAttached() const { return m_userRefCount > 0; }

    // True from construction until the session registers the object, and
    // again when the session is about to dispose of it.
    void setSessionShuttingDown(bool shuttingDown) { m_sessionShuttingDown = shuttingDown; }
    bool getSessionShuttingDown() const { return m_sessionShuttingDown; }
    // True while the object destroys itself alone (onSingleClose runs): a
    // session that closes, or closes all data, meanwhile (a call-back doing
    // so on the failure of an object this one gives back) sets the flag
    // above instead of disposing of the object, which finishes its own
    // destruction; its own failure then still reaches the call-back when the
    // session is still there (closeAllData).
    bool isBeingDestroyed() const { return m_beingDestroyed; }

    InternalObjectType getObjectType() const { return m_type; }
    InternalObjectOwner* getSession() const { return m_session; }

private:
    // Runs the close hook that fits, unregisters when alone, deletes the
    // object exactly once, then reports a failure of the hook.
    void destroyObject() const;

    mutable int m_internalRefCount;
    int m_userRefCount;
    bool m_sessionShuttingDown;
    mutable bool m_beingDestroyed;
    InternalObjectType m_type;
    InternalObjectOwner* m_session;
    std::string m_name;
};

} // namespace duzo4rar

#endif
