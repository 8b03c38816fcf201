#ifndef DUZO4RAR_SESSION_H
#define DUZO4RAR_SESSION_H

#include "session/Config.h"
#include "sets/ElNr.h"
#include "session/ErrorHandler.h"
#include "session/InternalObjectOwner.h"
#include "session/RemoteDataType.h"
#include "Varnu.h"

#include "Common/SmartPtr.h"
#include "Common/Time.h"
#include "TULK/Core.h"
#include "duveIds.h"

#include <map>
#include <string>
#include <vector>

namespace duzo4rar {

class BaseData;
class BaseSet;
class ElementSpace;
class InternalObject;
class MultiDimAdmin;

// One open project: the library's varnu::ISession. The session owns the
// connection's TULK core, the references to the host's objects, its own copy
// of the configuration, the application's call-back slot, its error handler
// ("Session") and the registries of every object made through it. It opens
// identifiers by name (case-insensitively among the open ones first, then by
// asking the host) and hands out the services the identifier classes use.
//
// A session lives on the heap and ends with close(), which deletes it.
//
// Threads and locks: every operation runs on the application's thread, one
// thread at a time; the registries are not locked. The session lock (its
// error handler's ThreadState) guards only the flush state. TULK threads
// reach the session only through its call-back object, which touches nothing
// but the logger.
class Session : public virtual varnu::ISession, public InternalObjectOwner {
public:
    // The host's identifier type codes and the kind filters of getData.
    typedef duzo4rar::RemoteDataType RemoteDataType;
    typedef std::basic_string<char, DUVE::ci_char_traits> Name;

    // A registry entry of an open identifier. changed: the identifier must be
    // reported by updateData(std::vector<varnu::IData*>&, int).
    struct DataStatus {
        BaseData* data;
        bool changed;
    };

    // Thrown by the flush waits when a flush failed or timed out; the
    // messages are stored in error handlers.
    class FlushException {};

    // The object served to the host for DUVE::ISessionCallback.
    class SessionCallback;

    // The application's session: core, the host's "Server" and, on the start
    // road, the host process (null when attached to a running host). Copies
    // config (copyFrom: an object not made by the library fails with
    // std::bad_cast), activates the call-back object with the core and makes
    // "Integers". The remote session comes with activate().
    Session(TULK::ICore* core, DUVE::IServer* server, const varnu::IConfig* config, TULK::IChildProcess* process);
    // A session over a remote session given directly (an in-process host):
    // no server, no host process, activate() is not called.
    Session(const varnu::IConfig* config, TULK::ICore* core, DUVE::ISession* remoteSession);

    // varnu::ISession
    void close() override;
    void closeAllData() override;
    void setCallBack(varnu::ICallBack* callBack) override;
    varnu::IData* openData(const char* name) override;
    varnu::ISetData* openSet(const char* name) override;
    varnu::IScalarData* openScalar(const char* name) override;
    varnu::IMultiDimData* openMultiDim(const char* name) override;
    varnu::IProcedure* openProcedure(const char* name) override;
    void updateData(int seconds) override;
    void updateData(std::vector<varnu::IData*>& changed, int seconds) override;
    void clearBuffers() override;
    const varnu::IConfig* getConfig() const override;

    // InternalObjectOwner
    void remove(InternalObject* object) override;
    Common::SmartPtr<ErrorHandler> getErrorHandler() const override { return m_errorHandler; }

    // Creates the remote session on the host ("current" interface version,
    // with the session's call-back object). Failures reach the user call-back.
    void activate();
    // Opens the project with the configured command line and MaxTransmitSize.
    // Failures reach the user call-back.
    void openProject(const char* path);

    // Services for the identifier classes.
    TULK::ICore* getCore() const { return m_core.get(); }
    // The wait time-out of the session's receivers: Timeout seconds, fixed at
    // construction.
    const Common::TimeDelta& getTimeout() const { return m_timeout; }
    // The call-back slot every error handler of the session refers to.
    varnu::ICallBack* const& getUserCallBackSlot() const { return m_userCallBack; }
    const Config& getSessionConfig() const { return m_config; }
    // An open set, or a set opened now without a user reference.
    BaseSet* internalGetSet(const char* name);
    // An open identifier of any kind, or one opened now without a user
    // reference.
    BaseData* internalGetData(const char* name);
    // The open identifier of that name when it is a T; null when none is
    // open; code 4 "Symbol (already retrieved) is not of requested type." when
    // it is of another class.
    template <class T>
    T* getLocalData(const char* name);
    // Builds, initialises and registers the client object for a host type
    // code.
    BaseData* createData(DUVE::IData* remoteData, int type, const char* name);
    // Registers an identifier by its name; from then on it considers the
    // session alive.
    void addLocal(BaseData* data);

private:
    friend class SessionTestAccess;

    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The member set-up both public constructors share.
    Session(TULK::ICore* core, DUVE::IServer* server, TULK::IChildProcess* process, DUVE::ISession* remoteSession,
            const varnu::IConfig* config);
    // Steps shared by both constructors after the members exist.
    void construct(const varnu::IConfig* config);
    // The integer element space under "Integers" and "Integers" over it, kept
    // with one internal reference of the session.
    void createIntegers();
    // The registry entry of name; null when none is open.
    BaseData* findLocal(const char* name) const;
    // The open of a scalar or a multi-dimensional identifier (filter 16 or
    // 32), reporting failures through the session's error handler.
    void openOfKind(const char* name, int filter, const char* operation);
    // getData on the host with the kind filter; name and type are answered.
    Common::SmartPtr<DUVE::IData> requestData(std::string& name, int& type, const char* operation);
    [[noreturn]] void unexpectedType(int type, const std::string& name) const;
    // Deletes every identifier as part of the session going away; messages of
    // failing close notifications go to errors when given.
    void deleteAllData(InternalException* errors);
    void deleteAllElementSpaces();

    Common::SmartPtr<TULK::ICore> m_core;
    Common::SmartPtr<DUVE::IServer> m_server;
    Common::SmartPtr<TULK::IChildProcess> m_hostProcess;
    Common::SmartPtr<SessionCallback> m_sessionCallback;
    Common::SmartPtr<DUVE::ISession> m_remoteSession;
    Config m_config;
    varnu::ICallBack* m_userCallBack;
    Common::TimeDelta m_timeout;
    Common::SmartPtr<ErrorHandler> m_errorHandler;
    std::map<Name, DataStatus> m_data;
    // Procedures are kept through their InternalObject part: the session
    // tells and deletes them without needing more of them.
    std::map<Name, InternalObject*> m_procedures;
    std::map<Name, ElementSpace*> m_elementSpaces;
    std::vector<MultiDimAdmin*> m_Buffers;
    std::vector<Common::SmartPtr<ErrorHandler> > m_failedFlushes;
    bool m_dirty;
    int m_activeFlushCount;
    int m_requestNr;
    int m_BufferSize;
    bool m_setDelete;
    int m_temporaryCount;
    std::vector<ElNr> m_renumber;
    bool m_closing;
};

} // namespace duzo4rar

#endif
