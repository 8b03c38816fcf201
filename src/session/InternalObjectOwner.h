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

protected:
    virtual ~InternalObjectOwner() {}
};

} // namespace duzo4rar

#endif
