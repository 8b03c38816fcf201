#include "Common/Time.h"

#include <time.h>

namespace Common {

namespace {

// The clock's reading in microseconds. 0 is reserved as a sentinel; the
// monotonic clocks start at boot and are never there in practice, but the
// contract must hold regardless.
int64_t readMicroseconds(clockid_t clock) noexcept
{
    struct timespec ts;
    clock_gettime(clock, &ts);
    const int64_t us = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    return us == 0 ? 1 : us;
}

} // namespace

Time Time::Now() noexcept
{
    return Time(readMicroseconds(CLOCK_MONOTONIC));
}

Time Time::NowCoarse() noexcept
{
    return Time(readMicroseconds(CLOCK_MONOTONIC_COARSE));
}

} // namespace Common
