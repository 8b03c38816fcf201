#ifndef DUZO4RAR_GUARDEDCALL_H
#define DUZO4RAR_GUARDEDCALL_H

#include "session/ErrorHandler.h"
#include "session/InternalException.h"

namespace duzo4rar {

// The body of a public operation: an InternalException that body throws goes
// to handler (the user call-back, which may throw in turn: the default one
// raises a varnu::Exception), and the operation returns neutral. Any other
// exception passes through. handler must outlive the call.
template <class R, class F>
R guardedCall(const ErrorHandler& handler, R neutral, F body)
{
    try {
        return body();
    } catch (InternalException& e) {
        handler.handleException(e);
    }
    return neutral;
}

template <class F>
void guardedCall(const ErrorHandler& handler, F body)
{
    try {
        body();
    } catch (InternalException& e) {
        handler.handleException(e);
    }
}

} // namespace duzo4rar

#endif
