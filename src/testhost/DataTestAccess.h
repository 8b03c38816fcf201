#ifndef DUZO4RAR_DATATESTACCESS_H
#define DUZO4RAR_DATATESTACCESS_H

// The ways into the internal state of the identifier classes that the
// self-tests and our own tests read and set, one friend per class:
// MultiDimAdminTestAccess (the default view m_Main, the writer view, the
// current flusher, the buffer list), MultiDimViewTestAccess (a view's write
// buffer m_Buffer and its own tuple), BufferTestAccess (a buffer's arrays and
// growth), SharedMultiDimTestAccess (the pending count and the host objects
// waiting to be closed) and FilterTestAccess (fixing and restricting
// positions directly), MultiDimIteratorTestAccess (an iterator's status,
// position and current block), MultiDimIteratorDataTestAccess (a ring's
// counters and slots) and FullDomainWriterTestAccess (a writer's batch
// size and remaining entries). Every call touches the object directly and must run
// on the application's (the test's) thread, except where a call says that it
// locks.

#include "data/Buffer.h"
#include "data/DataCallBack.h"
#include "data/Filter.h"
#include "data/FullDomainWriter.h"
#include "data/MultiDimIterator.h"
#include "data/MultiDimIteratorData.h"
#include "data/MultiDimAdmin.h"
#include "data/MultiDimView.h"
#include "data/SharedMultiDim.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/Tuple.h"

#include <cstddef>
#include <vector>

namespace duzo4rar {

class MultiDimAdminTestAccess {
public:
    static MultiDimView* main(const MultiDimAdmin& a) { return a.m_Main; }
    static MultiDimView* writer(const MultiDimAdmin& a) { return a.m_writer; }
    static DataCallBack* currentFlusher(const MultiDimAdmin& a) { return a.m_currentFlusher.get(); }
    static std::size_t bufferCount(const MultiDimAdmin& a) { return a.m_buffers.size(); }
};

class MultiDimViewTestAccess {
public:
    static BufferBase* buffer(const MultiDimView& v) { return v.m_Buffer; }
    static Tuple* ownTuple(const MultiDimView& v) { return v.m_tuple; }
    static std::size_t iteratorCount(const MultiDimView& v) { return v.m_iterators.size(); }
};

class BufferTestAccess {
public:
    // The tuples' numbers written so far.
    static std::vector<ElNr> numbers(const BufferBase& b)
    {
        return std::vector<ElNr>(b.m_ElementNumbers.begin(), b.m_ElementNumbers.begin() + b.m_usedNumbers);
    }
    static int growth(const BufferBase& b) { return b.m_growth; }
    // The element values written so far.
    static std::vector<int> values(const ElementBuffer& b)
    {
        return std::vector<int>(b.m_Values.begin(), b.m_Values.begin() + b.m_entries);
    }
    static ElNr valueBeingAdded(const ElementBuffer& b) { return b.m_valueBeingAdded; }
    // The arrays as they stand, capacity included: a flush keeps their
    // memory, so their sizes say what the buffer has held, not what it holds.
    static const std::vector<ElNr>& elementNumbers(const BufferBase& b) { return b.m_ElementNumbers; }
    template <class T>
    static const std::vector<T>& valueArray(const Buffer<T>& b)
    {
        return b.m_Values;
    }
    // The count of numbers written into the tuple array (the entries times
    // the dimension).
    static int usedNumbers(const BufferBase& b) { return b.m_usedNumbers; }
};

class SharedMultiDimTestAccess {
public:
    // Take the flush state's lock.
    static int pending(SharedMultiDim& s)
    {
        Common::ScopedLock guard(s.getLock());
        return s.m_pending;
    }
    static std::size_t deferredCloses(SharedMultiDim& s)
    {
        Common::ScopedLock guard(s.getLock());
        return s.m_deferredCloses.size();
    }
};

class FilterTestAccess {
public:
    // Fixes position index to element number n, as restrict does.
    static void fix(Filter& f, int index, ElNr n) { f.m_tuple->internalGetElement(index)->setElementNr(n); }
    // Leaves position index free, restricted to set (one user reference of
    // it taken), as restrict does.
    static void restrictTo(Filter& f, int index, BaseSet* set)
    {
        set->_addRef();
        f.m_restricting[static_cast<std::size_t>(index)] = set;
    }
    static Tuple* tuple(const Filter& f) { return f.m_tuple; }
};

class MultiDimIteratorTestAccess {
public:
    static MultiDimIterator::IteratorStatus status(const MultiDimIterator& i) { return i.m_status; }
    static int position(const MultiDimIterator& i) { return i.m_position; }
    static const DataBlockBase* block(const MultiDimIterator& i) { return i.m_block; }
    static int dataVersion(const MultiDimIterator& i) { return i.m_dataVersion; }
};

// Each call takes the ring's lock.
class MultiDimIteratorDataTestAccess {
public:
    struct Counters {
        int blockCount;
        int blocksAhead;
        int current;
        int requested;
        int generation;
        int busy;
    };
    static Counters counters(MultiDimIteratorData& r)
    {
        Common::ScopedLock guard(r.getLock());
        return Counters{r.m_blockCount, r.m_blocksAhead, r.m_current, r.m_requested, r.m_generation, r.m_busy};
    }
    // The sequence number held by each slot, -2 for an empty slot.
    static std::vector<int> slotSeqNrs(MultiDimIteratorData& r)
    {
        Common::ScopedLock guard(r.getLock());
        std::vector<int> seqNrs;
        for (const DataBlockBase* block : r.m_slots)
            seqNrs.push_back(block ? block->getSeqNr() : -2);
        return seqNrs;
    }
    static const DataBlockBase* slot(MultiDimIteratorData& r, std::size_t k)
    {
        Common::ScopedLock guard(r.getLock());
        return r.m_slots[k];
    }
};

class FullDomainWriterTestAccess {
public:
    static int remaining(const FullDomainWriter& w) { return w.m_remaining; }
    // The room of the writer's batch tuples and values, before it wrote
    // anything: what the thread's last writer left it.
    static std::size_t tuplesRoom(const FullDomainWriter& w) { return w.m_batchTuples.capacity(); }
    template <class Writer>
    static std::size_t valuesRoom(const Writer& w)
    {
        return w.m_values.capacity();
    }
};

} // namespace duzo4rar

#endif
