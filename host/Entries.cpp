#include "Entries.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace e8host {

Entries::Entries(int dimension, ValueKind kind) : m_dimension(dimension), m_kind(kind)
{
    if (dimension < 1)
        throw std::invalid_argument("an identifier has at least one position");
}

int Entries::compare(const int* a, const int* b, int dimension)
{
    for (int p = 0; p < dimension; ++p) {
        if (a[p] != b[p])
            return a[p] < b[p] ? -1 : 1;
    }
    return 0;
}

size_t Entries::lowerBound(const int* key) const
{
    return lowerBound(key, size());
}

size_t Entries::lowerBound(const int* key, size_t end) const
{
    size_t lo = 0;
    size_t hi = end;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (compare(tuple(mid), key, m_dimension) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

size_t Entries::matchingRun(const int* keys, size_t index, size_t count) const
{
    const size_t d = static_cast<size_t>(m_dimension);
    // Block-wise first: a block that differs is then searched tuple by tuple,
    // so a mismatch costs at most one block twice.
    const size_t block = 256;
    size_t run = 0;
    while (count - run >= block &&
           std::memcmp(keys + run * d, tuple(index + run), block * d * sizeof(int)) == 0)
        run += block;
    while (run < count && compare(keys + run * d, tuple(index + run), m_dimension) == 0)
        ++run;
    return run;
}

bool Entries::find(const int* key, size_t& index) const
{
    index = lowerBound(key);
    return index < size() && compare(tuple(index), key, m_dimension) == 0;
}

template <>
std::vector<double>& Entries::valuesOf<double>()
{
    return m_doubles;
}
template <>
std::vector<int>& Entries::valuesOf<int>()
{
    return m_ints;
}
template <>
std::vector<std::string>& Entries::valuesOf<std::string>()
{
    return m_strings;
}

template <class T>
void Entries::write(const std::vector<int>& tuples, const std::vector<T>& values)
{
    std::vector<T>& stored = valuesOf<T>();
    const size_t count = values.size();
    std::vector<size_t> fresh; // batch indices of tuples not stored yet
    // Whole-array writes come in tuple order: the entry after the last run
    // written is tried before searching, and the run goes on as far as the
    // batch's tuples match the stored ones.
    size_t next = 0;
    size_t k = 0;
    while (k < count) {
        const int* key = tuples.data() + k * m_dimension;
        size_t index = next;
        if (!(index < size() && compare(tuple(index), key, m_dimension) == 0) && !find(key, index)) {
            fresh.push_back(k++);
            continue;
        }
        const size_t run = matchingRun(key, index, std::min(count - k, size() - index));
        std::copy(values.data() + k, values.data() + k + run, stored.data() + index);
        k += run;
        next = index + run;
    }
    if (!fresh.empty())
        mergeNew(tuples, values, fresh);
}

template <class T>
void Entries::mergeNew(const std::vector<int>& tuples, const std::vector<T>& values, std::vector<size_t>& fresh)
{
    const size_t d = static_cast<size_t>(m_dimension);
    auto key = [&](size_t k) { return tuples.data() + k * d; };
    // Stable: of equal tuples the later write comes last and is the one kept.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [&](size_t a, size_t b) { return compare(key(a), key(b), m_dimension) < 0; });
    size_t unique = 0;
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (unique > 0 && compare(key(fresh[unique - 1]), key(fresh[i]), m_dimension) == 0)
            fresh[unique - 1] = fresh[i];
        else
            fresh[unique++] = fresh[i];
    }
    fresh.resize(unique);

    // In place from the back: the stored entries [0, old) and the fresh ones
    // meet in [0, old + unique); an entry moves at most once, and only the
    // entries behind the first fresh tuple move at all.
    std::vector<T>& stored = valuesOf<T>();
    const size_t old = size();
    m_tuples.resize((old + unique) * d);
    stored.resize(old + unique);
    int* const base = m_tuples.data();
    size_t i = old; // stored entries [0, i) are not placed yet
    size_t out = old + unique;
    for (size_t f = unique; f-- > 0;) {
        // No stored tuple equals a fresh one: write() looked each up.
        const size_t until = lowerBound(key(fresh[f]), i);
        while (i > until) {
            --i;
            --out;
            std::copy(base + i * d, base + (i + 1) * d, base + out * d);
            stored[out] = std::move(stored[i]);
        }
        --out;
        std::copy(key(fresh[f]), key(fresh[f]) + d, base + out * d);
        stored[out] = values[fresh[f]];
    }
}

namespace {

bool isDefault(double value)
{
    return value == 0.0;
}

bool isDefault(int value)
{
    return value == 0;
}

bool isDefault(const std::string& value)
{
    return value.empty();
}

} // namespace

template <class T>
size_t Entries::removeDefaults(const std::vector<int>& tuples, const std::vector<T>& values)
{
    const std::vector<T>& stored = valuesOf<T>();
    std::vector<size_t> indices;
    for (size_t k = 0; k < values.size(); ++k) {
        if (!isDefault(values[k]))
            continue;
        // The tuple's value is the later of its writes: look at what is stored.
        size_t index = 0;
        if (find(tuples.data() + k * m_dimension, index) && isDefault(stored[index]))
            indices.push_back(index);
    }
    if (indices.empty())
        return 0;
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    size_t next = 0;
    return removeWhere([&](size_t i) {
        const bool listed = next < indices.size() && indices[next] == i;
        next += listed ? 1 : 0;
        return listed;
    });
}

size_t Entries::removeDefaults()
{
    switch (m_kind) {
    case ValueKind::Double:
        return removeWhere([this](size_t i) { return isDefault(m_doubles[i]); });
    case ValueKind::String:
        return removeWhere([this](size_t i) { return isDefault(m_strings[i]); });
    default:
        return removeWhere([this](size_t i) { return isDefault(m_ints[i]); });
    }
}

template <class T>
void Entries::append(const int* key, const T& value)
{
    if (!empty() && compare(tuple(size() - 1), key, m_dimension) >= 0)
        throw std::invalid_argument("entries are appended in ascending tuple order");
    m_tuples.insert(m_tuples.end(), key, key + m_dimension);
    valuesOf<T>().push_back(value);
}

void Entries::clear()
{
    m_tuples.clear();
    m_doubles.clear();
    m_ints.clear();
    m_strings.clear();
}

void Entries::reserve(size_t entries)
{
    m_tuples.reserve(entries * m_dimension);
    switch (m_kind) {
    case ValueKind::Double:
        m_doubles.reserve(entries);
        break;
    case ValueKind::String:
        m_strings.reserve(entries);
        break;
    default:
        m_ints.reserve(entries);
    }
}

template void Entries::write<double>(const std::vector<int>&, const std::vector<double>&);
template void Entries::write<int>(const std::vector<int>&, const std::vector<int>&);
template void Entries::write<std::string>(const std::vector<int>&, const std::vector<std::string>&);
template size_t Entries::removeDefaults<double>(const std::vector<int>&, const std::vector<double>&);
template size_t Entries::removeDefaults<int>(const std::vector<int>&, const std::vector<int>&);
template size_t Entries::removeDefaults<std::string>(const std::vector<int>&, const std::vector<std::string>&);
template void Entries::append<double>(const int*, const double&);
template void Entries::append<int>(const int*, const int&);
template void Entries::append<std::string>(const int*, const std::string&);

} // namespace e8host
