#ifndef DUZO4RAR_MOCKPROCEDURE_H
#define DUZO4RAR_MOCKPROCEDURE_H

#include "testhost/MockErrorBase.h"
#include "testhost/MockThread.h"
#include "testhost/RunThreadState.h"

#include "duveSkel.h"

#include "Common/SmartPtr.h"

#include <string>
#include <vector>

namespace duzo4rar {

class MockBaseData;
class MockSession;

// The thread that answers one run of the procedure mock: it sleeps its
// delay, waits at the gate, and reports the run cancelled (cancel came
// first), finished (gate opened), or nothing (terminated).
//
// Locking rule: the cancelled and terminated flags are written and read
// under the gate's lock, so every waiter of the gate is woken when one is set;
// the call-back is made after the lock is released.
class MockProcedureThread : public MockThread {
public:
    MockProcedureThread(RunThreadState* gate, DUVE::IProcedureCallBack* callBack, const DUVE::Status& status,
                        int result, int delayMs, int requestNr);
    ~MockProcedureThread() override;

    // The run answers "cancelled" unless it has already made its call-back.
    // Does not wait for the thread.
    void cancel();
    // The run makes no call-back unless it has already made it; joins the
    // thread (after the rest of a pending sleep).
    void terminate();
    void ThreadMain() override;

private:
    Common::SmartPtr<DUVE::IProcedureCallBack> m_callBack;
    int m_result;
    bool m_terminated;
    bool m_cancelled;
    int m_delay;
};

// The test host's procedure (DUVE::IProcedure). Each run is answered by a
// thread of its own that sleeps `delay` milliseconds, waits at the fixture's
// gate and then reports the run finished with `result`, or cancelled when a
// cancellable mock was asked to cancel first. A new run (unless
// answerEarlierRunFirst), close and destruction end the previous run's
// thread (without a call-back when it has not made one yet).
//
// Every operation runs on the client's thread; only the call-backs run on
// the run thread.
class MockProcedure : public DUVE::ProcedureSkeleton, public MockErrorBase {
public:
    // Without a gate (setGate) runs are answered as through an open gate.
    MockProcedure(MockSession* session, int delayMs, bool cancellable);
    ~MockProcedure() override;

    // Appends the next argument (a counted reference).
    void addArg(MockBaseData* argument);

    // Keeps the call-back; answers the status and the number of arguments.
    int initProcedure(DUVE::IProcedureCallBack* callBack, DUVE::Status& out) override;
    // The argument's mock with its remote type and name; null (type and name
    // untouched) for an index outside the arguments.
    DUVE::IData* getArgument(const int& index, int& type, std::string& argumentName, DUVE::Status& out) override;
    // Ends the previous run's thread and starts one for this run (the
    // argument names are not used).
    void run(const int& requestNr, const std::vector<std::string>& arguments) override;
    // On a cancellable mock, the current run is cancelled (or, with
    // finishOnCancel, finished); otherwise nothing.
    void cancelRun() override;
    // Ends the current run's thread, then closes the mock; with failClose it
    // then throws TULK::ConnectionLostException, as the remote layer does
    // for a one-way call once the connection is gone.
    void close() override;

    bool procedureWasStopped() const;
    // Terminates, joins and deletes the current run's thread, if any.
    void destroyThread();
    void waitForThreadsToStop();
    // The gate run threads wait at (not owned).
    void setGate(RunThreadState* gate);
    // The current run's answer thread (null before the first run and after
    // it was ended). The thread that runs the client only.
    MockProcedureThread* currentThread() const;
    // Waits until at least `count` runs have reached the mock since it was
    // made, or until timeoutMs has passed; true when they have. Any thread:
    // the count is kept under the gate's lock.
    bool waitForRuns(int count, int timeoutMs);

    // The result a finished run reports; tests set it before a run.
    int result;
    // When set, a new run first opens the gate and joins the previous run's
    // thread, which makes its call-back then (the previous run's late
    // answer, reaching the client after the new run has its number); only
    // then does the new run start its own thread. Otherwise a new run ends
    // the previous thread as close does.
    bool answerEarlierRunFirst;
    // close() fails after it closed the mock (see close()).
    bool failClose;
    // A cancel opens the gate instead: the run answers with its result, as
    // a host whose run ended just as the cancel came (the cancel is still
    // counted, procedureWasStopped).
    bool finishOnCancel;

private:
    RunThreadState* activeGate();

    Common::SmartPtr<DUVE::IProcedureCallBack> m_callBack;
    bool m_wasStopped;
    std::vector<Common::SmartPtr<MockBaseData> > m_arguments;
    MockProcedureThread* m_thread;
    MockSession* m_session;
    RunThreadState* m_gate;
    // Runs that reached the mock; under the gate's lock (activeGate()).
    int m_runs;
    int m_delay;
    bool m_cancellable;
    // Stands in for the gate while none is set; always open.
    RunThreadState m_openGate;
};

} // namespace duzo4rar

#endif
