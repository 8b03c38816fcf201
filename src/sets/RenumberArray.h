#ifndef DUZO4RAR_RENUMBERARRAY_H
#define DUZO4RAR_RENUMBERARRAY_H

#include "sets/ElNr.h"

#include <string>
#include <unordered_map>

namespace duzo4rar {

// The labels the host refused during one realisation, by the temporary
// number they had.
typedef std::unordered_map<ElNr, std::string> RefusedLabels;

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
// The session's view for the holders of numbers (element objects, tuples)
// also names the labels the host refused (refusedLabel), so that a holder
// left without an element can still say which label it held.
//
// A plain view: it does not own the storage, which the session keeps until
// the realisation ends. Copies are cheap.
class RenumberArray {
public:
    RenumberArray() : m_end(nullptr), m_size(0), m_refused(nullptr) {}
    // end points just past the last of size entries; refused, when given,
    // must outlive the view.
    RenumberArray(ElNr* end, int size, const RefusedLabels* refused = nullptr)
        : m_end(end), m_size(end ? size : 0), m_refused(refused)
    {
    }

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
    // The label the host refused that had the temporary number t; null for
    // any other number, or when the view names no refusals.
    const std::string* refusedLabel(ElNr t) const
    {
        if (!m_refused)
            return nullptr;
        const RefusedLabels::const_iterator found = m_refused->find(t);
        return found == m_refused->end() ? nullptr : &found->second;
    }
    int size() const { return m_size; }
    // False for a default view and for the answer to a stale request.
    bool isValid() const { return m_end != nullptr; }

private:
    ElNr* m_end;
    int m_size;
    const RefusedLabels* m_refused;
};

} // namespace duzo4rar

#endif
