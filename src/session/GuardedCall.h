#ifndef DUZO4RAR_GUARDEDCALL_H
#define DUZO4RAR_GUARDEDCALL_H

#include "session/ErrorHandler.h"
#include "session/InternalException.h"

#include <exception>
#include <functional>
#include <memory>

namespace duzo4rar {

// The body of a public operation: an InternalException that body throws goes
// to handler (the user call-back, which may throw in turn: the default one
// raises a varnu::Exception), and the operation returns neutral. A standard
// exception of the body's own (std::bad_alloc, std::length_error, ...)
// goes there as code 9 with its text. What the call-back threw passes
// through unchanged, and so does anything that is no standard exception.
// handler must outlive the call.
template <class R, class F>
R guardedCall(const ErrorHandler& handler, R neutral, F body)
{
    try {
        return body();
    } catch (InternalException& e) {
        handler.handleException(e);
    } catch (const std::exception& e) {
        if (ErrorHandler::fromCallBack())
            throw;
        InternalException failure = handler.internalFailure(e);
        handler.handleException(failure);
    }
    return neutral;
}

template <class F>
void guardedCall(const ErrorHandler& handler, F body)
{
    guardedCall(handler, 0, [&body]() {
        body();
        return 0;
    });
}

// guardedCall for a public operation named operation that uses other
// objects on its way (the sets a view looks its labels up in, say): a
// failure of the connection one of them met is told as the operation's own
// (ErrorHandler::claimConnectionFailure) before it goes to handler.
template <class R, class F>
R guardedOperation(const ErrorHandler& handler, const char* operation, R neutral, F body)
{
    return guardedCall(handler, neutral, [&]() -> R {
        try {
            return body();
        } catch (InternalException& e) {
            handler.claimConnectionFailure(e, operation);
            throw;
        }
    });
}

template <class F>
void guardedOperation(const ErrorHandler& handler, const char* operation, F body)
{
    guardedOperation(handler, operation, 0, [&body]() {
        body();
        return 0;
    });
}

// The end of an operation that answers (a read) and whose wait kept what
// the host refused of other writes (refused, null for none): work, its own
// part, runs first; then refused goes to handler's call-back (which may
// throw: the default one does), and the operation's answer stands, as work
// left it. When work fails, refused goes first in its failure: each message
// is reported once, never instead of the operation's own work.
inline void reportAfter(const ErrorHandler& handler, const std::unique_ptr<InternalException>& refused,
                        const std::function<void()>& work)
{
    try {
        work();
    } catch (InternalException& e) {
        if (refused)
            e.putFirst(refused->getMessages());
        throw;
    }
    if (refused) {
        InternalException kept(*refused);
        handler.handleException(kept);
    }
}

} // namespace duzo4rar

#endif
