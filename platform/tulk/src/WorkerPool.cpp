#include "WorkerPool.h"

#include "ThreadSupport.h"
#include "Wakeup.h"

#include "Common/ConditionVariable.h"
#include "Common/Lock.h"
#include "Common/Time.h"

#include <deque>
#include <thread>
#include <vector>

namespace TULK {
namespace impl {

struct WorkerPool::Worker {
    std::thread thread;
    Wakeup wakeup;
    // Lent out (see Lease): it sleeps, off the idle list, and takes no task.
    bool lent = false;
};

struct WorkerPool::State : std::enable_shared_from_this<WorkerPool::State> {

    State(int target, const void* owner, bool growOnStall, int stallMs, int idleMs)
        : monitorWake(&lock), target(target), owner(owner), growOnStall(growOnStall), stallMs(stallMs),
          idleMs(idleMs)
    {
    }

    Common::LockImpl lock;
    Common::ConditionVariable monitorWake;
    std::deque<std::unique_ptr<Task>> queue;
    std::vector<std::unique_ptr<Worker>> workers;
    // Workers that retired, to be joined (their threads are ending).
    std::vector<std::unique_ptr<Worker>> retired;
    // Workers waiting for a task; post() takes one and signals it.
    std::vector<Worker*> idle;
    std::thread monitor;
    const int target;
    const void* const owner;
    const bool growOnStall;
    const int stallMs;
    const int idleMs;
    int blocked = 0;
    uint64_t progress = 0;
    bool stopping = false;

    // Under lock.
    bool needsWorker() const { return queue.size() > idle.size(); }
    int running() const { return static_cast<int>(workers.size()) - blocked; }
    void spawn();
    // Under lock: takes the worker off the idle list; false when it was not
    // on it (post() took it).
    bool leaveIdle(Worker* w);
};

namespace {

// The pool of the calling worker thread; the worker keeps it alive.
thread_local WorkerPool::State* t_pool = nullptr;

void workerMain(const std::shared_ptr<WorkerPool::State>& s, WorkerPool::Worker* self)
{
    t_pool = s.get();
    s->lock.Lock();
    for (;;) {
        if (s->stopping)
            break;
        if (s->queue.empty() || self->lent) {
            // A lent worker sleeps on, off the idle list, until given back.
            if (!self->lent)
                s->idle.push_back(self);
            s->lock.Unlock();
            bool timedOut = self->wakeup.waitUntil(Common::Time::Now() + Common::TimeDelta::FromMilliseconds(s->idleMs));
            s->lock.Lock();
            if (self->lent)
                continue;
            // Normally post() took us off the idle list; after a stop, a
            // task taken by another worker or a time-out we may still be on
            // it.
            bool wasIdle = s->leaveIdle(self);
            if (timedOut && wasIdle && !s->stopping && s->queue.empty() &&
                static_cast<int>(s->workers.size()) > s->target) {
                // Above the target with nothing to do: retire. The worker
                // object moves to the retired list, joined by whoever comes
                // next; this thread touches it no more.
                for (size_t i = 0; i < s->workers.size(); ++i) {
                    if (s->workers[i].get() == self) {
                        s->retired.push_back(std::move(s->workers[i]));
                        s->workers[i] = std::move(s->workers.back());
                        s->workers.pop_back();
                        break;
                    }
                }
                break;
            }
            continue;
        }
        std::unique_ptr<WorkerPool::Task> task = std::move(s->queue.front());
        s->queue.pop_front();
        ++s->progress;
        s->lock.Unlock();
        task->run();
        // Dropping the task may release the last reference to the pool's
        // owner; only the shared state is used after this.
        task.reset();
        s->lock.Lock();
    }
    s->lock.Unlock();
    t_pool = nullptr;
}

void monitorMain(const std::shared_ptr<WorkerPool::State>& s)
{
    Common::ScopedLock lock(s->lock);
    while (!s->stopping) {
        if (!s->needsWorker()) {
            s->monitorWake.Wait();
            continue;
        }
        // A whole window without progress: a wake-up by a new post does not
        // cut it short.
        uint64_t seen = s->progress;
        Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(s->stallMs);
        while (!s->stopping && s->needsWorker() && s->progress == seen && Common::Time::Now() < deadline)
            s->monitorWake.WaitForTimeout(deadline);
        if (!s->stopping && s->needsWorker() && s->progress == seen)
            s->spawn();
    }
}

} // namespace

WorkerPool::Task::~Task() = default;

bool WorkerPool::State::leaveIdle(Worker* w)
{
    for (size_t i = 0; i < idle.size(); ++i) {
        if (idle[i] == w) {
            idle[i] = idle.back();
            idle.pop_back();
            return true;
        }
    }
    return false;
}

// Under lock.
void WorkerPool::State::spawn()
{
    if (stopping || workers.size() >= static_cast<size_t>(kMaxThreads))
        return;
    std::shared_ptr<State> self = shared_from_this();
    try {
        std::unique_ptr<Worker> worker(new Worker);
        Worker* w = worker.get();
        worker->thread = ThreadSupport::start(owner, "tulk-worker", [self, w]() { workerMain(self, w); });
        workers.push_back(std::move(worker));
        if (growOnStall && !monitor.joinable())
            monitor = ThreadSupport::start(owner, "tulk-pool", [self]() { monitorMain(self); });
    } catch (...) {
        // Out of threads: queued calls wait for a running worker.
    }
}

WorkerPool::WorkerPool(int targetThreads, const void* owner, bool growOnStall, int stallMs, int idleMs)
    : m_state(std::make_shared<State>(targetThreads < 1 ? 1 : targetThreads, owner, growOnStall, stallMs, idleMs))
{
}

int WorkerPool::threadCount() const
{
    Common::ScopedLock lock(m_state->lock);
    return static_cast<int>(m_state->workers.size());
}

WorkerPool::~WorkerPool()
{
    stop();
}

std::unique_ptr<WorkerPool::Task> WorkerPool::post(std::unique_ptr<Task> task)
{
    std::unique_ptr<Task> dropped;
    Worker* wake = nullptr;
    std::vector<std::unique_ptr<Worker>> retired;
    {
        Common::ScopedLock lock(m_state->lock);
        retired.swap(m_state->retired);
        if (m_state->stopping) {
            dropped = std::move(task);
        } else {
            m_state->queue.push_back(std::move(task));
            if (!m_state->idle.empty()) {
                wake = m_state->idle.back();
                m_state->idle.pop_back();
            } else if (m_state->running() < m_state->target) {
                m_state->spawn();
            } else {
                m_state->monitorWake.Signal();
            }
        }
    }
    // Woken after the lock is released, so the worker does not run only to
    // block on it. Workers live as long as the shared state.
    if (wake)
        wake->wakeup.signal();
    for (auto& w : retired)
        ThreadSupport::joinOrDetach(w->thread);
    return dropped;
}

WorkerPool::Lease WorkerPool::lend()
{
    Lease lease;
    Common::ScopedLock lock(m_state->lock);
    if (m_state->stopping || !m_state->queue.empty() || m_state->idle.empty())
        return lease;
    // The worker that waited longest: the one post() would take next (the
    // last to go idle) stays warm.
    Worker* w = m_state->idle.front();
    m_state->idle.erase(m_state->idle.begin());
    w->lent = true;
    lease.m_state = m_state;
    lease.m_worker = w;
    return lease;
}

WorkerPool::Lease::Lease(Lease&& other) noexcept : m_state(std::move(other.m_state)), m_worker(other.m_worker)
{
    other.m_worker = nullptr;
}

WorkerPool::Lease& WorkerPool::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        giveBack();
        m_state = std::move(other.m_state);
        m_worker = other.m_worker;
        other.m_worker = nullptr;
    }
    return *this;
}

