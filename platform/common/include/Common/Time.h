#ifndef COMMON_TIME_H
#define COMMON_TIME_H

#include <cstdint>

namespace Common {

// A signed span of time in microseconds. All arithmetic is 64-bit, so spans
// of years do not overflow.
class TimeDelta {
public:
    constexpr TimeDelta() noexcept : m_us(0) {}

    static constexpr TimeDelta FromMicroseconds(int64_t us) noexcept { return TimeDelta(us); }
    static constexpr TimeDelta FromMilliseconds(int64_t ms) noexcept { return TimeDelta(ms * 1000); }
    static constexpr TimeDelta FromSeconds(int64_t s) noexcept { return TimeDelta(s * 1000000); }

    constexpr int64_t InMicroseconds() const noexcept { return m_us; }
    constexpr int64_t InMilliseconds() const noexcept { return m_us / 1000; }
    constexpr int64_t InSeconds() const noexcept { return m_us / 1000000; }

    constexpr TimeDelta operator+(TimeDelta o) const noexcept { return TimeDelta(m_us + o.m_us); }
    constexpr TimeDelta operator-(TimeDelta o) const noexcept { return TimeDelta(m_us - o.m_us); }
    constexpr TimeDelta operator-() const noexcept { return TimeDelta(-m_us); }
    constexpr TimeDelta operator*(int64_t f) const noexcept { return TimeDelta(m_us * f); }
    TimeDelta& operator+=(TimeDelta o) noexcept { m_us += o.m_us; return *this; }
    TimeDelta& operator-=(TimeDelta o) noexcept { m_us -= o.m_us; return *this; }

    constexpr bool operator==(TimeDelta o) const noexcept { return m_us == o.m_us; }
    constexpr bool operator!=(TimeDelta o) const noexcept { return m_us != o.m_us; }
    constexpr bool operator<(TimeDelta o) const noexcept { return m_us < o.m_us; }
    constexpr bool operator<=(TimeDelta o) const noexcept { return m_us <= o.m_us; }
    constexpr bool operator>(TimeDelta o) const noexcept { return m_us > o.m_us; }
    constexpr bool operator>=(TimeDelta o) const noexcept { return m_us >= o.m_us; }

private:
    explicit constexpr TimeDelta(int64_t us) noexcept : m_us(us) {}
    int64_t m_us;
};

// A point on the monotonic clock, in microseconds. Wall-clock changes do not
// move it. The value 0 is never a real point in time (Now() never returns it),
// so callers may use a zero Time as a "no deadline given" sentinel.
class Time {
public:
    constexpr Time() noexcept : m_us(0) {}

    static Time Now() noexcept;
    // The monotonic clock as the kernel last stamped it: behind Now() by at
    // most a scheduler tick (a few milliseconds), at a fraction of its cost
    // (7 against 31 ns under a paravirtualised clock). For the start of a
    // deadline of seconds taken on a hot path that seldom waits.
    static Time NowCoarse() noexcept;
    static constexpr Time FromInternalValue(int64_t us) noexcept { return Time(us); }
    constexpr int64_t ToInternalValue() const noexcept { return m_us; }
    constexpr bool is_null() const noexcept { return m_us == 0; }

    constexpr Time operator+(TimeDelta d) const noexcept { return Time(m_us + d.InMicroseconds()); }
    constexpr Time operator-(TimeDelta d) const noexcept { return Time(m_us - d.InMicroseconds()); }
    constexpr TimeDelta operator-(Time o) const noexcept { return TimeDelta::FromMicroseconds(m_us - o.m_us); }
    Time& operator+=(TimeDelta d) noexcept { m_us += d.InMicroseconds(); return *this; }
    Time& operator-=(TimeDelta d) noexcept { m_us -= d.InMicroseconds(); return *this; }

    constexpr bool operator==(Time o) const noexcept { return m_us == o.m_us; }
    constexpr bool operator!=(Time o) const noexcept { return m_us != o.m_us; }
    constexpr bool operator<(Time o) const noexcept { return m_us < o.m_us; }
    constexpr bool operator<=(Time o) const noexcept { return m_us <= o.m_us; }
    constexpr bool operator>(Time o) const noexcept { return m_us > o.m_us; }
    constexpr bool operator>=(Time o) const noexcept { return m_us >= o.m_us; }

private:
    explicit constexpr Time(int64_t us) noexcept : m_us(us) {}
    int64_t m_us;
};

} // namespace Common

#endif
