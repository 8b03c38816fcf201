#include "data/DataBlock.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.DataBlock"));
}

DataBlockBase::DataBlockBase(std::size_t capacity, int dimension)
    : m_valueData(nullptr), m_seqNr(-1), m_dimension(dimension), m_capacity(capacity), m_size(0), m_tuples()
{
    // Reserved, not filled: every answer overwrites what it uses.
    m_tuples.reserve(capacity * static_cast<std::size_t>(dimension));
    LOG4CXX_TRACE(logger, "ctor");
}

DataBlockBase::~DataBlockBase()
{
    LOG4CXX_TRACE(logger, "dtor");
}

void DataBlockBase::updateTuples(const std::vector<int>& tuples, std::size_t size, int seqNr)
{
    m_tuples.assign(tuples.begin(),
                    tuples.begin() + static_cast<std::ptrdiff_t>(size * static_cast<std::size_t>(m_dimension)));
    m_size = size;
    m_seqNr = seqNr;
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
    if (c < 0)
        return -1;
    // tuple lo < key < tuple hi
    int lo = 0;
    int hi = last;
    while (hi != lo + 1) {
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
DataBlock<T>::DataBlock(std::size_t capacity, int dimension) : DataBlockBase(capacity, dimension), m_values()
{
    m_values.reserve(capacity);
}

template <class T>
DataBlock<T>::~DataBlock()
{
}

template <class T>
void DataBlock<T>::update(const std::vector<int>& tuples, const std::vector<T>& values, int seqNr)
{
    updateTuples(tuples, values.size(), seqNr);
    m_values.assign(values.begin(), values.end());
    m_valueData = m_values.data();
}

template class DataBlock<int>;
template class DataBlock<double>;
template class DataBlock<std::string>;

} // namespace duzo4rar
