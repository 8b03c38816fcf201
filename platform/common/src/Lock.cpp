#include "Common/Lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace Common {

namespace {
void check(int rc, const char* what)
{
    // A failing mutex operation means memory corruption or a broken locking
    // rule; carrying on would only hide it.
    if (rc != 0) {
        std::fprintf(stderr, "Common::LockImpl: %s failed (%d)\n", what, rc);
        std::abort();
    }
}
} // namespace

LockImpl::LockImpl()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
#ifndef NDEBUG
    // Debug builds catch a thread taking a lock it already holds.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
#else
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL);
#endif
    check(pthread_mutex_init(&m_mutex, &attr), "init");
    pthread_mutexattr_destroy(&attr);
}

LockImpl::~LockImpl()
{
    pthread_mutex_destroy(&m_mutex);
}

void LockImpl::Lock()
{
    check(pthread_mutex_lock(&m_mutex), "lock");
}

void LockImpl::Unlock()
{
    check(pthread_mutex_unlock(&m_mutex), "unlock");
}

bool LockImpl::Try()
{
    int rc = pthread_mutex_trylock(&m_mutex);
    if (rc == EBUSY)
        return false;
    check(rc, "trylock");
    return true;
}

} // namespace Common
