#ifndef DUZO4RAR_DATABLOCK_H
#define DUZO4RAR_DATABLOCK_H

#include "sets/ElNr.h"

#include "TULK/Packet.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace duzo4rar {

// The read blocks of the value iterators, one family:
// - DataBlockBase, the tuple half: up to capacity tuples of dimension
//   element numbers each, row after row, and a search over them;
// - DataBlock<T>, the value half, one value per tuple, for int (integer and
//   element values), double and std::string.
//
// A block holds one answer of the host's iterator (the flush payload's two
// lists) under its sequence number; the ring (MultiDimIteratorData) marks a
// block's content invalid with sequence number -1 and reuses the block for a
// later answer that fits its capacity.
//
// Threads: a block belongs to whoever holds it; the ring hands it between
// the TULK thread that fills it (outside any lock, after taking it out of
// its slot) and the application thread that reads it. No lock of its own.
class DataBlockBase {
public:
    // Room for capacity tuples; size 0; sequence number -1.
    DataBlockBase(std::size_t capacity, int dimension);
    virtual ~DataBlockBase();
    DataBlockBase(const DataBlockBase&) = delete;
    DataBlockBase& operator=(const DataBlockBase&) = delete;

    std::size_t getCapacity() const { return m_capacity; }
    std::size_t getSize() const { return m_size; }
    int getDimension() const { return m_dimension; }
    int getSeqNr() const { return m_seqNr; }
    void setSeqNr(int seqNr) { m_seqNr = seqNr; }
    // The first element number of tuple i (i below getSize()).
    const ElNr* getTuple(int i) const { return m_tuples.get() + static_cast<std::size_t>(i) * m_dimension; }
    // The first value of the last answer (DataBlock<T>'s T), valid until the
    // next; null before the first.
    const void* getValues() const { return m_valueData; }
    // Whether value i of the last answer came as it was sent: false for a
    // text the session's encoding cannot carry, which the block holds empty.
    bool carried(int i) const
    {
        return m_notCarried.empty() ||
               !std::binary_search(m_notCarried.begin(), m_notCarried.end(), static_cast<std::size_t>(i));
    }
    // The values of the last answer that did not come (indices, ascending);
    // every answer sets them anew.
    void setNotCarried(const std::vector<std::size_t>& indices) { m_notCarried = indices; }

    // The index of the first tuple not smaller than key (dimension numbers,
    // compared position by position, the first most significant, as signed
    // 32-bit numbers); -2 when key lies before the first tuple, -1 when it
    // lies after the last. 0 for dimension 0. The block must not be empty.
    int lowerBound(const ElNr* key) const;

protected:
    // Copies size tuples (size x dimension numbers) and sets size; the
    // caller checked the capacity.
    void updateTuples(const TULK::PackedList<int>& tuples, std::size_t size, int seqNr);
    // Set by the value half after each answer.
    const void* m_valueData;

private:
    // <0, 0, >0 as tuple i is smaller than, equal to or greater than key.
    int compare(int i, const ElNr* key) const;

    int m_seqNr;
    int m_dimension;
    std::size_t m_capacity;
    std::size_t m_size;
    // capacity x dimension numbers, left uninitialised: every answer
    // overwrites what it uses.
    std::unique_ptr<ElNr[]> m_tuples;
    std::vector<std::size_t> m_notCarried;
};

template <class T>
class DataBlock : public DataBlockBase {
public:
    DataBlock(std::size_t capacity, int dimension);
    ~DataBlock() override;

    // The packed form the host's answer arrives in: int and double lists
    // read in place from the received packet, texts as a vector.
    using Values = typename std::conditional<std::is_same<T, std::string>::value, std::vector<std::string>,
                                             TULK::PackedList<T> >::type;

    // One answer: size becomes values.size(), the tuples and values are
    // copied (one block copy each; texts assigned, reusing their storage),
    // the sequence number is seqNr. tuples must hold values.size() x
    // dimension numbers and the capacity must suffice (the ring checks both).
    void update(const TULK::PackedList<int>& tuples, const Values& values, int seqNr);
    // The same from vectors.
    void update(const std::vector<int>& tuples, const std::vector<T>& values, int seqNr);
    // The value of tuple i (i below getSize()).
    const T* getValue(int i) const { return &m_values[static_cast<std::size_t>(i)]; }

private:
    // capacity values; ints and doubles left uninitialised.
    std::unique_ptr<T[]> m_values;
};

extern template class DataBlock<int>;
extern template class DataBlock<double>;
extern template class DataBlock<std::string>;

} // namespace duzo4rar

#endif
