#ifndef E8HOST_CALLBACKPOOL_H
#define E8HOST_CALLBACKPOOL_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace e8host {

// The host's own threads for answers that take long to make (iterator
// blocks), a family of four: CallBackPool, its clients (CallBackPool::Client,
// one per client connection), their lanes (CallBackPool::Lane, one per
// session) and the pauses of a client (CallBackPool::Pause). A served call
// only queues its work on its session's lane and returns, so the calls of a
// connection are not held up behind a block of a million tuples.
//
// The tasks of one lane run in the order posted, one at a time. Every lane
// shares one bounded set of threads (at most maxThreads, started when work
// comes, each ending once the pool has had nothing for it for a while), in
// fair turns: a task is one turn (a task with more to do posts its next
// step behind the lane's other tasks), the clients with work take turns in
// order, and within a client its lanes do. A client runs one task at a
// time. A task should not wait for its client: one whose answer the client
// has not taken yet (a block left in the connection's queue, for a client
// that reads slowly) pauses its client instead (Lane::pause) and ends, and
// the client gets no further turn, on any of its lanes, until the pause is
// resumed (the block was taken, or dropped with the connection). So a
// client that reads slowly costs a thread only while its block is made,
// and nobody else waits for its reading. A task that does wait (an answer
// to an object of this process) holds its thread, and one at most.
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
    class Pause;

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
    friend class CallBackPool::Pause;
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
    // The lane's client gets no turn (none of its lanes does, once the task
    // that runs now has ended) until the pause returned is resumed (or
    // goes). Any thread; the pause may be resumed on any thread, with no
    // lock held that a task of the pool takes.
    std::shared_ptr<Pause> pause();

private:
    friend class CallBackPool;
    friend struct CallBackPool::State;
    friend class CallBackPool::Pause;
    Lane() = default;
    struct Queue;
    std::shared_ptr<State> m_state;
    std::shared_ptr<Queue> m_queue;
};

// A client's pause (Lane::pause), resumed once.
class CallBackPool::Pause {
public:
    // Resumes, when that was not done.
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

    // The client takes its turns again (when no other pause holds it):
    // its lanes' tasks run in their turn. Later calls do nothing.
    void resume();

private:
    friend class CallBackPool::Lane;
    Pause() = default;
    std::shared_ptr<State> m_state;
    std::shared_ptr<Client::Turns> m_client;
    // guarded by the pool's lock
    bool m_resumed = false;
};

} // namespace e8host

#endif
