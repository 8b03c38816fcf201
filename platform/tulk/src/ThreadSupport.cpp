#include "ThreadSupport.h"

#include "Common/PlatformThread.h"
#include "TULK/Exceptions.h"

#include <system_error>

namespace TULK {
namespace impl {

namespace {
thread_local const void* t_owner = nullptr;
}

std::thread ThreadSupport::start(const void* owner, const char* name, std::function<void()> body)
{
    try {
        return std::thread([owner, name, body = std::move(body)]() {
            t_owner = owner;
            Common::PlatformThread::SetName(name);
            body();
        });
    } catch (const std::system_error& e) {
        throw RuntimeException(std::string("cannot start thread ") + name + ": " + e.what());
    }
}

bool ThreadSupport::isThreadOf(const void* owner)
{
    return owner && t_owner == owner;
}

void ThreadSupport::joinOrDetach(std::thread& thread)
{
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

} // namespace impl
} // namespace TULK
