#ifndef DUZO4RAR_PROCEDURESHARED_H
#define DUZO4RAR_PROCEDURESHARED_H

#include "session/ErrorHandler.h"

#include "Common/Time.h"
#include "duveRec.h"

#include <cstdint>
#include <functional>

namespace duzo4rar {

class Session;

// The receiver of a procedure's runs and the procedure's error handler (its
// messages begin with the procedure's name). The procedure waits in it on the
// application's thread; the host's answers arrive through the procedure's
// call-back object on TULK's threads; abort comes from any thread. All three
// share it by reference count, so an answer that arrives while the procedure
// goes away still finds it.
//
// Runs are numbered: prepareNewRun starts the next number, and answers that
// carry another number change nothing.
//
// Locking: the handler's lock guards the run state below. The waits hold it
// except while they wait on the condition and while they check the host's
// liveness or drop the session (remote work: no lock is held across it, so an
// answer that arrives meanwhile is stored and seen right after). Every other
// operation takes it for a moment; none calls out while holding it.
//
// The session must outlive every wait; only the procedure, on the
// application's thread, waits.
class ProcedureShared : public ErrorHandler {
public:
    // How a wait for a run ended.
    enum FinishStatus {
        Finished = 0,
        TimedOut = 1,
        Aborted = 2,
        // Two liveness checks in a row failed; the session dropped the host.
        NoResponse = 3,
        // The session's connection to the host was lost (see
        // ConnectionWatch): no answer can come.
        ConnectionLost = 4
    };

    // session: not owned. userCallBack: the session's call-back slot.
    ProcedureShared(Session* session, const char* name, varnu::ICallBack* const& userCallBack);
    ~ProcedureShared() override;

    // Starts the next run: running, no answer, no abort, result -1, and a
    // failure that a late answer to an earlier run stored is forgotten.
    // Returns the new run number. Takes the lock.
    int prepareNewRun();
    // The host finished run runNr (TULK thread): for the current run the
    // status is stored (a failure fails the run; a failure flag without a
    // message is stored as code 9), the result kept and the waiter woken.
    // Takes the lock.
    void finished(const int32_t& runNr, const int32_t& result, const DUVE::Status& status);
    // The host's finish report of run runNr could not be read (TULK thread;
    // text says why): the current run ends failed with code 9 and text, its
    // result -1, and the waiter wakes. Takes the lock.
    void unreadableFinish(const int32_t& runNr, const std::string& text);
    // The host cancelled run runNr (TULK thread): noted for the current run.
    // Takes the lock.
    void cancelled(const int32_t& runNr);
    // Any thread: asks the waiting run to stop. Returns whether a run was in
    // progress (from prepareNewRun to the end of its waitForFinish). A request
    // made without a run is cleared by the next prepareNewRun. Takes the lock.
    bool abort();

    // Waits until the host finished the current run, abort was requested, the
    // host failed two liveness checks in a row (checked once every heartbeat
    // interval of the session's core, also with a deadline; the session then
    // drops the host), the session's connection was lost (at once, also when
    // it was lost before the wait began) or the deadline passed (a null one:
    // none). A liveness check never runs past the deadline: one cut short by
    // it counts as no failure. result receives the host's result when
    // Finished. The run counts as not running from then on. Takes the
    // session's connection watch's lock, then this one.
    FinishStatus waitForFinish(const Common::Time& deadline, int& result);
    // The same with a deadline timeoutMs from now (negative: none).
    FinishStatus waitForFinish(int timeoutMs, int& result);
    // Waits in the same way, at most timeoutMs (negative: no limit), for the
    // host to confirm the cancel of the current run or to finish it. Returns
    // whether the host did either. Takes the same locks.
    bool waitForCancel(int timeoutMs);

private:
    enum WaitEnd { ConditionMet, DeadlinePassed, HostGone, HostLost };
    // The loop both waits share; the lock is held on entry and on return,
    // and the wait is registered with the session's connection watch.
    WaitEnd waitUntil_nolock(const std::function<bool()>& done, const Common::Time& deadline,
                             const Common::TimeDelta& interval);
    static Common::Time deadlineIn(int timeoutMs);
    // The heartbeat interval of the session's core.
    Common::TimeDelta heartbeatInterval() const;

    Session* const m_session;
    // Guarded by the lock.
    bool m_finished;
    bool m_cancelled;
    bool m_abortRequested;
    bool m_running;
    int32_t m_result;
    int32_t m_runNr;
};

} // namespace duzo4rar

#endif
