#include "TestSupport.h"

#include "Common/PlatformThread.h"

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

} // namespace TestSupport
