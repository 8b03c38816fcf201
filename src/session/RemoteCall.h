#ifndef DUZO4RAR_REMOTECALL_H
#define DUZO4RAR_REMOTECALL_H

#include "session/ErrorHandler.h"

#include "duveRec.h"

#include <type_traits>

namespace duzo4rar {

// One two-way remote call: call(status) runs with a fresh status; an
// exception of the remote layer is translated by handler for operation
// (code 7 for a time-out, 9 for anything else), then any message in the
// status fails the call (handleStatus, the host's codes kept). Returns the
// call's answer. Takes handler's lock only to read the status, never across
// the call; handler must outlive it.
template <class F>
auto remoteCall(ErrorHandler& handler, const char* operation, F call)
{
    DUVE::Status status;
    typedef decltype(call(status)) Answer;
    if constexpr (std::is_void<Answer>::value) {
        try {
            call(status);
        } catch (...) {
            handler.onRemoteException(operation);
        }
        handler.handleStatus(status);
    } else {
        Answer answer{};
        try {
            answer = call(status);
        } catch (...) {
            handler.onRemoteException(operation);
        }
        handler.handleStatus(status);
        return answer;
    }
}

} // namespace duzo4rar

#endif
