#ifndef DUZO4RAR_KEPTBUFFER_H
#define DUZO4RAR_KEPTBUFFER_H

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace duzo4rar {

// A vector a thread's whole-array writes hand on from one call to the next:
// each call's writer takes it at its start and gives it back at its end, so
// that the batch it fills for each flush lies in memory the thread touched
// before. Fresh vectors of a flush's size come from memory the allocator
// returned to the system at the last call's end, and every page of them
// faults on its first touch: for arrays up to some hundred thousand values
// that was most of the call.
//
// What a thread keeps: one vector per Tag, of at most kKeepBytes (a larger
// one is let go of as before), until the thread ends. Tag tells apart
// vectors of one element type kept for different uses.
//
// Threads: each thread has its own slot; no lock.
template <class T, class Tag>
class KeptBuffer {
public:
    static_assert(std::is_arithmetic<T>::value, "only vectors of numbers are kept");

    // The most a kept vector may hold.
    static constexpr std::size_t kKeepBytes = std::size_t(8) << 20;

    // The thread's kept vector (empty when it keeps none), out of its slot;
    // its size and contents are what its last user left.
    static std::vector<T> take() { return std::move(slot()); }
    // Gives v back to the thread's slot, or lets go of it when its capacity
    // is over kKeepBytes.
    static void give(std::vector<T>&& v)
    {
        if (v.capacity() * sizeof(T) <= kKeepBytes)
            slot() = std::move(v);
    }

private:
    static std::vector<T>& slot()
    {
        thread_local std::vector<T> kept;
        return kept;
    }
};

} // namespace duzo4rar

#endif
