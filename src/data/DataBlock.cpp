/*
 * Copies an iterator answer into arrays allocated once at construction, and finds a tuple in them
 * by binary search. An update fills the tuple half first, then the values, and last publishes the
 * value pointer that the base class hands out untyped. The copies check no bounds, so sizes must
 * be settled before the call. The search relies on the tuples standing in ascending order and
 * reads only the tuple half.
 */
#include "data/DataBlock.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.DataBlock"));
}

DataBlockBase::DataBlockBase(std::size_t capacity, int dimension)
    : m_valueData(nullptr), m_seqNr(-1), m_withheldCode(0), m_withheldText(), m_dimension(dimension), m_capacity(capacity), m_size(0),
      m_tuples(new ElNr[capacity * static_cast<std::size_t>(dimension)])
{
    LOG4CXX_TRACE(logger, "ctor");
}

DataBlockBase::~DataBlockBase()
{
    LOG4CXX_TRACE(logger, "dtor");
}

void DataBlockBase::updateTuples(const TULK::PackedList<int>& tuples, std::size_t size, int seqNr)
{
    static_assert(sizeof(ElNr) == sizeof(int), "element numbers travel as ints");
    // The caller checked tuples.size() == size x dimension.
    tuples.copyTo(m_tuples.get());
    m_size = size;
    m_seqNr = seqNr;
    m_withheldCode = 0;
    m_withheldText.clear();
}

int DataBlockBase::compare(int i, const ElNr* key) const
{
    const ElNr* tuple = getTuple(i);
    for (int p = 0; p < m_dimension; ++p) {
        // Numbers of one position come from one root set: the difference of
        // two of them never overflows, but a comparison needs no difference.
        if (tuple[p] != key[p])
            return tuple[p] < key[p] ? -1 : 1;
    }
    return 0;
}

int DataBlockBase::lowerBound(const ElNr* key) const
{
    LOG4CXX_TRACE(logger, "lowerBound()");
    if (m_dimension == 0)
        return 0;
    int c = compare(0, key);
    if (c == 0)
        return 0;
    if (c > 0)
        return -2;
    const int last = static_cast<int>(m_size) - 1;
    c = compare(last, key);
    if (c == 0)
        return last;
    // A block of one tuple always returns by here, so the loop below starts with lo < hi.
    if (c < 0)
        return -1;
    // tuple lo < key < tuple hi
    int lo = 0;
    int hi = last;
    while (hi != lo + 1) {
        // With hi at least lo + 2, mid lies strictly between them, so each round narrows the
        // range. For first numbers 10, 20, 30, 40 and key 25, mid 2 sets hi to 2, mid 1 sets lo to
        // 1, and the result is 2.
        const int mid = lo + (hi - lo + 1) / 2;
        c = compare(mid, key);
        if (c == 0)
            return mid;
        if (c < 0)
            lo = mid;
        else
            hi = mid;
    }
    return lo + 1;
}

template <class T>
DataBlock<T>::DataBlock(std::size_t capacity, int dimension)
    : DataBlockBase(capacity, dimension), m_values(new T[capacity])
{
}

template <class T>
DataBlock<T>::~DataBlock()
{
}

template <class T>
void DataBlock<T>::update(const TULK::PackedList<int>& tuples, const Values& values, int seqNr)
{
    // The count comes from the values because at dimension 0 the tuple list is empty whatever the
    // number of entries.
    updateTuples(tuples, values.size(), seqNr);
    if constexpr (std::is_same<T, std::string>::value)
        std::copy(values.begin(), values.end(), m_values.get());
    else
        values.copyTo(m_values.get());
    m_valueData = m_values.get();
}

template <class T>
void DataBlock<T>::update(const std::vector<int>& tuples, const std::vector<T>& values, int seqNr)
{
    if constexpr (std::is_same<T, std::string>::value)
        update(TULK::PackedList<int>(tuples), values, seqNr);
    else
        update(TULK::PackedList<int>(tuples), TULK::PackedList<T>(values), seqNr);
}

// The member templates are defined only here, so a further value type needs its own instantiation
// to link.
template class DataBlock<int>;
template class DataBlock<double>;
template class DataBlock<std::string>;

} // namespace duzo4rar
