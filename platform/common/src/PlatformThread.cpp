/*
 * Starts, joins and names POSIX threads and puts them to sleep. Create() hands the delegate to the
 * new thread as a bare pointer, so it must stay alive until its ThreadMain() has returned.
 */
#include "Common/PlatformThread.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <time.h>

namespace Common {

static_assert(sizeof(pthread_t) <= sizeof(unsigned long), "a pthread_t must fit into a thread handle");

namespace {
void* threadEntry(void* arg)
{
    static_cast<PlatformThread::IDelegate*>(arg)->ThreadMain();
    return nullptr;
}
} // namespace

bool PlatformThread::Create(unsigned long stackSize, IDelegate* delegate, unsigned long* handle)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize > 0)
        pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    // The thread may run before the handle is stored, so ThreadMain() cannot count on finding it
    // there. On failure the handle is left alone.
    int rc = pthread_create(&thread, &attr, threadEntry, delegate);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return false;
    *handle = static_cast<unsigned long>(thread);
    return true;
}

void PlatformThread::Join(unsigned long handle)
{
    pthread_join(static_cast<pthread_t>(handle), nullptr);
}

void PlatformThread::SetName(const char* name)
{
    // Linux refuses names longer than 15 characters plus the terminator, so longer ones are cut.
    char shortName[16];
    std::strncpy(shortName, name ? name : "", sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

void PlatformThread::Sleep(int ms)
{
    if (ms <= 0)
        return;
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // nanosleep() writes the time left back into ts, so a signal neither shortens nor restarts the
    // sleep.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

unsigned long PlatformThread::CurrentId()
{
    return static_cast<unsigned long>(pthread_self());
}

} // namespace Common
