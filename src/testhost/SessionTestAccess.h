#ifndef DUZO4RAR_SESSIONTESTACCESS_H
#define DUZO4RAR_SESSIONTESTACCESS_H

#include "session/Session.h"

#include "Common/Lock.h"

#include <cstddef>

namespace duzo4rar {

// The one way into the internal state of a Session that the self-tests (the
// base fixture and the fixtures on it) and our own tests read and set. Every
// call touches the session directly, takes no lock and must run on the
// session's (the test's) thread.
class SessionTestAccess {
public:
    // The wait time-out of the session's receivers.
    static const Common::TimeDelta& timeout(const Session& s) { return s.m_timeout; }
    static void setTimeout(Session& s, const Common::TimeDelta& timeout) { s.m_timeout = timeout; }
    // The session's own copy of the configuration (what getConfig returns),
    // writable.
    static Config& config(Session& s) { return s.m_config; }
    // The budget bytes reserved by write buffers.
    static int bufferSize(const Session& s) { return s.m_BufferSize; }
    static void setBufferSize(Session& s, int bytes) { s.m_BufferSize = bytes; }
    static int temporaryCount(const Session& s) { return s.m_temporaryCount; }
    static void setTemporaryCount(Session& s, int count) { s.m_temporaryCount = count; }
    static std::size_t dataCount(const Session& s) { return s.m_data.size(); }
    static std::size_t elementSpaceCount(const Session& s) { return s.m_elementSpaces.size(); }
    static std::size_t procedureCount(const Session& s) { return s.m_procedures.size(); }
    // Whether the session still holds the host process it started.
    static bool hasHostProcess(const Session& s) { return s.m_hostProcess.get() != nullptr; }
    // The registered tuples and element objects.
    static std::size_t tupleCount(const Session& s) { return s.m_tuples.size(); }
    static std::size_t elementCount(const Session& s) { return s.m_elements.size(); }
    static std::size_t filterCount(const Session& s) { return s.m_filters.size(); }
    // The generations closeAllData ended and keeps for the objects the
    // application still holds.
    static std::size_t endedCount(const Session& s) { return s.m_ended.size(); }
    // Marks the open identifier of that name as changed; it must be open.
    static void markChanged(Session& s, const char* name) { s.m_data.find(Session::Name(name))->second.changed = true; }
    // The flush state: request number, outstanding and failed flushes, the
    // buffering identifiers and the dirty and set-delete marks.
    static int requestNr(const Session& s) { return s.getCurrentRequestNr(); }
    static void setRequestNr(Session& s, int requestNr) { s.m_requestNr = requestNr; }
    static int activeFlushCount(Session& s)
    {
        Common::ScopedLock guard(s.m_errorHandler->getLock());
        return s.m_activeFlushCount;
    }
    static std::size_t failedFlushCount(Session& s)
    {
        Common::ScopedLock guard(s.m_errorHandler->getLock());
        return s.m_failedFlushes.size();
    }
    static std::size_t bufferingCount(const Session& s) { return s.m_Buffers.size(); }
    static bool dirty(const Session& s) { return s.m_dirty; }
    // The watch of the session's connection, which a test may tell of a lost
    // connection (any thread) as the transport would.
    static ConnectionWatch& connectionWatch(Session& s) { return *s.m_connectionWatch; }
    static bool setDeletePending(const Session& s) { return s.m_setDelete; }
};

} // namespace duzo4rar

#endif
