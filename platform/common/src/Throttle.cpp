/*
 * Limits reports with one deadline, m_next, and one counter, m_heldBack, both guarded by m_lock.
 * allow() and overdue() each hand out the count, zero it and move the deadline on, so they share
 * one allowance per interval.
 */
#include "Common/Throttle.h"

namespace Common {

Throttle::Throttle(TimeDelta interval) : m_interval(interval), m_heldBack(0) {}

bool Throttle::allow(uint64_t& heldBack)
{
    const Time now = Time::Now();
    ScopedLock lock(m_lock);
    // m_next is 0 (before every real time) until the first event.
    if (now < m_next) {
        // With a 10 s interval and a first event at 100 s, events at 103 s and 107 s are counted
        // here; one at 112 s passes with heldBack 2 and moves m_next to 122 s.
        ++m_heldBack;
        return false;
    }
    heldBack = m_heldBack;
    m_heldBack = 0;
    m_next = now + m_interval;
    return true;
}

bool Throttle::overdue(uint64_t& heldBack)
{
    const Time now = Time::Now();
    ScopedLock lock(m_lock);
    if (m_heldBack == 0 || now < m_next)
        return false;
    heldBack = m_heldBack;
    m_heldBack = 0;
    m_next = now + m_interval;
    return true;
}

Time Throttle::due() const
{
    ScopedLock lock(m_lock);
    return m_heldBack ? m_next : Time();
}

uint64_t Throttle::takeHeldBack()
{
    ScopedLock lock(m_lock);
    const uint64_t heldBack = m_heldBack;
    m_heldBack = 0;
    m_next = Time();
    return heldBack;
}

std::string Throttle::heldBackText(uint64_t count, const CountedEvents& what)
{
    const std::string& named = what.of(count);
    return std::to_string(count) + " more " + (named.empty() ? std::string() : named + " ") + "since the last of these";
}

std::string Throttle::heldBackNote(uint64_t count, const CountedEvents& what)
{
    return count ? " (" + heldBackText(count, what) + ")" : std::string();
}

} // namespace Common
