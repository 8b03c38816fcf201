#ifndef DUZO4RAR_DATATESTACCESS_H
#define DUZO4RAR_DATATESTACCESS_H

// The ways into the internal state of the identifier classes that the
// self-tests and our own tests read and set, one friend per class:
// MultiDimAdminTestAccess (the default view m_Main, the writer view, the
// current flusher, the buffer list), MultiDimViewTestAccess (a view's write
// buffer m_Buffer and its own tuple), BufferTestAccess (a buffer's arrays and
// growth), SharedMultiDimTestAccess (the pending count and the host objects
// waiting to be closed) and FilterTestAccess (fixing and restricting
// positions directly). Every call touches the object directly and must run
// on the application's (the test's) thread, except where a call says that it
// locks.

#include "data/Buffer.h"
#include "data/DataCallBack.h"
#include "data/Filter.h"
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

} // namespace duzo4rar

#endif
