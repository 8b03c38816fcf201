/*
 * Plays a remote procedure whose runs are answered later, from a separate thread. The mock keeps
 * the client's call-back and arguments, and run builds a thread with copies of the status, result
 * and delay of that moment. That thread and the mock meet at one gate, whose lock guards the stop
 * flags and the run count and whose condition wakes every waiter. At most one run thread exists at
 * a time, and it is joined before it is deleted.
 */
#include "testhost/MockProcedure.h"

#include "testhost/MockBaseData.h"
#include "testhost/MockSession.h"

#include "TULK/Exceptions.h"

namespace duzo4rar {

MockProcedureThread::MockProcedureThread(RunThreadState* gate, DUVE::IProcedureCallBack* callBack,
                                         const DUVE::Status& status, int runResult, int delayMs, int requestNr)
    : MockThread(*gate, status, requestNr), m_callBack(callBack), m_result(runResult), m_terminated(false),
      m_cancelled(false), m_delay(delayMs)
{
}

MockProcedureThread::~MockProcedureThread() {}

void MockProcedureThread::cancel()
{
    Common::ScopedLock guard(m_gate->lock);
    m_cancelled = true;
    m_gate->condition.Broadcast();
}

void MockProcedureThread::terminate()
{
    {
        // The lock has to be released before the join: the thread needs it to return from its wait
        // and see the flag, so joining while holding it would deadlock.
        Common::ScopedLock guard(m_gate->lock);
        m_terminated = true;
        m_gate->condition.Broadcast();
    }
    join();
}

void MockProcedureThread::ThreadMain()
{
    Common::PlatformThread::SetName("duzo4rar.MockProcedureThread");
    // The sleep cannot be interrupted; a flag set meanwhile is seen once the thread takes the
    // lock.
    Common::PlatformThread::Sleep(m_delay);
    bool cancelled = false;
    bool terminated = false;
    {
        Common::ScopedLock guard(m_gate->lock);
        // Other wakers of the gate (data threads' openers, other runs) may
        // wake this thread: wait again while nothing concerns it.
        while (!m_terminated && !m_cancelled && !m_gate->open)
            m_gate->condition.Wait();
        // Copied under the lock so that the call-back below can run without it.
        cancelled = m_cancelled;
        terminated = m_terminated;
    }
    if (!m_callBack)
        return;
    // Cancellation is tested first, so it wins even when the gate is open: a run with a delay of
    // 50 that is cancelled after 10 reports cancelled.
    if (cancelled)
        m_callBack->onProcedureCancelled(m_requestNr);
    else if (!terminated)
        m_callBack->onProcedureFinished(m_requestNr, m_result, m_status);
}

MockProcedure::MockProcedure(MockSession* session, int delayMs, bool cancellable)
    : result(0), answerEarlierRunFirst(false), failClose(false), finishOnCancel(false), m_callBack(), m_wasStopped(false), m_arguments(), m_thread(nullptr),
      m_session(session), m_gate(nullptr), m_runs(0), m_delay(delayMs), m_cancellable(cancellable), m_openGate()
{
}

MockProcedure::~MockProcedure()
{
    // The thread holds a plain pointer to the gate, which may be m_openGate, so it must be joined
    // before the members go.
    destroyThread();
}

void MockProcedure::addArg(MockBaseData* argument)
{
    m_arguments.push_back(argument);
}

int MockProcedure::initProcedure(DUVE::IProcedureCallBack* callBack, DUVE::Status& out)
{
    m_callBack = callBack;
    copyStatus(out);
    return static_cast<int>(m_arguments.size());
}

DUVE::IData* MockProcedure::getArgument(const int& index, int& type, std::string& argumentName, DUVE::Status& out)
{
    copyStatus(out);
    // The negative test comes first because the cast would turn -1 into a huge index. With two
    // arguments, 0 and 1 are accepted.
    if (index < 0 || static_cast<size_t>(index) >= m_arguments.size())
        return nullptr;
    MockBaseData* argument = m_arguments[index].get();
    type = argument->remoteType;
    argumentName = argument->name;
    if (m_session)
        m_session->activateForPeer(argument);
    return argument;
}

void MockProcedure::run(const int& requestNr, const std::vector<std::string>&)
{
    if (answerEarlierRunFirst && m_thread) {
        // Released, not terminated: its answer is made before this run's
        // thread exists.
        activeGate()->activate();
        m_thread->join();
        delete m_thread;
        m_thread = nullptr;
    }
    destroyThread();
    m_wasStopped = false;
    // Must precede the thread's construction, which copies the status.
    if (closed)
        addClosedError(status);
    RunThreadState* gate = activeGate();
    m_thread = new MockProcedureThread(gate, m_callBack.get(), status, result, m_delay, requestNr);
    m_thread->start();
    // Counted only after the thread was made, so waitForRuns cannot return before m_thread is set
    // for that run.
    Common::ScopedLock guard(gate->lock);
    ++m_runs;
    gate->condition.Broadcast();
}

void MockProcedure::cancelRun()
{
    if (!m_cancellable)
        return;
    m_wasStopped = true;
    if (finishOnCancel)
        activeGate()->activate();
    else if (m_thread)
        m_thread->cancel();
}

void MockProcedure::close()
{
    destroyThread();
    // Set before the throw, so the mock is closed even when the call fails.
    closed = true;
    if (failClose)
        throw TULK::ConnectionLostException("connection closed");
}

bool MockProcedure::procedureWasStopped() const
{
    return m_wasStopped;
}

void MockProcedure::destroyThread()
{
    if (!m_thread)
        return;
    m_thread->terminate();
    delete m_thread;
    // Cleared so that a repeated call, as from close and then the destructor, does nothing.
    m_thread = nullptr;
}

void MockProcedure::waitForThreadsToStop()
{
    destroyThread();
}

void MockProcedure::setGate(RunThreadState* gate)
{
    // Set this before the first run: a running thread keeps the gate it was built with, and m_runs
    // is guarded by the lock of the active gate.
    m_gate = gate;
}

MockProcedureThread* MockProcedure::currentThread() const
{
    return m_thread;
}

bool MockProcedure::waitForRuns(int count, int timeoutMs)
{
    RunThreadState* gate = activeGate();
    // A fixed deadline, so that unrelated wake-ups do not prolong the wait.
    const Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
    Common::ScopedLock guard(gate->lock);
    // Every waiter of the gate is woken by its broadcasts: wait again until
    // the count or the deadline.
    while (m_runs < count) {
        if (gate->condition.WaitForTimeout(deadline))
            return m_runs >= count;
    }
    return true;
}

RunThreadState* MockProcedure::activeGate()
{
    return m_gate ? m_gate : &m_openGate;
}

} // namespace duzo4rar
