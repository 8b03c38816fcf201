#ifndef COMMON_IREFCNT_H
#define COMMON_IREFCNT_H

#include <atomic>

namespace Common {

// Intrusive reference count. A new object starts at 0; the first holder
// (SmartPtr) takes it to 1. The release that brings the count to 0 deletes the
// object through its virtual destructor. Counts change only atomically, so
// holders on different threads may add and release references concurrently and
// exactly one release sees the transition to 0.
class IRefCnt {
public:
    IRefCnt() noexcept : m_refCount(0) {}
    // A copy is a new object: it does not inherit the count of its source.
    IRefCnt(const IRefCnt&) noexcept : m_refCount(0) {}
    IRefCnt& operator=(const IRefCnt&) noexcept { return *this; }
    virtual ~IRefCnt();

    // Returns the new count.
    int addRef() const noexcept { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    // Lowers the count; deletes the object at 0 (it must not be used after
    // that). Returns the new count.
    int releaseRef() const;

    // For diagnostics and tests only: the count can change at any moment.
    int getRefCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

private:
    mutable std::atomic<int> m_refCount;
};

} // namespace Common

#endif
