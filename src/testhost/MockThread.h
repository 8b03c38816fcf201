#ifndef DUZO4RAR_MOCKTHREAD_H
#define DUZO4RAR_MOCKTHREAD_H

#include "testhost/RunThreadState.h"

#include "duveRec.h"

#include "Common/Lock.h"
#include "Common/PlatformThread.h"

namespace duzo4rar {

// The base of every call-back thread of the test host: created with a copy of
// the status to report, a gate and the number of the request it answers, it
// waits until the gate is open and then makes exactly one call-back into the
// client, holding no lock while it does.
//
// The owner starts it right after construction, joins it and then deletes
// it; the destructor does not join. The done flag is written by the thread
// and read by the owner, both under the thread's own lock.
class MockThread : public Common::PlatformThread::IDelegate {
public:
    MockThread(RunThreadState& gate, const DUVE::Status& status, int requestNr);
    ~MockThread() override;
    MockThread(const MockThread&) = delete;
    MockThread& operator=(const MockThread&) = delete;

    void ThreadMain() override = 0;

    // Starts the thread (default stack size). A thread that cannot be
    // started is logged and makes no call-back.
    bool start();
    // Joins a started thread (once); does nothing for one never started.
    void join();
    // Whether the thread reported its end.
    bool isDone();

protected:
    // Waits under the gate's lock for as long as the gate is closed.
    void waitForGate();
    void markDone();

    DUVE::Status m_status;
    RunThreadState* m_gate;
    unsigned long m_handle;
    int m_requestNr;
    Common::LockImpl m_lock;
    bool m_done;
    bool m_started;
    bool m_joined;
};

} // namespace duzo4rar

#endif
