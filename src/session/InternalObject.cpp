#include "session/InternalObject.h"

#include "session/ErrorHandler.h"
#include "session/InternalException.h"
#include "session/InternalObjectOwner.h"
#include "session/RegistryGeneration.h"

#include <log4cxx/logger.h>

#include <exception>
#include <memory>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.InternalObject"));
}

InternalObject::InternalObject(InternalObjectType type, InternalObjectOwner* session, const char* name)
    : m_internalRefCount(0),
      m_userRefCount(0),
      m_sessionShuttingDown(true),
      m_beingDestroyed(false),
      m_type(type),
      m_session(session),
      m_name(name ? name : "")
{
}

InternalObject::~InternalObject() {}

const char* InternalObject::getName() const
{
    LOG4CXX_TRACE(logger, m_name << ": getName()");
    return m_name.c_str();
}

void InternalObject::close()
{
    if (m_session->closeEnded(endedKey(this)))
        return;
    // The application's last reference while library holders keep the
    // object: what its last close promises (a set sends what it buffers)
    // runs first; without holders the object's single close does it. Its
    // failure goes to the call-back once the reference is given back
    // (taken first: the call-back may close the session).
    std::unique_ptr<InternalException> failure;
    if (m_userRefCount == 1 && m_internalRefCount > 0) {
        try {
            onLastClose();
        } catch (InternalException& e) {
            failure.reset(new InternalException(e));
        }
    }
    const Common::SmartPtr<ErrorHandler> handler = m_session->getErrorHandler();
    const Common::SmartPtr<RegistryGeneration> generation = m_session->getGeneration();
    _releaseRef();
    if (failure && !generation->isSessionGone())
        handler->handleException(*failure);
}

void InternalObject::_addRef()
{
    LOG4CXX_TRACE(logger, m_name << ": _addRef()");
    ++m_userRefCount;
}

void InternalObject::_releaseRef()
{
    LOG4CXX_TRACE(logger, m_name << ": _releaseRef()");
    if (m_userRefCount == 1) {
        onUsersDetached();
        if (m_internalRefCount == 0) {
            destroyObject();
            return; // the object is gone
        }
    }
    --m_userRefCount;
}

void InternalObject::onUsersDetached() {}

void InternalObject::onLastClose() {}

void InternalObject::addRef() const
{
    LOG4CXX_TRACE(logger, m_name << ": addRef()");
    ++m_internalRefCount;
}

void InternalObject::releaseRef() const
{
    LOG4CXX_TRACE(logger, m_name << ": releaseRef()");
    --m_internalRefCount;
    if (m_internalRefCount == 0 && m_userRefCount == 0)
        destroyObject();
}

void InternalObject::destroyObject() const
{
    LOG4CXX_TRACE(logger, m_name << ": destroy()");
    InternalObject* self = const_cast<InternalObject*>(this);
    InternalObjectOwner* session = m_session;
    // Tells, once the hook is done, whether the session that disposed of
    // this object meanwhile (see below) is still there.
    const Common::SmartPtr<RegistryGeneration> generation = session->getGeneration();
    const bool alone = !m_sessionShuttingDown;
    m_beingDestroyed = alone;
    // The hook's failure: one still to report, or one the call-back raised
    // (it has seen it: it passes on as it is).
    std::unique_ptr<InternalException> failure;
    std::exception_ptr raised;
    try {
        if (alone)
            self->onSingleClose();
        else
            self->onSessionClose();
    } catch (InternalException& e) {
        failure.reset(new InternalException(e));
    } catch (...) {
        if (ErrorHandler::fromCallBack()) {
            raised = std::current_exception();
        } else {
            try {
                throw;
            } catch (const std::exception& e) {
                LOG4CXX_ERROR(logger, m_name << ": destroy failed: " << e.what());
                if (!generation->isSessionGone())
                    failure.reset(new InternalException(session->getErrorHandler()->internalFailure(e)));
            }
        }
    }
    // Whatever failed, the object finishes: it leaves the registries and is
    // deleted exactly once, and only then does a failure go on.
    //
    // The call-back may have closed all data or the session while the object
    // gave its holdings back; the session then left the object to finish on
    // its own and no longer holds it. After closeAllData the session still
    // reports the object's own failure; after close nothing is left to
    // report to.
    const bool stillRegistered = alone && !m_sessionShuttingDown;
    // Taken (counted) before the object goes, and the object is gone before
    // the call-back runs: the call-back may throw, or close the session,
    // without this object being touched again.
    Common::SmartPtr<ErrorHandler> handler;
    if (failure && !generation->isSessionGone())
        handler = session->getErrorHandler();
    if (stillRegistered)
        session->remove(self);
    delete self;
    if (raised)
        ErrorHandler::rethrowFromCallBack(raised);
    if (handler)
        handler->handleException(*failure);
}

} // namespace duzo4rar
