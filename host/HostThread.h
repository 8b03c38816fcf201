#ifndef E8HOST_HOSTTHREAD_H
#define E8HOST_HOSTTHREAD_H

#include <atomic>
#include <functional>
#include <thread>

namespace e8host {

// Starts every thread of the host. The system may refuse a thread (at the
// process's thread limit, say): start then throws std::system_error, as
// std::thread does, and every caller survives it: it logs that at once and
// goes on without the thread (a run refused, work left queued for a thread
// that starts later, a count written at once instead of at the end of its
// interval), so a thread that cannot start never ends the host. Any thread.
class HostThread {
public:
    // A joinable thread running body.
    static std::thread start(std::function<void()> body);

    HostThread() = delete;

private:
    // Tests make starts fail as the system would; see HostThreadTestAccess.
    friend class HostThreadTestAccess;
    static std::atomic<bool> s_refused;
};

} // namespace e8host

#endif
