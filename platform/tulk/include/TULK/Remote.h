#ifndef TULK_REMOTE_H
#define TULK_REMOTE_H

#include "Common/IRefCnt.h"

namespace TULK {

class IConnection;
class IPacketExtractor;
class IPacketInserter;

// Describes one method of an interface.
struct MethodInfo {
    int id;
    const char* name;
};

// Receives the outcome of a two-way call. Exactly one operation is called per
// call, on the thread that called send(): complete() with a reader over the
// reply, or one of the failure operations, whose exception then leaves send().
class ICompletionHandler {
public:
    virtual void complete(IPacketExtractor& reader) = 0;
    // Throw TimeOutException / RemoteNullPointerException / RemoteException /
    // UserException built from the text (and code) and the flag true.
    virtual void timeOutException(const wchar_t* text);
    virtual void remoteNullPointerException(const wchar_t* text);
    virtual void remoteException(const wchar_t* text);
    virtual void userException(int code, const wchar_t* text);
    virtual ~ICompletionHandler();
};

// One call being built: write the arguments through the inserter, then send.
class IRemoteRequest : public virtual Common::IRefCnt {
public:
    // Lists of ints and doubles written here are sent straight from the
    // caller's memory: they must stay alive and unchanged until send()
    // returns.
    virtual IPacketInserter& getInserter() = 0;
    // Two-way (made with a handler): returns after the handler's complete()
    // ran, or throws what its failure operation threw; ConnectionLostException
    // when the connection broke before the reply. One-way (no handler):
    // returns once the request is written; one that could not be written
    // within its time-out fails the connection (logged), since no reply
    // would ever say that it was never sent, and throws
    // ConnectionLostException, never TimeOutException. A request is sent at
    // most once.
    virtual void send() = 0;
};

// A handle to an object served by the peer of a connection.
class IRemoteObject : public virtual Common::IRefCnt {
public:
    // timeoutMs 0 means the core's configured time-out.
    virtual IRemoteRequest* createRequest(const MethodInfo& method, ICompletionHandler* handler, int timeoutMs) = 0;
    // True when both handles name the same object of the same connection.
    virtual bool isSameObject(const IRemoteObject* other) const = 0;
    virtual const int& getObjectId() const = 0;
    virtual IConnection* getConnection() const = 0;
};

} // namespace TULK

#endif
