#ifndef COMMON_LOCK_H
#define COMMON_LOCK_H

#include <pthread.h>

namespace Common {

class ConditionVariable;

// A plain, non-recursive mutex. A thread must not take a lock it already holds.
class LockImpl {
public:
    LockImpl();
    ~LockImpl();
    LockImpl(const LockImpl&) = delete;
    LockImpl& operator=(const LockImpl&) = delete;

    void Lock();
    void Unlock();
    // True when the lock was free and is now held by the caller.
    bool Try();

private:
    friend class ConditionVariable;
    pthread_mutex_t m_mutex;
};

// The name condition variables are made over.
using Lock = LockImpl;

// Holds a lock for the lifetime of a scope.
class ScopedLock {
public:
    explicit ScopedLock(LockImpl& lock) : m_lock(lock) { m_lock.Lock(); }
    ~ScopedLock() { m_lock.Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    LockImpl& m_lock;
};

// Releases a held lock for the lifetime of a scope (for calls that must not
// run under it) and takes it again at the end.
class ScopedUnlock {
public:
    explicit ScopedUnlock(LockImpl& lock) : m_lock(lock) { m_lock.Unlock(); }
    ~ScopedUnlock() { m_lock.Lock(); }
    ScopedUnlock(const ScopedUnlock&) = delete;
    ScopedUnlock& operator=(const ScopedUnlock&) = delete;

private:
    LockImpl& m_lock;
};

} // namespace Common

#endif
