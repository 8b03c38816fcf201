#ifndef E8HOST_CALLBACKPOOL_H
#define E8HOST_CALLBACKPOOL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace e8host {

// The host's own threads for answers that take long to make or send
// (iterator blocks): a served call only queues its work here and returns,
// so the calls of a connection are not held up behind a block of a million
// tuples. Work runs in no fixed order across posts; a caller that needs an
// order queues its work itself (see HostIterator).
//
// Made and ended by the host (Host::run), which stops it only after the
// transport's core has shut down, so no call can post any more. Any thread
// may post; a task must not stop the pool.
class CallBackPool {
public:
    explicit CallBackPool(int threads);
    // Stops the pool if that was not done.
    ~CallBackPool();

    // Queues task. After stop, the task is dropped.
    void post(std::function<void()> task);
    // Runs the tasks already queued, then joins the threads.
    void stop();

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    // guarded by m_lock
    std::deque<std::function<void()> > m_tasks;
    bool m_stopping;
    std::vector<std::thread> m_threads;
};

} // namespace e8host

#endif
