#ifndef DUZO4RAR_BASEDATA_H
#define DUZO4RAR_BASEDATA_H

#include "session/ErrorHandler.h"
#include "session/InternalObject.h"
#include "Varnu.h"

#include "Common/SmartPtr.h"
#include "duveIds.h"

#include <vector>

namespace duzo4rar {

class Session;

// The root of every client object that stands for one identifier of the
// project (sets, scalars, multi-dimensional identifiers). It joins the
// reference-counted object of the session's registry with varnu::IData and
// holds what every identifier needs: the proxy of the host's data object, the
// identifier's error handler (installed by the derived class right after
// construction), a cached cardinality (-1: unknown; its further meaning
// belongs to the derived class) and the read-only flag (filled by the derived
// class's init from the host's answer).
//
// Application thread only.
class BaseData : public virtual InternalObject, public virtual varnu::IData {
public:
    // Takes one reference to remote (null stays null); no remote call.
    BaseData(DUVE::IData* remote, Session* session, const char* name);
    ~BaseData() override;

    // The two-way initialisation with the host, called by the session right
    // after construction and before registration; fails with an
    // InternalException.
    virtual void init() = 0;
    // The host reported a change of the identifier (version -1: the client
    // wrote it): cached values are dropped.
    virtual void onChanged(int dataVersion) = 0;
    // The session's waiting flush timed out. Does nothing here.
    virtual void onFlushesTimeOut();
    // Appends the keys (endedKey) of the objects the application made
    // through this identifier and may still hold: its views and iterators.
    // Nothing here.
    virtual void appendHandedOut(std::vector<const void*>& keys) const;
    // The session is going away: drops the proxy without a remote call.
    void onSessionClose() override;
    // The identifier alone is closed: one one-way close to the host object,
    // then the proxy is dropped. Never fails: a failed close is logged (WARN).
    void onSingleClose() override;
    // The value kind's word in cast messages: "double", "int", "element",
    // "string", or "value type" for anything else (sets).
    virtual const char* valuetype();
    // That word for a value type.
    static const char* valueTypeWord(int valueType);

    // Code 4 "Write attempt on read only data." through the identifier's
    // error handler when the host reported the identifier read-only.
    void errorIfReadOnly() const;
    // The proxy without a new reference; null after either close.
    DUVE::IData* getWrapped() const { return m_data.get(); }
    ErrorHandler* getErrorHandler() const { return m_errorHandler.get(); }
    bool isReadOnly() const { return m_readOnly; }
    // The session that made the identifier.
    Session* getOwningSession() const;

protected:
    Common::SmartPtr<ErrorHandler> m_errorHandler;
    Common::SmartPtr<DUVE::IData> m_data;
    int m_cardinality;
    bool m_readOnly;
};

} // namespace duzo4rar

#endif
