#ifndef DUZO4RAR_COORDINATE_H
#define DUZO4RAR_COORDINATE_H

#include "sets/ElNr.h"

namespace duzo4rar {

// One tuple of the test host's data: N element numbers, position 0 first.
// Ordered lexicographically, the first differing position deciding by signed
// comparison.
template <int N>
struct Coordinate {
    ElNr elements[N];

    ElNr& operator[](int i) { return elements[i]; }
    const ElNr& operator[](int i) const { return elements[i]; }
};

template <int N>
inline bool operator<(const Coordinate<N>& a, const Coordinate<N>& b)
{
    for (int i = 0; i < N; ++i) {
        if (a.elements[i] != b.elements[i])
            return a.elements[i] < b.elements[i];
    }
    return false;
}

template <int N>
inline bool operator==(const Coordinate<N>& a, const Coordinate<N>& b)
{
    for (int i = 0; i < N; ++i) {
        if (a.elements[i] != b.elements[i])
            return false;
    }
    return true;
}

template <int N>
inline bool operator!=(const Coordinate<N>& a, const Coordinate<N>& b)
{
    return !(a == b);
}

} // namespace duzo4rar

#endif
