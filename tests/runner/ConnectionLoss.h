#ifndef VARNU_TESTS_CONNECTIONLOSS_H
#define VARNU_TESTS_CONNECTIONLOSS_H

#include "session/ConnectionWatch.h"
#include "testhost/ConnectionWatchTestAccess.h"
#include "TestSupport.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

// Two helpers for driving the loss of a session's connection at a chosen
// point of a wait: WhenWaiting runs an action once a wait is under way, and
// ConnectionLoss tells a connection watch of the loss, before the wait or
// while it waits.
namespace TestSupport {

// What the transport says of the lost connection in tests that tell a
// watch themselves.
const char* const kLostText = "connection to unix:///nowhere lost: the peer closed the connection";

// Runs action on a thread of its own as soon as a wait has registered with
// a session's connection watch, and also that condition holds (a relay
// kept a request back, say): the action, such as ending the connection,
// then comes while that wait is under way, and the wait's result shows
// whether it was ended by it. Without such a wait within kWaitMs the action
// does not run; ran() says so. Joined when destroyed.
class WhenWaiting {
public:
    WhenWaiting(const duzo4rar::ConnectionWatch& watch, std::function<void()> action,
                std::function<bool()> also = [] { return true; })
        : m_ran(false), m_thread([this, &watch, action = std::move(action), also = std::move(also)] {
              if (waitFor([&] { return duzo4rar::ConnectionWatchTestAccess::waits(watch) > 0 && also(); })) {
                  action();
                  m_ran = true;
              }
          })
    {
    }
    ~WhenWaiting() { join(); }
    WhenWaiting(const WhenWaiting&) = delete;
    WhenWaiting& operator=(const WhenWaiting&) = delete;

    // Waits for the thread; whether the action ran.
    bool ran()
    {
        join();
        return m_ran;
    }

private:
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<bool> m_ran;
    std::thread m_thread;
};

// Tells watch of the lost connection (text as the transport says it): at
// once, or, with whileWaiting, as soon as a wait has registered with it.
class ConnectionLoss {
public:
    ConnectionLoss(duzo4rar::ConnectionWatch& watch, bool whileWaiting, std::string text = kLostText)
        : m_text(std::move(text))
    {
        if (whileWaiting)
            m_later.reset(new WhenWaiting(watch, [&watch, this] { watch.connectionLost(m_text.c_str()); }));
        else
            watch.connectionLost(m_text.c_str());
    }
    ConnectionLoss(const ConnectionLoss&) = delete;
    ConnectionLoss& operator=(const ConnectionLoss&) = delete;

    // Waits for a loss told while waiting; whether the watch was told.
    bool told() { return !m_later || m_later->ran(); }

private:
    const std::string m_text;
    std::unique_ptr<WhenWaiting> m_later;
};

} // namespace TestSupport

#endif
