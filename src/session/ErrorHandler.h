#ifndef DUZO4RAR_ERRORHANDLER_H
#define DUZO4RAR_ERRORHANDLER_H

#include "session/InternalException.h"
#include "session/ThreadState.h"
#include "Varnu.h"

#include "Common/IRefCnt.h"
#include "duveRec.h"

#include <atomic>
#include <exception>
#include <string>
#include <vector>

namespace duzo4rar {

// The per-object error collector and translator. Every library object that
// can fail reports through one: it prefixes each message text with the
// owner's name, a colon and a blank, and reaches the application through a
// reference to the session's call-back slot (read at every use, so a new
// call-back applies at once to every object of the session).
//
// Four ways to report: throw at once (localError), hand one message to the
// call-back at once (directError), store for the waiting thread
// (storeLocalError, setStatus_nolock) and raise what was stored
// (handleMessages).
//
// Locking: the ThreadState lock guards the store and the state. Operations
// documented as "takes the lock" take it themselves and release it before
// they throw; they must not be called with it held. setStatus_nolock expects
// the caller to hold it (receivers store a status together with their data).
// The user call-back is never called with the lock held.
//
// Held through Common::SmartPtr; deleted when the last reference goes.
class ErrorHandler : public virtual Common::IRefCnt, public virtual ThreadState {
public:
    // userCallBack is the session's slot; it must outlive the handler's uses.
    ErrorHandler(varnu::ICallBack* const& userCallBack, const char* name);
    ~ErrorHandler() override;
    ErrorHandler(const ErrorHandler&) = delete;
    ErrorHandler& operator=(const ErrorHandler&) = delete;

    const std::string& getName() const { return m_name; }
    // The name, a colon, a blank and text.
    std::string prefixed(const char* text) const;

    // Throws an InternalException with the prefixed text. Does not lock; the
    // store is untouched.
    [[noreturn]] void localError(varnu::VarnuMessageCode code, const char* text) const;
    // Hands one message with the prefixed text to the call-back now. Returns
    // normally when the call-back returns; the caller then returns its
    // neutral value. Does not lock.
    void directError(varnu::VarnuMessageCode code, const char* text) const;
    // Stores a message (state 2) and wakes waiters. Takes the lock.
    void storeLocalError(varnu::VarnuMessageCode code, const char* text);

    // A remote status that arrived with a call-back; the caller holds the
    // lock. Messages are stored prefixed; non-zero flags with messages mark
    // the state failed (a status with messages and flags 0 only adds
    // messages, delivered with the next failure raised here). Wakes waiters
    // when something was stored. Returns whether the flags are 0.
    bool setStatus_nolock(const DUVE::Status& status);
    // setStatus_nolock under the lock. Takes the lock.
    bool setStatus(const DUVE::Status& status);
    // A status that answers a request the owner waits for; the caller holds
    // the lock. As setStatus_nolock, except that a failure that carries no
    // message stores code 9 "Host answer reported a failure without a
    // message." so that it fails the wait instead of leaving it to its
    // deadline. Returns whether the flags are 0.
    bool setAnswerStatus_nolock(const DUVE::Status& status);
    // storeLocalError for a caller that holds the lock.
    void storeLocalError_nolock(varnu::VarnuMessageCode code, const char* text);
    // Stores finished messages (already prefixed, such as those of a caught
    // InternalException) as a failure and wakes waiters; the caller holds
    // the lock.
    void storeMessages_nolock(const std::vector<varnu::VarnuMessage>& messages);
    // The status of a finished two-way call: when it holds messages, throws
    // them prefixed, each with its own code, whatever the flags. The store is
    // untouched. Takes the lock.
    void handleStatus(const DUVE::Status& status);
    // Appends the messages of a status that failed a request to out,
    // prefixed, each with its own code; a failure without a message gives
    // code 9 "Host answer reported a failure without a message.". The store
    // is untouched. Does not lock.
    void statusMessages(const DUVE::Status& status, std::vector<varnu::VarnuMessage>& out) const;

    // Throws the stored messages, if any, and empties the store (state 0).
    // Takes the lock. Receivers that are also listed with the session as
    // failed flushes override it to leave that list first.
    virtual void handleMessages();
    // Appends the stored messages to out and empties the store (state 0).
    // Takes the lock.
    void collectMessages(std::vector<varnu::VarnuMessage>& out);
    // Forgets a stored failure; messages stored without a failure (flags 0)
    // stay. Takes the lock.
    void resetError();
    // resetError for a caller that holds the lock.
    void resetError_nolock();
    // Whether a failure is stored. Callers that must see a value consistent
    // with the store hold the lock.
    bool hasError() const { return m_state.load(std::memory_order_relaxed) != 0; }
    // Whether a failure is stored that holds a message of another code than
    // code (a stored failure of code's messages alone answers false). Takes
    // the lock.
    bool hasErrorBesides(varnu::VarnuMessageCode code);

