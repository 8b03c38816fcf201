#ifndef DUZO4RAR_RENUMBERARRAY_H
#define DUZO4RAR_RENUMBERARRAY_H

#include "sets/ElNr.h"

namespace duzo4rar {

// A view of the session's renumber array while one realisation of new
// labels runs: the host's number of every temporary number handed out since
// the last realisation. The entry of temporary number t (-size <= t <= -1)
// lies |t| places before the array's end, so t = -1 is the last entry.
//
// Every reader goes through map(), which never reads outside the array: a
// temporary number the array does not cover, or whose entry the host never
// filled, maps to UnassignedElementNr; any other number maps to itself. A
// default-constructed view covers nothing (a flush without new labels, or a
// realisation that was abandoned before any answer).
//
// A plain view: it does not own the storage, which the session keeps until
// the realisation ends. Copies are cheap.
class RenumberArray {
public:
    RenumberArray() : m_end(nullptr), m_size(0) {}
    // end points just past the last of size entries.
    RenumberArray(ElNr* end, int size) : m_end(end), m_size(end ? size : 0) {}

    // Whether the array covers the temporary number t.
    bool covers(ElNr t) const { return t < 0 && t >= -m_size; }
    // The number n stands for after the realisation (see above).
    ElNr map(ElNr n) const
    {
        if (!isTemporaryElNr(n))
            return n;
        return covers(n) ? m_end[n] : UnassignedElementNr;
    }
    // Enters the host's number of the temporary number t; false when the
    // array does not cover t (nothing is written).
    bool set(ElNr t, ElNr number)
    {
        if (!covers(t))
            return false;
        m_end[t] = number;
        return true;
    }
    int size() const { return m_size; }
    // False for a default view and for the answer to a stale request.
    bool isValid() const { return m_end != nullptr; }

private:
    ElNr* m_end;
    int m_size;
};

} // namespace duzo4rar

#endif
