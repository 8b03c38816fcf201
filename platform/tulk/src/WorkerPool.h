#ifndef TULK_IMPL_WORKERPOOL_H
#define TULK_IMPL_WORKERPOOL_H

#include <cstdint>
#include <memory>

namespace TULK {
namespace impl {

// The threads that run served calls. It starts workers on demand up to its
// target count, and beyond it when every worker is blocked: at once when a
// worker waits for a reply (enterBlocking) while calls are queued, and after
// a whole stall window in which queued calls made no progress for another
// reason (a served call waiting on a lock of the application). A worker
// above the target that finds nothing to do for the idle time retires; stop()
// joins every thread the pool started.
//
// A thread outside the pool may run a task itself in place of an idle worker
// (see Lease): the worker stays asleep and counts as busy meanwhile, so the
// pool's bounds and its order of calls hold as if the worker ran the task.
//
// The pool's state is shared with its threads, so a worker may run a task
// that destroys the pool's owner (and with it the pool) and still finish.
class WorkerPool {
public:
    class Task {
    public:
        virtual ~Task();
        // Must not throw.
        virtual void run() = 0;
    };

    // Shared between the pool and its threads, and one worker thread's
    // own (defined in the source file).
    struct State;
    struct Worker;

    // An idle worker lent to the thread that holds the lease: while the
    // lease lives, that worker takes no task and counts as busy. Move-only;
    // it keeps the pool's shared state, so it may outlive the pool.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        // Gives the worker back: it runs what was queued meanwhile.
        ~Lease();
        explicit operator bool() const { return m_worker != nullptr; }
        // Runs the task on the calling thread as the pool's: a wait for a
        // reply in it lets the pool start another worker (enterBlocking).
        // The task is destroyed before this returns.
        void run(std::unique_ptr<Task> task);

    private:
        friend class WorkerPool;
        void giveBack();
        std::shared_ptr<State> m_state;
        Worker* m_worker = nullptr;
    };

    // owner tags the threads (see ThreadSupport). With growOnStall false the
    // pool grows beyond targetThreads only while workers wait for replies:
    // calls then start in arrival order, at most targetThreads at a time.
    // stallMs: the window without progress after which the pool grows;
    // idleMs: how long a worker above the target waits for work before it
    // retires.
    WorkerPool(int targetThreads, const void* owner, bool growOnStall = true, int stallMs = kStallMs,
               int idleMs = kIdleMs);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues the task. After stop() it is handed back instead, so the caller
    // can drop it outside its own locks.
    std::unique_ptr<Task> post(std::unique_ptr<Task> task);
    // Lends an idle worker when a task posted now would start at once on
    // it (nothing is queued); an empty lease otherwise, or after stop().
    // Never blocks.
    Lease lend();
    // Stops every worker after its current task, joins them (a worker that
    // calls stop detaches itself instead), and drops queued tasks.
    void stop();

    // Called around a wait for a reply on any thread; acts only when the
    // calling thread is a worker of some pool.
    static void enterBlocking();
    static void leaveBlocking();

    // Workers running now (busy, idle or blocked).
    int threadCount() const;

    // No more threads than this, whatever blocks.
    static const int kMaxThreads = 512;
    static const int kStallMs = 100;
    static const int kIdleMs = 2000;

private:
    std::shared_ptr<State> m_state;
};

} // namespace impl
} // namespace TULK

#endif
