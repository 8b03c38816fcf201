#ifndef E8HOST_CALLBACKPOOL_H
#define E8HOST_CALLBACKPOOL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace e8host {

// The host's own threads for answers that take long to make or send
// (iterator blocks), a family of two: CallBackPool and its lanes
// (CallBackPool::Lane), one lane per client session. A served call only
// queues its work on its session's lane and returns, so the calls of a
// connection are not held up behind a block of a million tuples.
//
// The work of one lane runs in the order posted, one task at a time, on a
// thread of the lane's own, which the lane starts when work comes and which
// ends once the lane has had nothing to do for a while. Lanes never share a
// thread: a task that waits (a block sent to a client that reads nothing
// waits until the transport's time-out) holds up only its own lane, never
// the blocks of another session. Threads are bounded by the sessions with
// work at once.
//
// Made and ended by the host (Host::run), which stops the pool only after
// the transport's core has shut down, so no call can post any more. Any
// thread may post; a task must not stop the pool. One lock (the pool's)
// guards every lane's queue and thread; tasks run without it.
class CallBackPool {
public:
    class Lane;

    CallBackPool();
    // Stops the pool if that was not done.
    ~CallBackPool();
    CallBackPool(const CallBackPool&) = delete;
    CallBackPool& operator=(const CallBackPool&) = delete;

    // A new lane, for one session.
    std::shared_ptr<Lane> newLane();
    // Runs the tasks already queued, then joins every lane's thread; later
    // posts are dropped.
    void stop();
    // Lane threads running now; for tests.
    size_t threadCount();

private:
    struct State;
    const std::shared_ptr<State> m_state;
};

class CallBackPool::Lane {
public:
    ~Lane();
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Queues task behind the lane's earlier ones. After stop, the task is
    // dropped.
    void post(std::function<void()> task);

private:
    friend class CallBackPool;
    explicit Lane(const std::shared_ptr<State>& state);
    // The lane's thread: runs its tasks, lingers, ends.
    static void run(std::shared_ptr<Lane> lane);

    const std::shared_ptr<State> m_state;
    // guarded by the pool's lock
    std::deque<std::function<void()> > m_tasks;
    bool m_running;
    std::weak_ptr<Lane> m_self;
};

} // namespace e8host

#endif