WorkerPool::Lease::~Lease()
{
    giveBack();
}

void WorkerPool::Lease::run(std::unique_ptr<Task> task)
{
    State* const outer = t_pool;
    {
        Common::ScopedLock lock(m_state->lock);
        ++m_state->progress;
    }
    t_pool = m_state.get();
    task->run();
    task.reset();
    t_pool = outer;
}

void WorkerPool::Lease::giveBack()
{
    if (!m_worker)
        return;
    Worker* w = m_worker;
    m_worker = nullptr;
    bool wake = false;
    {
        Common::ScopedLock lock(m_state->lock);
        w->lent = false;
        // After a stop the worker has ended or is ending: it is left alone.
        if (!m_state->stopping) {
            if (m_state->queue.empty())
                m_state->idle.push_back(w);
            else
                wake = true; // it takes what was queued while it was lent
        }
    }
    // Workers live as long as the shared state, which this lease holds.
    if (wake)
        w->wakeup.signal();
    m_state.reset();
}

void WorkerPool::stop()
{
    std::vector<std::unique_ptr<Worker>> workers;
    std::thread monitor;
    std::deque<std::unique_ptr<Task>> dropped;
    {
        Common::ScopedLock lock(m_state->lock);
        m_state->stopping = true;
        m_state->monitorWake.Broadcast();
        // The worker objects stay with the state (a worker that is the
        // calling thread still uses its own); only the threads are joined.
        for (auto& w : m_state->workers) {
            w->wakeup.signal();
            workers.emplace_back(new Worker);
            workers.back()->thread.swap(w->thread);
        }
        for (auto& w : m_state->retired) {
            workers.emplace_back(new Worker);
            workers.back()->thread.swap(w->thread);
        }
        monitor.swap(m_state->monitor);
        dropped.swap(m_state->queue);
    }
    for (auto& w : workers)
        ThreadSupport::joinOrDetach(w->thread);
    ThreadSupport::joinOrDetach(monitor);
    // dropped goes here, outside the lock.
}

void WorkerPool::enterBlocking()
{
    State* s = t_pool;
    if (!s)
        return;
    Common::ScopedLock lock(s->lock);
    ++s->blocked;
    if (s->needsWorker() && s->running() < s->target)
        s->spawn();
}

void WorkerPool::leaveBlocking()
{
    State* s = t_pool;
    if (!s)
        return;
    Common::ScopedLock lock(s->lock);
    --s->blocked;
}

} // namespace impl
} // namespace TULK
