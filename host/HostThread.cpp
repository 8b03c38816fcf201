/*
 * Creates threads through one function that, while s_refused is set, throws std::system_error as a
 * failed std::thread would, so callers handle both alike.
 */
#include "HostThread.h"

#include <system_error>
#include <utility>

namespace e8host {

std::atomic<bool> HostThread::s_refused{false};

std::thread HostThread::start(std::function<void()> body)
{
    if (s_refused.load())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread creation refused");
    return std::thread(std::move(body));
}

} // namespace e8host
