#ifndef COMMON_SMARTPTR_H
#define COMMON_SMARTPTR_H

#include <cstddef>

namespace Common {

// Intrusive counted pointer giving const access. It calls addRef() and
// releaseRef() on the target by name, so any class that provides them (not only
// IRefCnt) can be held. Assignment takes the new reference before it releases
// the old one, so assigning an object its own holder keeps it alive.
template <class T>
class SmartPtrToConst {
public:
    SmartPtrToConst() noexcept : m_ptr(nullptr) {}
    SmartPtrToConst(std::nullptr_t) noexcept : m_ptr(nullptr) {}
    SmartPtrToConst(const T* p) : m_ptr(const_cast<T*>(p)) { if (m_ptr) m_ptr->addRef(); }
    SmartPtrToConst(const SmartPtrToConst& other) : m_ptr(other.m_ptr) { if (m_ptr) m_ptr->addRef(); }
    template <class U>
    SmartPtrToConst(const SmartPtrToConst<U>& other) : m_ptr(const_cast<U*>(other.get())) { if (m_ptr) m_ptr->addRef(); }
    virtual ~SmartPtrToConst() { if (m_ptr) m_ptr->releaseRef(); }

    SmartPtrToConst& operator=(const T* p) { reset(const_cast<T*>(p)); return *this; }
    SmartPtrToConst& operator=(const SmartPtrToConst& other) { reset(other.m_ptr); return *this; }
    template <class U>
    SmartPtrToConst& operator=(const SmartPtrToConst<U>& other) { reset(const_cast<U*>(other.get())); return *this; }

    const T* get() const noexcept { return m_ptr; }
    const T* operator->() const noexcept { return m_ptr; }
    const T& operator*() const noexcept { return *m_ptr; }
    bool isNull() const noexcept { return m_ptr == nullptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    // Drops the held pointer without releasing its reference and returns it.
    // For owners whose reference is given back some other way.
    const T* forget() noexcept { T* p = m_ptr; m_ptr = nullptr; return p; }

protected:
    void reset(T* p) {
        if (p) p->addRef();
        T* old = m_ptr;
        m_ptr = p;
        if (old) old->releaseRef();
    }

    T* m_ptr;
};

// The same holder with non-const access.
template <class T>
class SmartPtr : public SmartPtrToConst<T> {
public:
    SmartPtr() noexcept {}
    SmartPtr(std::nullptr_t) noexcept {}
    SmartPtr(T* p) : SmartPtrToConst<T>(p) {}
    SmartPtr(const SmartPtr& other) : SmartPtrToConst<T>(other) {}
    template <class U>
    SmartPtr(const SmartPtr<U>& other) : SmartPtrToConst<T>() { this->reset(other.get()); }

    SmartPtr& operator=(T* p) { this->reset(p); return *this; }
    SmartPtr& operator=(std::nullptr_t) { this->reset(nullptr); return *this; }
    SmartPtr& operator=(const SmartPtr& other) { this->reset(other.m_ptr); return *this; }
    template <class U>
    SmartPtr& operator=(const SmartPtr<U>& other) { this->reset(other.get()); return *this; }

    T* get() const noexcept { return this->m_ptr; }
    T* operator->() const noexcept { return this->m_ptr; }
    T& operator*() const noexcept { return *this->m_ptr; }

    T* forget() noexcept { T* p = this->m_ptr; this->m_ptr = nullptr; return p; }
};

template <class T, class U>
inline bool operator==(const SmartPtrToConst<T>& a, const SmartPtrToConst<U>& b) { return a.get() == b.get(); }
template <class T, class U>
inline bool operator!=(const SmartPtrToConst<T>& a, const SmartPtrToConst<U>& b) { return a.get() != b.get(); }

} // namespace Common

#endif
