#ifndef DUZO4RAR_INTERNALOBJECTOWNER_H
#define DUZO4RAR_INTERNALOBJECTOWNER_H

#include "Common/SmartPtr.h"

namespace duzo4rar {

class ErrorHandler;
class InternalObject;
class RegistryGeneration;

// What an identifier or procedure needs of the session that made it when it
// destroys itself. The session implements it.
class InternalObjectOwner {
public:
    // Unregisters an identifier or procedure that is being destroyed alone;
    // an object that is not registered changes nothing. Must not throw.
    virtual void remove(InternalObject* object) = 0;
    // The session's own error handler, through which failures of a
    // destruction reach the user call-back.
    virtual Common::SmartPtr<ErrorHandler> getErrorHandler() const = 0;
    // The current generation of the session's registries (see
    // RegistryGeneration): ended by closeAllData and by close.
    virtual Common::SmartPtr<RegistryGeneration> getGeneration() const = 0;
    // Counts one close of an object that closeAllData ended while the
    // application held it, known by endedKey(object); true when it was one
    // (the caller then touches the object no more: it may be gone). False
    // for any other object, whose close goes on as usual.
    virtual bool closeEnded(const void* key) = 0;

protected:
    virtual ~InternalObjectOwner() {}
};

// The key closeEnded knows an object by: the address of its most-derived
// object, the same through whichever of its interfaces it is closed.
template <class T>
const void* endedKey(const T* object)
{
    return dynamic_cast<const void*>(object);
}

} // namespace duzo4rar

#endif
