/*
 * Ties a pthread condition variable to the mutex of the Lock given at construction, which must
 * outlive it. Callers hold that lock around either wait; waiting releases it and takes it again
 * before returning.
 */
#include "Common/ConditionVariable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <time.h>

namespace Common {

ConditionVariable::ConditionVariable(Lock* lock) : m_lock(lock)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Deadlines are Time values on the monotonic clock; the default realtime clock would misread
    // them.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (pthread_cond_init(&m_cond, &attr) != 0) {
        std::fprintf(stderr, "Common::ConditionVariable: init failed\n");
        std::abort();
    }
    pthread_condattr_destroy(&attr);
}

ConditionVariable::~ConditionVariable()
{
    pthread_cond_destroy(&m_cond);
}

void ConditionVariable::Wait()
{
    pthread_cond_wait(&m_cond, &m_lock->m_mutex);
}

// False means woken, perhaps spuriously, so callers must recheck their condition. A deadline
// already past returns true without releasing the lock.
bool ConditionVariable::WaitForTimeout(const Time& deadline)
{
    if (deadline <= Time::Now())
        return true;
    int64_t us = deadline.ToInternalValue();
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1000000);
    ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
    int rc = pthread_cond_timedwait(&m_cond, &m_lock->m_mutex, &ts);
    // The monotonic clock and Time::Now() share one source, so after a
    // time-out the deadline has really passed.
    return rc == ETIMEDOUT;
}

void ConditionVariable::Signal()
{
    pthread_cond_signal(&m_cond);
}

void ConditionVariable::Broadcast()
{
    pthread_cond_broadcast(&m_cond);
}

} // namespace Common
