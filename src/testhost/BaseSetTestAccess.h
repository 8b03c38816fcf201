#ifndef DUZO4RAR_BASESETTESTACCESS_H
#define DUZO4RAR_BASESETTESTACCESS_H

#include "sets/BaseSet.h"

#include <cstddef>
#include <vector>

namespace duzo4rar {

// The one way into the write buffers of a BaseSet that the self-tests and
// our own tests read: the pending inserts (temporary and real numbers), the
// pending deletes and the cached cardinality. Every call reads the set
// directly, takes no lock and must run on the set's (the test's) thread.
class BaseSetTestAccess {
public:
    static const BaseSet::InsertMap& temporary(const BaseSet& s) { return s.m_tempInserts; }
    static const BaseSet::InsertMap& real(const BaseSet& s) { return s.m_realInserts; }
    // The pending inserts of new (temporarily numbered) elements, and of
    // elements with real numbers, explicit and implied ones alike.
    static std::size_t temporaryCount(const BaseSet& s) { return s.m_tempInserts.size(); }
    static std::size_t realCount(const BaseSet& s) { return s.m_realInserts.size(); }
    // The flag of n in the map: 1 explicit, 0 implied, -1 absent.
    static int flag(const BaseSet::InsertMap& inserts, ElNr n)
    {
        BaseSet::InsertMap::const_iterator it = inserts.find(n);
        return it == inserts.end() ? -1 : (it->second ? 1 : 0);
    }
    static int deleteCount(const BaseSet& s) { return s.m_deleteCount; }
    static std::size_t deleteSlots(const BaseSet& s) { return s.m_deletes.size(); }
    static std::vector<ElNr> deletes(const BaseSet& s)
    {
        return std::vector<ElNr>(s.m_deletes.begin(), s.m_deletes.begin() + s.m_deleteCount);
    }
    static int cachedCardinality(const BaseSet& s) { return s.m_cardinality; }
    // The loaded contents (a subset's element numbers as the host sent them).
    static const std::vector<ElNr>& elements(const BaseSet& s) { return s.m_elements; }
};

} // namespace duzo4rar

#endif
