#ifndef E8HOST_ENTRIES_H
#define E8HOST_ENTRIES_H

#include "StoreTypes.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace e8host {

// The entries of one identifier: tuples of `dimension` element numbers in
// ascending order (position 0 most significant, signed comparison), each
// tuple at most once, with one value per tuple of the identifier's kind.
// Tuples are kept row after row in one array, as the flush payload and the
// iterator blocks carry them, so blocks are cut by copying.
//
// Not locked: the project store that owns it guards it with its lock.
class Entries {
public:
    Entries(int dimension, ValueKind kind);

    int dimension() const { return m_dimension; }
    ValueKind kind() const { return m_kind; }
    size_t size() const { return m_dimension == 0 ? 0 : m_tuples.size() / m_dimension; }
    bool empty() const { return size() == 0; }
    const int* tuple(size_t i) const { return m_tuples.data() + i * m_dimension; }
    // The value of entry i; only the array of the kind holds values (Int and
    // Element share the integer array).
    double doubleAt(size_t i) const { return m_doubles[i]; }
    // The values of a double identifier, entry after entry.
    const double* doubles() const { return m_doubles.data(); }
    int intAt(size_t i) const { return m_ints[i]; }
    const std::string& stringAt(size_t i) const { return m_strings[i]; }

    // The index of the first entry whose tuple is not less than key.
    size_t lowerBound(const int* key) const;
    // Whether key is an entry's tuple; index receives its position.
    bool find(const int* key, size_t& index) const;

    // Writes one value per tuple (tuples: values.size() x dimension numbers,
    // already checked): an existing tuple gets the new value, a new tuple is
    // inserted in its place; of a tuple written twice the later value stays.
    // T must match the kind (double, int, std::string).
    // Cost: a run of tuples that are stored in the same order (a whole-array
    // write, a rewrite in tuple order) is compared block-wise and its values
    // copied in place; new tuples are merged in place from the back, moving
    // only the entries behind the first of them (appending costs what is
    // appended). Neither allocates unless entries are added.
    template <class T>
    void write(const std::vector<int>& tuples, const std::vector<T>& values);
    // After write(tuples, values): the entries of those tuples whose value
    // now is the kind's default (0.0, 0, "", the empty element 0) are
    // removed, the order kept; how many. A default value is no entry: it is
    // neither counted nor streamed. Costs nothing unless values holds a
    // default; then a search per such tuple and one pass over the entries.
    template <class T>
    size_t removeDefaults(const std::vector<int>& tuples, const std::vector<T>& values);
    // Removes every entry whose value is the kind's default; how many.
    size_t removeDefaults();
    // Appends an entry behind the last; tuple must be greater than the last.
    template <class T>
    void append(const int* tuple, const T& value);
    // Removes every entry for which keep(tuple) is false; the order stays.
    template <class Keep>
    size_t removeUnless(Keep keep);
    // Removes every entry of an integer or element kind whose value gone(value)
    // says is gone; the order stays. How many.
    template <class Gone>
    size_t removeValues(Gone gone);
    void clear();
    void reserve(size_t entries);

    static int compare(const int* a, const int* b, int dimension);

private:
    template <class T>
    std::vector<T>& valuesOf();
    template <class T>
    void mergeNew(const std::vector<int>& tuples, const std::vector<T>& values, std::vector<size_t>& fresh);
    // Removes every entry i for which drop(i) is true (asked in ascending
    // order, once each); the order stays. How many.
    template <class Drop>
    size_t removeWhere(Drop drop);
    // The index of the first of the entries [0, end) whose tuple is not
    // less than key.
    size_t lowerBound(const int* key, size_t end) const;
    // How many of the count tuples at keys equal the stored ones from entry
    // index on (index + count at most size()).
    size_t matchingRun(const int* keys, size_t index, size_t count) const;

    int m_dimension;
    ValueKind m_kind;
    std::vector<int> m_tuples;
    std::vector<double> m_doubles;
    std::vector<int> m_ints;
    std::vector<std::string> m_strings;
};

template <class Keep>
size_t Entries::removeUnless(Keep keep)
{
    // The entry at i is looked at before anything moves onto it.
    return removeWhere([&](size_t i) { return !keep(tuple(i)); });
}

template <class Gone>
size_t Entries::removeValues(Gone gone)
{
    if (m_kind != ValueKind::Int && m_kind != ValueKind::Element)
        return 0;
    return removeWhere([&](size_t i) { return gone(m_ints[i]); });
}

template <class Drop>
size_t Entries::removeWhere(Drop drop)
{
    const size_t n = size();
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (drop(i))
            continue;
        if (kept != i) {
            std::copy(tuple(i), tuple(i) + m_dimension, m_tuples.begin() + kept * m_dimension);
            switch (m_kind) {
            case ValueKind::Double:
                m_doubles[kept] = m_doubles[i];
                break;
            case ValueKind::String:
                m_strings[kept] = std::move(m_strings[i]);
                break;
            default:
                m_ints[kept] = m_ints[i];
            }
        }
        ++kept;
    }
    m_tuples.resize(kept * m_dimension);
    m_doubles.resize(m_kind == ValueKind::Double ? kept : 0);
    m_strings.resize(m_kind == ValueKind::String ? kept : 0);
    m_ints.resize(m_kind == ValueKind::Int || m_kind == ValueKind::Element ? kept : 0);
    return n - kept;
}

} // namespace e8host

#endif
