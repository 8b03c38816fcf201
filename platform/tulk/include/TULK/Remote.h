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

// Told what became of a one-way request that IRemoteRequest::queue left
// waiting on its connection.
class IQueuedRequestListener : public virtual Common::IRefCnt {
public:
    // Called once: written, the request went out whole; otherwise it was
    // dropped with its connection, and text is what ConnectionLostException
    // says for it. Called on the thread of the layer that wrote it or ended
    // the connection, with no lock of the connection held; that thread may
    // hold the turn to write on it, so the listener must neither send on
    // this connection nor wait for a thread that does. It must return soon
    // and must not throw.
    virtual void requestDone(bool written, const char* text) = 0;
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
    // ConnectionLostException, never TimeOutException. The time-out starts
    // afresh whenever the peer is seen to read more of what this side wrote
    // (what waited before the request, or the request itself): a peer that
    // reads slowly but steadily gets the request, however long that takes,
    // and the reply of a two-way request written past its time-out so has
    // the time-out from then. A request is sent at most once.
    virtual void send() = 0;
    // One-way only, in place of send(): never waits for the peer. Copies the
    // request (its lists too: the caller may change them once this returns)
    // into the connection's queue behind what waits there to be written,
    // writes what the socket takes at once and returns. True when the
    // request went out whole (the listener is not told); false when some of
    // it waits: the listener (not null) is told once it has been written,
    // or dropped with its connection. A peer that takes nothing of what waits
    // for it for the time-out loses its connection, however long the request
    // has waited; one that reads slowly holds up nobody but itself. Throws
    // ConnectionLostException when the connection has ended,
    // RuntimeException for a frame over the peer's frame limit (nothing is
    // queued then), InvalidUseException for a two-way request, one sent
    // already, a null listener, or a request of another implementation.
    virtual bool queue(IQueuedRequestListener* listener);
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
