#ifndef E8HOST_CALLBACKPOOL_H
#define E8HOST_CALLBACKPOOL_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace e8host {

// The host's own threads for answers that take long to make or send
// (iterator blocks), a family of three: CallBackPool, its clients
// (CallBackPool::Client, one per client connection) and their lanes
// (CallBackPool::Lane, one per session). A served call only queues its work
// on its session's lane and returns, so the calls of a connection are not
// held up behind a block of a million tuples.
//
// The tasks of one lane run in the order posted, one at a time. Every lane
// shares one bounded set of threads (at most maxThreads, started when work
// comes, each ending once the pool has had nothing for it for a while), in
// fair turns: a task is one turn (a task with more to do posts its next
// step behind the lane's other tasks), the clients with work take turns in
// order, and within a client its lanes do. A client runs one task at a
// time, so a client whose task waits (a block sent to a client that reads
// nothing waits until the transport's time-out, which then ends that
// client's connection and its task) holds one thread at most, and the
// others go on: only as many such clients as there are threads can hold up
// the rest, and those for one time-out.
//
// A post wakes one idle thread of its own, or starts one while fewer than
// maxThreads run: a thread that cannot start (HostThread) is logged, and the
// work waits for the next thread of the pool that is free or starts. Such
// failures are logged at most once every logInterval; the count of those
// held back is written by the next post that needs no failed start once
// that interval is over, or else by stop.
//
// A lane closes when its session goes: its queued tasks are dropped, later
// posts too, and a task of it that runs now finishes. Made and ended by the
// host (Host::run), which stops the pool only after the transport's core
// has shut down, so no call can post any more. Any thread may post; a task
// must not stop the pool. One lock (the pool's) guards every client's and
// lane's queue and the threads; tasks run, and are destroyed, without it.
class CallBackPool {
public:
    class Client;
    class Lane;

    // The threads at most, by default.
    static const size_t kDefaultThreads = 16;
    // How often at most a thread that could not start is logged, by default.
    static constexpr std::chrono::milliseconds kDefaultLogInterval{10000};

    explicit CallBackPool(size_t maxThreads = kDefaultThreads,
                          std::chrono::milliseconds logInterval = kDefaultLogInterval);
    // Stops the pool if that was not done.
    ~CallBackPool();
    CallBackPool(const CallBackPool&) = delete;
    CallBackPool& operator=(const CallBackPool&) = delete;

    // A new client, whose lanes take one turn between them.
    std::shared_ptr<Client> newClient();
    // A new lane of client; without one, of a client of its own.
    std::shared_ptr<Lane> newLane(const std::shared_ptr<Client>& client = nullptr);
    // Drops the queued tasks, waits for the running ones and joins every
    // thread; later posts are dropped. Nothing is left to send to once the
    // core has shut down, and a task queued then would only make what no
    // client receives.
    void stop();
    // Threads running now, and of those the ones waiting for work; for
    // tests.
    size_t threadCount();
    size_t idleThreads();

private:
    struct State;
    const std::shared_ptr<State> m_state;
};

class CallBackPool::Client {
public:
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

private:
    friend class CallBackPool;
    friend struct CallBackPool::State;
    Client() = default;
    struct Turns;
    // guarded by the pool's lock
    std::shared_ptr<Turns> m_turns;
};

class CallBackPool::Lane {
public:
    ~Lane();
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Queues task behind the lane's earlier ones. After close or stop, the
    // task is dropped (and destroyed on the calling thread).
    void post(std::function<void()> task);
    // Drops the queued tasks (destroyed on the calling thread, outside the
    // pool's lock) and every later one.
    void close();

private:
    friend class CallBackPool;
    friend struct CallBackPool::State;
    Lane() = default;
    struct Queue;
    std::shared_ptr<State> m_state;
    std::shared_ptr<Queue> m_queue;
};

} // namespace e8host

#endif
