#ifndef TULK_IMPL_WAKEUP_H
#define TULK_IMPL_WAKEUP_H

#include "Common/Time.h"

#include <semaphore.h>

namespace TULK {
namespace impl {

// Wakes one waiting thread; a signal given before the wait is kept (a
// counting semaphore). Used where one thread hands work or an answer to
// another on the hot path of a call: signal() takes no lock, so the woken
// thread does not at once block on one, and the waiter re-takes none. The
// state the signal announces is still guarded by the owner's lock.
class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void signal();
    void wait();
    // Waits until signalled or until the absolute deadline on the monotonic
    // clock; true when the deadline passed first.
    bool waitUntil(Common::Time deadline);

private:
    sem_t m_semaphore;
};

} // namespace impl
} // namespace TULK

#endif
