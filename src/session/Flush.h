#ifndef DUZO4RAR_FLUSH_H
#define DUZO4RAR_FLUSH_H

#include "Common/Time.h"

namespace duzo4rar {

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
// Policies, for what the host refused of other writes within the flush (a
// new label, dropped with its writes; entries a multi-dimensional flush's
// answer refused):
// - RaiseAll: everything leaves at once as one InternalException, the
//   refusals kept earlier included (a set's close).
// - KeepRefusedLabels: refused labels are kept for the caller's own report;
//   a refused entry stops the flush and leaves with everything kept (the
//   public updateData, closeAllData and close, and the operations that read
//   whatever identifier the host may use: a procedure run, a value
//   iterator).
// - KeepForTheNextReport: an operation's inner step. Refused labels and
//   refused entries are kept, and the flush goes round again (three rounds
//   at most) so that the later buffers and the set deletes go too; the
//   operation then does its own work, and the next updateData, close or
//   closeAllData reports what was kept, once.
// Under every policy, what stops the flush itself (a time-out, the lost
// connection, a refused request of the session's own) leaves as one
// InternalException: the failed receivers' messages first, then the
// session's, then every refusal kept (which are then forgotten: reported
// once). A connection failure some object met on the flush's way is told
// as the session's, under operation when one is named (the public
// operation the application called), so that no message names a step the
// application never called.
//
// Application thread only; a Flush lives on the stack of one call. Takes
// the session lock only through the session's own operations, never across
// a remote call.
class Flush {
public:
    enum Road { Waiting, WaitingWithoutChanges, Full, Background };
    enum Policy { RaiseAll, KeepRefusedLabels, KeepForTheNextReport };

    // seconds > 0 fixes one deadline for every wait of the flush (now +
    // seconds); otherwise each wait has the session time-out. operation
    // names the public operation for a connection failure (null: the
    // session alone). session must outlive the call.
    Flush(Session& session, Road road, Policy policy, int seconds = -1, const char* operation = nullptr);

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
    // After a FlushException: under KeepForTheNextReport, when only
    // multi-dimensional flushes failed (the host refused entries of other
    // writes, or a flush could not be sent) and the session's own handler
    // holds no error, their messages join the refusals kept and the answer
    // is true: the flush may go on. Otherwise false and nothing changes.
    bool keepFailed();
    // The InternalException leaving a pass: a connection failure is told as
    // the session's, and the refusals kept join it.
    void claim(InternalException& e);

    Session& m_session;
    Road m_road;
    Policy m_policy;
    Common::Time m_deadline;
    const char* m_operation;
};

} // namespace duzo4rar

#endif
