#include "Common/Time.h"

#include <time.h>

namespace Common {

Time Time::Now() noexcept
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t us = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    // 0 is reserved as a sentinel; the monotonic clock starts at boot and is
    // never there in practice, but the contract must hold regardless.
    return Time(us == 0 ? 1 : us);
}

Time Time::NowCoarse() noexcept
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    int64_t us = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    return Time(us == 0 ? 1 : us);
}

} // namespace Common
