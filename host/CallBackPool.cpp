#include "CallBackPool.h"

#include "HostThread.h"

#include "Common/RepeatedWarning.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace e8host {

namespace {

// How long a thread waits for more work before it ends: a client that
// iterates asks for its next block well within it.
const std::chrono::milliseconds kLinger(2000);

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.CallBackPool"));

} // namespace

// The lanes of one client with tasks queued, in turn order. guarded by the
// pool's lock.
struct CallBackPool::Client::Turns {
    // Weak: a lane holds its client, and a lane that goes while it waits
    // for its turn has nothing left to run.
    std::deque<std::weak_ptr<Lane::Queue> > lanes;
    // A task of one of its lanes runs now.
    bool busy = false;
    // Pauses not resumed yet: no turn meanwhile.
    int paused = 0;
    // In the pool's ready list.
    bool queued = false;
};

// One lane's tasks. guarded by the pool's lock.
struct CallBackPool::Lane::Queue {
    std::shared_ptr<Client::Turns> client;
    std::deque<std::function<void()> > tasks;
    // A task of it runs now.
    bool running = false;
    // In its client's list of lanes.
    bool queued = false;
    bool closed = false;
};

struct CallBackPool::State {
    State(size_t max, std::chrono::milliseconds logInterval)
        : maxThreads(std::max<size_t>(1, max)),
          notStarted([](const std::string& line) { LOG4CXX_WARN(logger, line); },
                     Common::TimeDelta::FromMilliseconds(logInterval.count()),
                     {"thread not started", "threads not started"})
    {
    }

    const size_t maxThreads;
    std::mutex lock;
    std::condition_variable wake;
    // guarded by lock
    bool stopping = false;
    std::list<std::thread> threads;
    // Threads that have ended (left run), to be joined.
    std::vector<std::thread::id> ended;
    size_t running = 0; // threads started and not ended
    size_t idle = 0;    // of those, the ones waiting for work
    // Of the idle ones, how many were woken for work and have not woken
    // yet: each post wakes a thread of its own, not one already woken for
    // an earlier post.
    size_t woken = 0;
    // The clients with a lane whose turn it may be, none of them busy.
    std::deque<std::shared_ptr<Client::Turns> > ready;
    // Every lane made and not gone, so that stop drops all their tasks: a
    // task holds what posts to its lane, and with it the lane.
    std::vector<std::weak_ptr<Lane::Queue> > lanes;
    // Threads that could not start, logged seldom and outside lock; the
    // count held back is settled by posts that need no failed start, and
    // written by stop.
    Common::RepeatedWarning notStarted;

    // Under lock: the lane had a task added or finished one; it takes its
    // turn in its client, and the client in the pool, as far as they are
    // not queued or running already.
    void enqueue(const std::shared_ptr<Lane::Queue>& lane)
    {
        if (lane->closed || lane->running || lane->queued || lane->tasks.empty())
            return;
        lane->queued = true;
        lane->client->lanes.push_back(lane);
        enqueue(lane->client);
    }
    void enqueue(const std::shared_ptr<Client::Turns>& client)
    {
        if (client->busy || client->paused > 0 || client->queued || client->lanes.empty())
            return;
        client->queued = true;
        ready.push_back(client);
    }

    // Under lock: wakes an idle thread or starts one for work just queued;
    // threads that ended before are handed back to be joined. failure: why
    // no thread could start, for the caller to log outside the lock (the
    // work then waits for a thread that is free or starts later).
    std::vector<std::thread> startThread(const std::shared_ptr<State>& self, std::string& failure)
    {
        std::vector<std::thread> done;
        if (ready.empty())
            return done; // its client runs a task now: the thread that runs it takes the next turn
        if (idle > woken) {
            ++woken;
            wake.notify_one();
            return done;
        }
        if (running >= maxThreads)
            return done;
        threads.emplace_back();
        try {
            threads.back() = HostThread::start([self]() { State::run(self); });
        } catch (const std::system_error& e) {
            threads.pop_back();
            failure = e.what();
            return done;
        }
        ++running;
        for (const std::thread::id& id : ended) {
            for (auto it = threads.begin(); it != threads.end(); ++it) {
                if (it->get_id() == id) {
                    done.push_back(std::move(*it));
                    threads.erase(it);
                    break;
                }
            }
        }
        ended.clear();
        return done;
    }

    // Under lock: the next task, its lane marked running and its client
    // busy; false when no lane has one.
    bool next(std::function<void()>& task, std::shared_ptr<Lane::Queue>& lane)
    {
        lane = nullptr;
        while (!stopping && !ready.empty()) {
            std::shared_ptr<Client::Turns> client = std::move(ready.front());
            ready.pop_front();
            client->queued = false;
            while (!client->lanes.empty()) {
                lane = client->lanes.front().lock();
                client->lanes.pop_front();
                // A lane closed (or gone) while it waited for its turn has
                // no tasks.
                if (!lane)
                    continue;
                lane->queued = false;
                if (lane->tasks.empty())
                    continue;
                task = std::move(lane->tasks.front());
                lane->tasks.pop_front();
                lane->running = true;
                client->busy = true;
                return true;
            }
        }
        lane = nullptr;
        return false;
    }

