#ifndef DUZO4RAR_FLUSH_H
#define DUZO4RAR_FLUSH_H

#include "Common/SmartPtr.h"
#include "Common/Time.h"

#include "Varnu.h"

#include <vector>

namespace duzo4rar {

class ErrorHandler;
class InternalException;
class Session;

// One session-wide flush, as an operation runs it: what it sends and in
// which order (the road), what it keeps of what it finds about other writes
// and what it reports (the policy). Every flush of the library goes through
// here, so that the rule is written once and each caller names its choice.
//
// Roads, each in this order: wait for the flushes in flight, a new request
// number, the new labels realised (refused ones dropped with their writes
// and kept as refusals), the set inserts, the multi-dimensional buffers
// (last registered first), the set deletes.
// - Waiting: nothing when nothing is reserved or in flight; otherwise every
//   answer is awaited, then the change query. The reads, updateData, the
//   set operations that need the host up to date.
// - WaitingWithoutChanges: the same without the change query (closeAllData,
//   a procedure run, which asks itself).
// - Full: the waiting flush even with nothing reserved, no change query
//   (the session's close; the bulk label writes, which need nothing in
//   flight and the temporary labels realised before they start).
// - Background: always runs; the multi-dimensional buffers' answers are left
//   in flight unless set deletes are pending; the change query when set
//   deletes or inserts went. Budget exhaustion and the writes that need the
//   host's numbers first (whole arrays, element scalars, bulk label writes).
//
// A refusal never ends a flush early, under any policy: an entry a
// multi-dimensional flush's answer refused is kept where the wait finds it
// (also a flush the transport could not send, whose rest stays buffered,
// unless this flush sent it under a policy that reports), and the road goes
// on, so that
// the later buffers, the set deletes and the change query go too; a new
// label the host refuses is dropped with its writes and kept. The policies
// differ only in when and to whom what was kept is told:
// - RaiseAll: at the end of the flush, everything kept (also by earlier
//   inner flushes) leaves as one InternalException (a set's close).
// - KeepForTheCaller: kept for the caller, which does its own work and
//   then reports them (the public updateData, closeAllData and close).
// - RaiseRefusedEntries: the operations that read whatever identifier the
//   host may use (a procedure run, a value iterator), which must not go on
//   when the host refused a write they may read: the entries this flush
//   found refused leave at its end as one InternalException (after the
//   change query, on a road without one: the operation that would have
//   asked after its own work ends here); refused labels (whose writes never
//   went) are kept for the next report.
// - KeepForTheNextReport: an operation's inner step. Kept for the next
//   updateData, close or closeAllData, which reports them, once; the
//   operation does its own work.
// A refused cause the host told once per call of a cut flush is kept as one
// message with the totals (joinRefusedEntries); what several flushes kept
// leaves a report point joined alike, one message per cause.
// What stops the flush itself (a time-out, the lost connection, a refused
// request of the session's own) leaves as one InternalException under every
// policy: the failed receivers' messages first, then the session's, then
// every refusal kept (which are then forgotten: reported once). A
// connection failure some object met on the flush's way is told as the
// session's, under operation when one is named (the public operation the
// application called), so that no message names a step the application
// never called.
//
// Application thread only; a Flush lives on the stack of one call. Takes
// the session lock only through the session's own operations, never across
// a remote call.
class Flush {
public:
    enum Road { Waiting, WaitingWithoutChanges, Full, Background };
    enum Policy { RaiseAll, KeepForTheCaller, RaiseRefusedEntries, KeepForTheNextReport };

    // seconds > 0 fixes one deadline for every wait of the flush (now +
    // seconds); otherwise each wait has the session time-out. operation
    // names the public operation for a connection failure (null: the
    // session alone). session must outlive the call.
    Flush(Session& session, Road road, Policy policy, int seconds = -1, const char* operation = nullptr);
    // The same with an absolute deadline for every wait (null: each wait
    // has the session time-out).
    Flush(Session& session, Road road, Policy policy, const Common::Time& deadline, const char* operation = nullptr);

    // Runs it; see above for what leaves.
    void run();

    // The session's collected flush failures as one InternalException: those
    // of the failed multi-dimensional receivers first, then the session's
    // own, then the refusals kept. Returns when nothing is stored. Behind
    // Session::handleFlushErrors.
    static void raiseStored(Session& session);

private:
    // One pass of the road; FlushException and InternalException leave it.
    void pass();
    void waitingPass();
    void backgroundPass();
    // The budget is free again after a pass, unless writes stay buffered.
    void budgetSent();
    // Every wait of a pass: Session::waitForFlushes, except that a
    // FlushException keepFailed takes lets the pass go on. first: the wait
    // for what earlier flushes left in flight, before this one sends.
    void await(const Common::Time& deadline, bool first = false);
    // After a FlushException of a wait: when only multi-dimensional flushes
    // failed (the host refused entries; also a flush that could not be sent
    // when an earlier flush sent it (earlier) or under
    // KeepForTheNextReport), the session's own handler holds no error and
    // the connection stands, their messages join the refusals kept (under
    // RaiseRefusedEntries m_refusedEntries) and the answer is true: the
    // flush goes on. Otherwise false and nothing changes.
    bool keepFailed(bool earlier);
    // The messages of the failed receivers, in list order, each receiver's
    // refused entries joined (joinRefusedEntries).
    static void collectFailed(const std::vector<Common::SmartPtr<ErrorHandler> >& failed,
                              std::vector<varnu::VarnuMessage>& out);
    // The InternalException leaving a pass: a connection failure is told as
    // the session's, and the refusals kept join it.
    void claim(InternalException& e);

    Session& m_session;
    Road m_road;
    Policy m_policy;
    Common::Time m_deadline;
    const char* m_operation;
    // RaiseRefusedEntries: what keepFailed found in this flush, raised at
    // its end.
    std::vector<varnu::VarnuMessage> m_refusedEntries;
};

} // namespace duzo4rar

#endif
