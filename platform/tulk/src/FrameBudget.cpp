#include "FrameBudget.h"

#include <algorithm>

namespace TULK {
namespace impl {

FrameBudget::FrameBudget(int64_t total) : m_total(total), m_used(0) {}

bool FrameBudget::take(Waiter* waiter, size_t bytes)
{
    if (!bounded())
        return true;
    Common::SmartPtr<Waiter> granted; // let go of outside the lock
    Common::ScopedLock lock(m_lock);
    auto it = m_granted.find(waiter);
    if (it != m_granted.end()) {
        // Counted when it was set aside.
        granted = std::move(it->second.waiter);
        m_granted.erase(it);
        return true;
    }
    for (const InLine& entry : m_line)
        if (entry.waiter.get() == waiter)
            return false;
    const int64_t wanted = static_cast<int64_t>(bytes);
    // Nobody is passed in line: with others waiting, a frame that would fit
    // waits behind them all the same.
    if (m_line.empty() && (m_used == 0 || m_used + wanted <= m_total)) {
        m_used += wanted;
        return true;
    }
    m_line.push_back(InLine{Common::SmartPtr<Waiter>(waiter), bytes});
    return false;
}

void FrameBudget::give(size_t bytes)
{
    if (!bounded())
        return;
    std::deque<Common::SmartPtr<Waiter>> told;
    {
        Common::ScopedLock lock(m_lock);
        m_used -= static_cast<int64_t>(bytes);
        grantLocked(told);
    }
    tell(told);
}

void FrameBudget::cancel(Waiter* waiter)
{
    if (!bounded())
        return;
    std::deque<Common::SmartPtr<Waiter>> told;
    Common::SmartPtr<Waiter> gone; // let go of outside the lock
    {
        Common::ScopedLock lock(m_lock);
        auto line = std::find_if(m_line.begin(), m_line.end(),
                                 [waiter](const InLine& entry) { return entry.waiter.get() == waiter; });
        if (line != m_line.end()) {
            gone = std::move(line->waiter);
            m_line.erase(line);
        }
        auto it = m_granted.find(waiter);
        if (it != m_granted.end()) {
            gone = std::move(it->second.waiter);
            m_used -= static_cast<int64_t>(it->second.bytes);
            m_granted.erase(it);
        }
        // The one that left may have been the head that did not fit.
        grantLocked(told);
    }
    tell(told);
}

void FrameBudget::grantLocked(std::deque<Common::SmartPtr<Waiter>>& told)
{
    while (!m_line.empty()) {
        InLine& head = m_line.front();
        const int64_t wanted = static_cast<int64_t>(head.bytes);
        if (m_used != 0 && m_used + wanted > m_total)
            return;
        m_used += wanted;
        told.push_back(head.waiter);
        Waiter* key = head.waiter.get();
        m_granted[key] = std::move(head);
        m_line.pop_front();
    }
}

void FrameBudget::tell(std::deque<Common::SmartPtr<Waiter>>& told)
{
    for (const Common::SmartPtr<Waiter>& waiter : told)
        waiter->budgetGranted();
}

int64_t FrameBudget::used() const
{
    Common::ScopedLock lock(m_lock);
    return m_used;
}

size_t FrameBudget::waiting() const
{
    Common::ScopedLock lock(m_lock);
    return m_line.size();
}

} // namespace impl
} // namespace TULK
