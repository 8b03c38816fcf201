#ifndef DUZO4RAR_SHAREDMULTIDIM_H
#define DUZO4RAR_SHAREDMULTIDIM_H

#include "session/GeneralDataReceiver.h"

#include "Common/SmartPtr.h"
#include "duveIds.h"

#include <atomic>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace duzo4rar {

class Session;

// The flush state of one multi-dimensional identifier, shared by reference
// count between the identifier (as its error handler, named after it) and
// the data call-back objects of its views, through which the host answers
// the identifier's one-way flushes on TULK's threads.
//
// It counts the flushes sent and not yet answered for the session's current
// request number (pending), stores the failures those answers report until
// the identifier's next wait (or the session's next waiting flush) raises
// them, and closes host data objects whose close must not overtake a flush
// in flight: an object handed over while flushes are pending is closed on
// the host once, when an answer leaves nothing pending (a late one
// included) or when a time-out resets the count.
//
// It outlives the identifier while call-back objects hold it; it never
// refers to the identifier. The session it reports to must outlive every
// answer: the session shuts its TULK core down before it is deleted, and
// onSessionClose cuts the link first.
//
// Locks: its own (the ThreadState lock) guards pending, the session link,
// the objects waiting to be closed and the expired-wait mark. It may be held
// while the session lock is taken (flushOK, flushNotSent), never the
// reverse. No lock is held while a host object is closed.
class SharedMultiDim : public GeneralDataReceiver {
public:
    // Answers reach session until onSessionClose.
    SharedMultiDim(Session* session, varnu::ICallBack* const& userCallBack, const char* name);
    // Host objects still waiting to be closed are released unclosed (the
    // session is gone or going: its host session ends them).
    ~SharedMultiDim() override;

    // Lock held: nothing is pending.
    bool dataReceived() override;
    // Lock held, the identifier's wait passed its deadline: nothing counts as
    // pending any more, and the wait is marked expired for takeExpiredWait.
    // Everything that takes another lock or calls the host is left to the
    // identifier, after the wait has released this lock.
    void onTimeOut() override;
    // Leaves the session's failed-flush list, then raises the stored
    // messages.
    void handleMessages() override;

    // The calls from now on are one write of the identifier (a buffer's
    // flush, a whole array): a refusal an answer to one of them reports is
    // told with the entries the whole write sent (joinRefusedEntries).
    // Takes the lock.
    void beginWrite();
    // One more flush is pending: a call of the current write carrying
    // entries entries. Takes the lock.
    void addFlush(int entries = 0);
    // The host's answer to a flush (TULK thread, or the sending thread when
    // the host answers inline), through the call-back object whose retire
    // mark is retired (see idleOrMark). Counted only when the session
    // accepts requestNr as current: the status is stored (a failed one lists
    // this receiver with the session), one flush less is pending and the
    // waiter wakes. When nothing is pending afterwards, the host objects
    // waiting to be closed are closed (after the lock is released), and a
    // set retire mark is taken: the answer is then true, and the caller
    // deactivates its object. Decided under the lock, with the count: once
    // the lock is released the object may be retired with a later flush of
    // its own pending, whose answer must still reach it.
    bool flushComplete(int requestNr, const DUVE::Status& status, std::atomic<bool>& retired);
    // A flush that was admitted and counted could not be sent: one flush
    // less is pending, the messages (finished ones, as a translator made
    // them) are stored as a failure (raised by the next wait) and the
    // session forgets the admission and lists this receiver as failed.
    // Application thread.
    void flushNotSent(const std::vector<varnu::VarnuMessage>& messages);
    // Runs send, the one-way call of a flush already admitted and counted;
    // true when it returned. When it throws (nothing went out), the failure
    // is translated for operation and handed to flushNotSent, and the
    // answer is false. Application thread, no lock held.
    template <class F>
    bool sendCounted(const char* operation, F send)
    {
        try {
            send();
            return true;
        } catch (...) {
            std::vector<varnu::VarnuMessage> messages;
            try {
                onRemoteException(operation);
            } catch (InternalException& e) {
                messages = e.getMessages();
            }
            flushNotSent(messages);
        }
        return false;
    }
    // Closes data on the host now (one-way), or, while flushes are pending,
    // once nothing is pending any more; one reference is held meanwhile.
    // Returns whether the close waits. Null is ignored.
    bool closeDuveData(DUVE::IData* data);
    // The session gave up on the outstanding flushes: nothing is pending,
    // and the host objects waiting to be closed are closed.
    void handleTimeOut();
    // Whether the last wait expired (onTimeOut ran since the last call); the
    // mark is cleared.
    bool takeExpiredWait();
    // Whether a flush could not be sent (flushNotSent) since the last call;
    // the mark is cleared.
    bool takeNotSent();
    // Whether nothing is pending; when something is, flag is set under the
    // lock, so that the answer that ends the last pending flush sees it.
    bool idleOrMark(std::atomic<bool>& flag);
    // The session is going away: answers no longer reach it, and the host
    // objects waiting to be closed are released unclosed.
    void onSessionClose();

private:
    friend class SharedMultiDimTestAccess;

    // Lock held: the counted refusals taken carry as their total the
    // entries sent by the writes whose answers failed since the last take.
    void settleTaken_nolock(std::vector<varnu::VarnuMessage>& taken) override;
    // Lock held: nothing is pending any more; the calls are forgotten.
    void forgetCalls_nolock();
    // Lock held: when nothing is pending, the objects to close move to out.
    void takeClosesIfIdle_nolock(std::vector<Common::SmartPtr<DUVE::IData> >& out);
    // One-way close of each, without any lock; a failure is logged.
    void closeOnHost(std::vector<Common::SmartPtr<DUVE::IData> >& data) const;

    int m_pending;
    Session* m_session;
    std::vector<Common::SmartPtr<DUVE::IData> > m_deferredCloses;
    bool m_waitExpired;
    bool m_notSent;
    // Guarded by the lock: the calls sent and not answered, in the order
    // sent (the host answers them in that order), each with its write and
    // entries; the current write; the entries of each write with calls
    // outstanding or refused; the writes an answer of which failed since
    // the last take.
    struct Call {
        unsigned write;
        long long entries;
    };
    std::deque<Call> m_calls;
    unsigned m_write;
    std::map<unsigned, long long> m_writeEntries;
    std::set<unsigned> m_refusedWrites;
};

} // namespace duzo4rar

#endif