    // Hands the exception's own list to the call-back (which may throw).
    void handleException(InternalException& e) const;
    // A standard exception raised inside a public operation (an allocation
    // that failed, a length beyond what a container holds, ...): code 9
    // with its text, prefixed. Logs; does not throw.
    InternalException internalFailure(const std::exception& e) const;
    // Whether the exception being handled is one the user call-back threw
    // (out of directError or handleException, on this thread): it belongs
    // to the application and passes through unchanged. Call it only inside
    // a catch handler.
    static bool fromCallBack();
    // Rethrows an exception that the user call-back threw earlier on this
    // thread (fromCallBack() held when it was caught), so that fromCallBack()
    // recognises it again although the call-back may have thrown others
    // since: the first of several failures passes on as the call-back's.
    [[noreturn]] static void rethrowFromCallBack(const std::exception_ptr& failure);
    // The session's call-back slot, for objects made for the same owner.
    varnu::ICallBack* const& getUserCallBack() const { return m_userCallBack; }

    // Translators of exceptions caught around a remote call; each throws an
    // InternalException. A time-out of the remote layer gives code 7, a
    // call from a process that does not own the connection (a forked child)
    // code 4, any other failure code 9; texts read "<name>.<operation>:
    // <what>", or "<name>: <operation>" when the exception is not a
    // std::exception. The first three mark it as the connection's failure,
    // <what> its cause, so that the operation the application called names
    // it.
    [[noreturn]] void onTimeOutException(const std::exception& e, const char* operation) const;
    [[noreturn]] void onOtherProcessException(const std::exception& e, const char* operation) const;
    [[noreturn]] void onGeneralException(const std::exception& e, const char* operation) const;
    [[noreturn]] void onUnknownException(const char* operation) const;
    // Routes the exception being handled to the matching translator. Call it
    // only inside a catch handler around a two-way remote call.
    [[noreturn]] void onRemoteException(const char* operation) const;

    // An operation of this object that used another object (a view that
    // looks a label up in its domain set, say) and met a failure of the
    // connection that the other object raised (InternalException::
    // markConnectionFailure): the failure is told as this operation's own,
    // "<name>.<operation>: <what happened to the connection>", with its
    // code; the application never called the other object's operation.
    // Without an operation: "<name>: <what happened to the connection>".
    // Only the connection's message changes (InternalException::
    // getConnectionMessage): refusals kept before it stay as they are.
    // Anything else, and a failure raised under this name, is left as it
    // is. Does not lock.
    void claimConnectionFailure(InternalException& e, const char* operation) const;

    // "Cannot cast from '<from>' to '<to>'." (code 4) through directError.
    void castError(const char* from, const char* to) const;
    // Reads of a value of kind type as the named type (get) and writes of the
    // named type into data of kind type (set).
    void eGetInt(const char* type) const { castError(type, "int"); }
    void eSetInt(const char* type) const { castError("int", type); }
    void eGetDouble(const char* type) const { castError(type, "double"); }
    void eSetDouble(const char* type) const { castError("double", type); }
    void eGetString(const char* type) const { castError(type, "std::string"); }
    void eSetString(const char* type) const { castError("std::string", type); }
    void eGetChars(const char* type) const { castError(type, "const char*"); }
    void eSetChars(const char* type) const { castError("const char*", type); }
    void eGetElement(const char* type) const { castError(type, "varnu::IElement"); }
    void eSetElement(const char* type) const { castError("varnu::IElement", type); }

protected:
    // The stored messages handleMessages and collectMessages just took out
    // of the store, lock held, before anything else sees them: a receiver
    // that knows more of what they report than the texts say settles them
    // here. Nothing here.
    virtual void settleTaken_nolock(std::vector<varnu::VarnuMessage>& taken);
    // Names a handler made before its owner's name was known. Only before the
    // handler is shared with another thread.
    void setName(const char* name) { m_name = name ? name : ""; }
    // Whether the store holds a failure with messages to raise. Lock held.
    bool hasErrorToRaise_nolock() const { return hasError() && !m_messages.empty(); }

private:
    // The call-back in the slot; the library's default call-back when the
    // slot holds none.
    varnu::ICallBack& userCallBack() const;
    // Hands messages to the call-back; an exception it throws is noted (see
    // fromCallBack) and passed on.
    void deliver(std::vector<varnu::VarnuMessage>& messages) const;
    // Prefixes, logs and appends one status message to list.
    void addStatusMessage(std::vector<varnu::VarnuMessage>& list, const DUVE::StatusMessage& message) const;

    std::string m_name;
    std::vector<varnu::VarnuMessage> m_messages;
    // 0 no failure; 2 a local error is stored; otherwise the flags of a
    // failed remote status. Written under the lock; atomic so that hasError
    // may read it without.
    std::atomic<int> m_state;
    varnu::ICallBack* const& m_userCallBack;
};

} // namespace duzo4rar

#endif
