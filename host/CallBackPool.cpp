#include "CallBackPool.h"

#include <pthread.h>

namespace e8host {

CallBackPool::CallBackPool(int threads) : m_stopping(false)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this]() { run(); });
}

CallBackPool::~CallBackPool()
{
    stop();
}

void CallBackPool::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping)
            return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void CallBackPool::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

void CallBackPool::run()
{
    pthread_setname_np(pthread_self(), "e8host.answers");
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this]() { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty())
            return;
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
        // The task's captures go here, outside the lock.
        task = nullptr;
        lock.lock();
    }
}

} // namespace e8host
