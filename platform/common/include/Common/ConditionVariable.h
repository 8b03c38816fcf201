#ifndef COMMON_CONDITIONVARIABLE_H
#define COMMON_CONDITIONVARIABLE_H

#include "Common/Lock.h"
#include "Common/Time.h"

#include <pthread.h>

namespace Common {

// A condition variable bound at construction to one lock. Every operation is
// called with that lock held. Deadlines are absolute points on the monotonic
// clock of Common::Time, so changing the wall clock cannot move them. Wake-ups
// without a change can happen: callers test their condition after every return.
// Destroy it before its lock.
class ConditionVariable {
public:
    explicit ConditionVariable(Lock* lock);
    ~ConditionVariable();
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void Wait();
    // Waits until woken or until the deadline; returns true when the deadline
    // has passed (also when it had already passed on entry), false when woken.
    bool WaitForTimeout(const Time& deadline);
    void Signal();
    void Broadcast();

private:
    Lock* m_lock;
    pthread_cond_t m_cond;
};

} // namespace Common

#endif
