#include "CallBackPool.h"

#include <chrono>
#include <pthread.h>
#include <vector>

namespace e8host {

namespace {

// How long a lane's thread waits for more work before it ends: a client
// that iterates asks for its next block well within it.
const std::chrono::milliseconds kLinger(2000);

} // namespace

struct CallBackPool::State {
    std::mutex lock;
    std::condition_variable wake;
    // guarded by lock
    bool stopping = false;
    std::list<std::thread> threads;
    // Threads that have ended (left run), to be joined.
    std::vector<std::thread::id> ended;
    size_t running = 0;

    // Under lock: takes the threads that have ended out of threads.
    std::vector<std::thread> takeEnded()
    {
        std::vector<std::thread> done;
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
};

CallBackPool::CallBackPool() : m_state(std::make_shared<State>()) {}

CallBackPool::~CallBackPool()
{
    stop();
}

std::shared_ptr<CallBackPool::Lane> CallBackPool::newLane()
{
    std::shared_ptr<Lane> lane(new Lane(m_state));
    lane->m_self = lane;
    return lane;
}

void CallBackPool::stop()
{
    std::list<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->stopping = true;
        m_state->wake.notify_all();
    }
    // A thread still running may end and be joined here; none starts now.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_state->lock);
            m_state->ended.clear();
            threads.splice(threads.end(), m_state->threads);
        }
        if (threads.empty())
            return;
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
    }
}

size_t CallBackPool::threadCount()
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->running;
}

CallBackPool::Lane::Lane(const std::shared_ptr<State>& state) : m_state(state), m_running(false) {}

CallBackPool::Lane::~Lane() {}

void CallBackPool::Lane::post(std::function<void()> task)
{
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        if (m_state->stopping)
            return;
        m_tasks.push_back(std::move(task));
        if (m_running) {
            m_state->wake.notify_all();
        } else {
            m_running = true;
            ++m_state->running;
            m_state->threads.emplace_back(&Lane::run, m_self.lock());
            ended = m_state->takeEnded();
        }
    }
    // Threads that ended earlier are joined outside the lock; each has left
    // run already.
    for (std::thread& thread : ended)
        thread.join();
}

void CallBackPool::Lane::run(std::shared_ptr<Lane> lane)
{
    pthread_setname_np(pthread_self(), "e8host.answers");
    State& state = *lane->m_state;
    std::unique_lock<std::mutex> lock(state.lock);
    for (;;) {
        const bool more =
            state.wake.wait_for(lock, kLinger, [&]() { return state.stopping || !lane->m_tasks.empty(); });
        if (!more || lane->m_tasks.empty())
            break;
        std::function<void()> task = std::move(lane->m_tasks.front());
        lane->m_tasks.pop_front();
        lock.unlock();
        task();
        // The task's captures go here, outside the lock.
        task = nullptr;
        lock.lock();
    }
    lane->m_running = false;
    --state.running;
    state.ended.push_back(std::this_thread::get_id());
    // The lane (and with it, maybe, the state) may go with this reference:
    // let it go only after the lock.
    lock.unlock();
    lane.reset();
}

} // namespace e8host
