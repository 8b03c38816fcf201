#ifndef DUZO4RAR_SCALARFETCH_H
#define DUZO4RAR_SCALARFETCH_H

#include "session/ErrorHandler.h"

#include "Value.h"
#include "duveIds.h"

#include <utility>
#include <vector>

namespace duzo4rar {

// The fetch of a scalar's value (scalars and scalar views): the two-way find
// with an empty tuple ("find") into value; cardinality becomes whether the
// value differs from the default (1) or not (0) as soon as the host
// answered, also when its status then fails the call. A failure of the
// remote layer leaves the cardinality as it was. Throws InternalException
// through handler.
inline void fetchScalarValue(ErrorHandler& handler, DUVE::IData& data, DUVE::Value& value, int& cardinality)
{
    DUVE::Status status;
    bool differs = false;
    try {
        differs = data.find(std::vector<int>(), value, status);
    } catch (...) {
        handler.onRemoteException("find");
    }
    cardinality = differs ? 1 : 0;
    handler.handleStatus(status);
}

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
