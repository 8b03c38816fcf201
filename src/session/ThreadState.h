#ifndef DUZO4RAR_THREADSTATE_H
#define DUZO4RAR_THREADSTATE_H

#include "Common/ConditionVariable.h"
#include "Common/Lock.h"

namespace duzo4rar {

// One lock and one condition variable over it: the synchronisation shared by
// an object that waits for a call-back and the call-back that answers it.
// Every ErrorHandler (and so every data receiver and the session's own
// handler) carries them through this virtual base, so a receiver has exactly
// one lock. The lock is not recursive: no one takes it while already holding
// it.
class ThreadState {
public:
    ThreadState() : m_lock(), m_condition(&m_lock) {}
    virtual ~ThreadState() {}
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;

    Common::LockImpl& getLock() const { return m_lock; }
    // Used only with getLock() held.
    Common::ConditionVariable& getCondition() const { return m_condition; }

protected:
    // Built in this order and destroyed in reverse: the condition refers to the lock.
    mutable Common::LockImpl m_lock;
    mutable Common::ConditionVariable m_condition;
};

} // namespace duzo4rar

#endif
