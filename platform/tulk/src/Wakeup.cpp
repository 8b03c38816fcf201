#include "Wakeup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <time.h>

namespace TULK {
namespace impl {

Wakeup::Wakeup()
{
    if (sem_init(&m_semaphore, 0, 0) != 0) {
        std::fprintf(stderr, "TULK: semaphore init failed\n");
        std::abort();
    }
}

Wakeup::~Wakeup()
{
    sem_destroy(&m_semaphore);
}

void Wakeup::signal()
{
    sem_post(&m_semaphore);
}

void Wakeup::wait()
{
    while (sem_wait(&m_semaphore) != 0 && errno == EINTR) {
    }
}

bool Wakeup::waitUntil(Common::Time deadline)
{
    // Common::Time counts the monotonic clock in microseconds.
    int64_t us = deadline.ToInternalValue();
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1000000);
    ts.tv_nsec = static_cast<long>((us % 1000000) * 1000);
    for (;;) {
        if (sem_clockwait(&m_semaphore, CLOCK_MONOTONIC, &ts) == 0)
            return false;
        if (errno != EINTR)
            return true; // ETIMEDOUT (or EINVAL for a deadline before the epoch)
    }
}

} // namespace impl
} // namespace TULK
