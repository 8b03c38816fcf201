#include "FrameBudget.h"

#include <algorithm>
#include <utility>

namespace TULK {
namespace impl {

FrameBudget::FrameBudget(int64_t total) : m_total(total), m_used(0) {}

size_t FrameBudget::nextStep(size_t held, size_t length) const
{
    const size_t left = length > held ? length - held : 0;
    if (!bounded())
        return left;
    return std::min(left, std::max(kFirstStep, held));
}

bool FrameBudget::take(Waiter* waiter, size_t bytes, size_t rest)
{
    if (!bounded())
        return true;
    std::vector<Common::SmartPtr<Waiter>> told;
    bool taken;
    {
        Common::ScopedLock lock(m_lock);
        Frame& frame = m_frames[waiter];
        if (frame.granted) {
            // Counted when it was set aside.
            frame.granted = false;
            return true;
        }
        if (frame.wanted)
            return false;
        if (!frame.waiter)
            frame.waiter = waiter;
        frame.rest = rest;
        frame.wanted = bytes;
        m_line.push_back(waiter);
        grantLocked(told);
        // Let in at once: it needs no telling.
        taken = frame.granted;
        frame.granted = false;
    }
    told.erase(std::remove_if(told.begin(), told.end(),
                              [waiter](const Common::SmartPtr<Waiter>& w) { return w.get() == waiter; }),
               told.end());
    tell(told);
    return taken;
}

void FrameBudget::release(Waiter* waiter)
{
    if (!bounded())
        return;
    std::vector<Common::SmartPtr<Waiter>> told;
    Common::SmartPtr<Waiter> gone; // let go of outside the lock
    {
        Common::ScopedLock lock(m_lock);
        auto it = m_frames.find(waiter);
        if (it == m_frames.end())
            return;
        m_used -= static_cast<int64_t>(it->second.held);
        if (it->second.wanted)
            m_line.erase(std::find(m_line.begin(), m_line.end(), waiter));
        gone = std::move(it->second.waiter);
        m_frames.erase(it);
        grantLocked(told);
    }
    tell(told);
}


bool FrameBudget::safeLocked(const Frame& frame, size_t bytes) const
{
    // What would be left, and what each frame holding memory would still
    // need to be whole.
    const int64_t left = m_total - m_used - static_cast<int64_t>(bytes);
    std::vector<std::pair<size_t, size_t>> needs; // rest, held
    size_t most = 0;
    for (const auto& entry : m_frames) {
        const Frame& f = entry.second;
        std::pair<size_t, size_t> need(f.rest, f.held);
        if (&f == &frame)
            need = std::make_pair(f.rest - bytes, f.held + bytes);
        if (need.second == 0)
            continue; // holds nothing, so holds up nobody
        needs.push_back(need);
        most = std::max(most, need.first);
    }
    if (static_cast<int64_t>(most) <= left)
        return true; // each can be whole, in any order
    // The one needing least first: once it is whole, what it held is free
    // for the next. The last one left may be larger than the budget: it is
    // then alone.
    std::sort(needs.begin(), needs.end());
    int64_t free = left;
    for (size_t k = 0; k + 1 < needs.size(); ++k) {
        if (static_cast<int64_t>(needs[k].first) > free)
            return false;
        free += static_cast<int64_t>(needs[k].second);
    }
    return true;
}

void FrameBudget::grantLocked(std::vector<Common::SmartPtr<Waiter>>& told)
{
    // A frame that holds memory and does not wait is being received: it ends
    // (whole, or dropped for its time-out), so those ahead in line keep
    // their room until then. When every frame holding memory waits, none
    // ends by itself: the first that can go goes.
    bool receiving = false;
    for (const auto& entry : m_frames)
        if (entry.second.held > 0 && entry.second.wanted == 0)
            receiving = true;
    int64_t kept = 0;
    for (auto it = m_line.begin(); it != m_line.end();) {
        Frame& frame = m_frames[*it];
        const int64_t room = m_total - m_used - (receiving ? kept : 0);
        const bool fits = static_cast<int64_t>(frame.wanted) <= room;
        // Alone, any frame the limit allows can be read.
        const bool alone = m_used == static_cast<int64_t>(frame.held);
        if (!alone && !(fits && safeLocked(frame, frame.wanted))) {
            // Room is kept for one that waits for room; one that waits for
            // others to be whole needs none of it yet.
            if (!fits)
                kept += static_cast<int64_t>(frame.wanted);
            ++it;
            continue;
        }
        m_used += static_cast<int64_t>(frame.wanted);
        frame.held += frame.wanted;
        frame.rest -= frame.wanted;
        frame.wanted = 0;
        frame.granted = true;
        receiving = true;
        told.push_back(frame.waiter);
        it = m_line.erase(it);
    }
}

void FrameBudget::tell(const std::vector<Common::SmartPtr<Waiter>>& told)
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

size_t FrameBudget::held(Waiter* waiter) const
{
    Common::ScopedLock lock(m_lock);
    auto it = m_frames.find(waiter);
    return it == m_frames.end() ? 0 : it->second.held;
}

} // namespace impl
} // namespace TULK
