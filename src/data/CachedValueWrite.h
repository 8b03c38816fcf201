#ifndef DUZO4RAR_CACHEDVALUEWRITE_H
#define DUZO4RAR_CACHEDVALUEWRITE_H

#include "Value.h"

#include <utility>

namespace duzo4rar {

// A write of the cached value of a scalar or scalar view, from before the
// new value goes into the cache until it was sent: unless done() is called,
// the cache takes back the record it held before and the value becomes
// unknown (cardinality -1). The next read then asks the host with that
// record as find's in-out argument: a record the host refused, or one the
// transport cannot carry (a text the session's encoding does not hold, or
// one beyond the frame limit), would fail the find as it failed the write,
// and the scalar could never be read again. Application thread; on the stack
// of one write.
class CachedValueWrite {
public:
    CachedValueWrite(DUVE::Value& value, int& cardinality)
        : m_value(value), m_cardinality(cardinality), m_before(value), m_done(false)
    {
    }
    ~CachedValueWrite()
    {
        if (m_done)
            return;
        m_value = std::move(m_before);
        m_cardinality = -1;
    }
    CachedValueWrite(const CachedValueWrite&) = delete;
    CachedValueWrite& operator=(const CachedValueWrite&) = delete;

    // The host took the value: the cache keeps it.
    void done() { m_done = true; }

private:
    DUVE::Value& m_value;
    int& m_cardinality;
    DUVE::Value m_before;
    bool m_done;
};

} // namespace duzo4rar

#endif
