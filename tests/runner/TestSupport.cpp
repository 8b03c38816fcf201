#include "TestSupport.h"

#include "Common/PlatformThread.h"

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <unistd.h>

namespace TestSupport {

bool waitFor(const std::function<bool()>& cond, int timeoutMs)
{
    Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
    while (!cond()) {
        if (Common::Time::Now() >= deadline)
            return cond();
        Common::PlatformThread::Sleep(2);
    }
    return true;
}

std::string tempSocketUrl()
{
    static std::atomic<int> counter{0};
    // The process's start joins its id: a run killed before it removed its
    // socket files leaves names that a later process with the same id (ids
    // wrap quickly on a busy machine) would otherwise find taken.
    static const long long started =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return "unix:///tmp/varnu-test-" + std::to_string(::getpid()) + "-" + std::to_string(started) + "-" +
           std::to_string(++counter) + ".sock";
}

int threadCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
    }
    return n;
}

} // namespace TestSupport