    // A thread of the pool: runs one task at a time, lingers, ends.
    static void run(std::shared_ptr<State> state)
    {
        pthread_setname_np(pthread_self(), "e8host.answers");
        std::unique_lock<std::mutex> lock(state->lock);
        for (;;) {
            std::function<void()> task;
            std::shared_ptr<Lane::Queue> lane;
            if (!state->next(task, lane)) {
                if (state->stopping)
                    break;
                ++state->idle;
                const bool woken =
                    state->wake.wait_for(lock, kLinger, [&]() { return state->stopping || state->woken > 0; });
                --state->idle;
                if (state->woken > 0)
                    --state->woken;
                if (!woken)
                    break;
                continue;
            }
            lock.unlock();
            task();
            // The task's captures go here, outside the lock.
            task = nullptr;
            lock.lock();
            lane->running = false;
            lane->client->busy = false;
            // Its lane's next task takes its turn behind the other lanes of
            // its client, and the client behind the other clients.
            state->enqueue(lane);
            state->enqueue(lane->client);
            // The lane (with the last reference to it, maybe) goes outside
            // the lock.
            lock.unlock();
            lane = nullptr;
            lock.lock();
        }
        --state->running;
        state->ended.push_back(std::this_thread::get_id());
        // The state may go with this reference: let it go only after the
        // lock.
        lock.unlock();
        state.reset();
    }
};

CallBackPool::CallBackPool(size_t maxThreads, std::chrono::milliseconds logInterval)
    : m_state(std::make_shared<State>(maxThreads, logInterval))
{
}

CallBackPool::~CallBackPool()
{
    stop();
}

std::shared_ptr<CallBackPool::Client> CallBackPool::newClient()
{
    std::shared_ptr<Client> client(new Client());
    client->m_turns = std::make_shared<Client::Turns>();
    return client;
}

std::shared_ptr<CallBackPool::Lane> CallBackPool::newLane(const std::shared_ptr<Client>& client)
{
    std::shared_ptr<Lane> lane(new Lane());
    lane->m_state = m_state;
    lane->m_queue = std::make_shared<Lane::Queue>();
    lane->m_queue->client = client ? client->m_turns : newClient()->m_turns;
    std::lock_guard<std::mutex> lock(m_state->lock);
    std::vector<std::weak_ptr<Lane::Queue> >& lanes = m_state->lanes;
    lanes.erase(std::remove_if(lanes.begin(), lanes.end(),
                               [](const std::weak_ptr<Lane::Queue>& l) { return l.expired(); }),
                lanes.end());
    lanes.push_back(lane->m_queue);
    return lane;
}

void CallBackPool::stop()
{
    std::deque<std::shared_ptr<Client::Turns> > dropped;
    std::vector<std::function<void()> > tasks;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->stopping = true;
        dropped.swap(m_state->ready);
        for (const std::shared_ptr<Client::Turns>& client : dropped) {
            client->queued = false;
            client->lanes.clear();
        }
        for (const std::weak_ptr<Lane::Queue>& weak : m_state->lanes) {
            if (std::shared_ptr<Lane::Queue> lane = weak.lock()) {
                lane->queued = false;
                for (std::function<void()>& task : lane->tasks)
                    tasks.push_back(std::move(task));
                lane->tasks.clear();
            }
        }
        m_state->wake.notify_all();
    }
    // Destroyed outside the lock: a task may hold the last reference to
    // what posts to a lane.
    tasks.clear();
    dropped.clear();
    // A thread still running may end and be joined here; none starts now.
    std::list<std::thread> threads;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_state->lock);
            m_state->ended.clear();
            threads.splice(threads.end(), m_state->threads);
        }
        if (threads.empty())
            break;
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
    }
    m_state->notStarted.flush();
}

size_t CallBackPool::threadCount()
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->running;
}

size_t CallBackPool::idleThreads()
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->idle;
}

CallBackPool::Client::~Client() {}

CallBackPool::Lane::~Lane()
{
    close();
}

void CallBackPool::Lane::post(std::function<void()> task)
{
    std::vector<std::thread> ended;
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        if (!m_state->stopping && !m_queue->closed) {
            m_queue->tasks.push_back(std::move(task));
            m_state->enqueue(m_queue);
            ended = m_state->startThread(m_state, failure);
        }
    }
    // A task dropped goes here, outside the lock; threads that ended earlier
    // are joined outside it too, each has left run already.
    task = nullptr;
    for (std::thread& thread : ended)
        thread.join();
    if (!failure.empty())
        m_state->notStarted.log("cannot start a thread for answers (" + failure +
                                "): the work waits for a thread of the pool");
    else
        // The failures have stopped, for now: their count held back is owed
        // its line once their interval is over.
        m_state->notStarted.settle();
}

std::shared_ptr<CallBackPool::Pause> CallBackPool::Lane::pause()
{
    std::shared_ptr<Pause> pause(new Pause());
    pause->m_state = m_state;
    pause->m_client = m_queue->client;
    std::lock_guard<std::mutex> lock(m_state->lock);
    ++pause->m_client->paused;
    return pause;
}

CallBackPool::Pause::~Pause()
{
    resume();
}

void CallBackPool::Pause::resume()
{
    std::vector<std::thread> ended;
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        if (m_resumed)
            return;
        m_resumed = true;
        if (--m_client->paused > 0 || m_state->stopping)
            return;
        m_state->enqueue(m_client);
        ended = m_state->startThread(m_state, failure);
    }
    for (std::thread& thread : ended)
        thread.join();
    if (!failure.empty())
        m_state->notStarted.log("cannot start a thread for answers (" + failure +
                                "): the work waits for a thread of the pool");
}

void CallBackPool::Lane::close()
{
    std::deque<std::function<void()> > dropped;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_queue->closed = true;
        dropped.swap(m_queue->tasks);
    }
}

} // namespace e8host
