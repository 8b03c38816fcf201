/*
 * Turns failures found locally, reported in a remote status or caught around a remote call into
 * messages prefixed with the owner's name. Those raised at once travel as InternalException until
 * handleException gives their list to the call-back through deliver, the path directError takes
 * directly. Those meant for a waiting thread are kept in m_messages and m_state under the
 * ThreadState lock; a broadcast wakes the waiter, and handleMessages or collectMessages takes them
 * out. An exception thrown by the call-back is noted per thread, so that later catch handlers can
 * recognise it.
 */
#include "session/ErrorHandler.h"

#include "session/DefaultCallBack.h"
#include "session/RefusedEntries.h"

#include "TULK/Exceptions.h"

#include <log4cxx/logger.h>

#include <exception>
#include <utility>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ErrorHandler"));

const char* const kFailureWithoutMessage = "Host answer reported a failure without a message.";

// what() of a foreign exception may in principle be null.
const char* textOf(const std::exception& e)
{
    const char* what = e.what();
    return what ? what : "";
}

// The last exception the user call-back threw on this thread. Held until
// the next one, so that the comparison in fromCallBack never meets a reused
// address.
thread_local std::exception_ptr t_callBackException;

} // namespace

// A null name is kept as an empty one; texts then begin with ": " until setName supplies a name.
ErrorHandler::ErrorHandler(varnu::ICallBack* const& userCallBack, const char* name)
    : m_name(name ? name : ""), m_messages(), m_state(0), m_userCallBack(userCallBack)
{
}

ErrorHandler::~ErrorHandler() {}

std::string ErrorHandler::prefixed(const char* text) const
{
    std::string result(m_name);
    result += ": ";
    result += text ? text : "";
    return result;
}

varnu::ICallBack& ErrorHandler::userCallBack() const
{
    // A session always fills its slot; an empty one still reports, through
    // the same exceptions the session's default would raise.
    static DefaultCallBack fallback;
    // The slot is read once, so the pointer tested is also the pointer used.
    varnu::ICallBack* callBack = m_userCallBack;
    return callBack ? *callBack : fallback;
}

// The call-back is not involved here: it gets the message when the caught exception is passed to
// handleException.
void ErrorHandler::localError(varnu::VarnuMessageCode code, const char* text) const
{
    std::string message = prefixed(text);
    LOG4CXX_ERROR(logger, "localError(" << (text ? text : "") << ")");
    LOG4CXX_ERROR(logger, message);
    throw InternalException(code, message.c_str());
}

void ErrorHandler::directError(varnu::VarnuMessageCode code, const char* text) const
{
    std::vector<varnu::VarnuMessage> messages{varnu::VarnuMessage{code, prefixed(text)}};
    LOG4CXX_ERROR(logger, "directError(" << (text ? text : "") << ")");
    LOG4CXX_ERROR(logger, messages.front().text);
    // Nothing of this object is used after the call: the call-back may close
    // the session, and with it this handler's owner.
    deliver(messages);
}

void ErrorHandler::deliver(std::vector<varnu::VarnuMessage>& messages) const
{
    try {
        userCallBack().onMessages(messages);
    } catch (...) {
        // The note goes to a thread-local and not to a member, because the call-back may have
        // destroyed this handler. The plain rethrow below passes on the same exception object,
        // which is what lets fromCallBack find the two pointers equal.
        t_callBackException = std::current_exception();
        throw;
    }
}

bool ErrorHandler::fromCallBack()
{
    // The first test matters when nothing was noted: outside a catch handler current_exception is
    // null too, and two null pointers would compare equal.
    return t_callBackException && std::current_exception() == t_callBackException;
}

void ErrorHandler::rethrowFromCallBack(const std::exception_ptr& failure)
{
    t_callBackException = failure;
    // failure must not be null: rethrow_exception requires an exception to throw.
    std::rethrow_exception(failure);
}

InternalException ErrorHandler::internalFailure(const std::exception& e) const
{
    const std::string text = prefixed(textOf(e));
    LOG4CXX_ERROR(logger, "Exception: " << text);
    return InternalException(varnu::InternalError, text.c_str());
}

void ErrorHandler::storeLocalError(varnu::VarnuMessageCode code, const char* text)
{
    Common::ScopedLock guard(m_lock);
    storeLocalError_nolock(code, text);
}

void ErrorHandler::storeLocalError_nolock(varnu::VarnuMessageCode code, const char* text)
{
    storeMessages_nolock({varnu::VarnuMessage{code, prefixed(text)}});
}

void ErrorHandler::storeMessages_nolock(const std::vector<varnu::VarnuMessage>& messages)
{
    // Relaxed order is enough, since the caller's lock already orders the state with m_messages.
    // An empty list sets state 2 as well: hasError then answers true although there may be no
    // message to raise.
    m_state.store(2, std::memory_order_relaxed);
    for (const varnu::VarnuMessage& message : messages) {
        m_messages.push_back(message);
        LOG4CXX_ERROR(logger, message.text);
    }
    m_condition.Broadcast();
}

void ErrorHandler::addStatusMessage(std::vector<varnu::VarnuMessage>& list, const DUVE::StatusMessage& message) const
{
    list.push_back(varnu::VarnuMessage{static_cast<varnu::VarnuMessageCode>(message.code), prefixed(message.message.c_str())});
    LOG4CXX_ERROR(logger, list.back().text);
}

bool ErrorHandler::setStatus_nolock(const DUVE::Status& status)
{
    // Flags 3 without messages returns false but stores nothing and wakes nobody.
    // setAnswerStatus_nolock covers that case for answers a thread waits for.
    if (status.messages.empty())
        return status.flags == 0;
    for (const DUVE::StatusMessage& message : status.messages)
        addStatusMessage(m_messages, message);
    // Flags 0 must not overwrite the state: a failure stored earlier would no longer count as one.
    if (status.flags != 0)
        m_state.store(status.flags, std::memory_order_relaxed);
    m_condition.Broadcast();
    return status.flags == 0;
}

bool ErrorHandler::setAnswerStatus_nolock(const DUVE::Status& status)
{
    if (status.flags != 0 && status.messages.empty()) {
        // The state becomes 2 here, not the status's own flags, and the broadcast lets the waiter
        // see the failure.
        storeLocalError_nolock(varnu::InternalError, kFailureWithoutMessage);
        return false;
    }
    return setStatus_nolock(status);
}

void ErrorHandler::statusMessages(const DUVE::Status& status, std::vector<varnu::VarnuMessage>& out) const
{
    for (const DUVE::StatusMessage& message : status.messages)
        addStatusMessage(out, message);
    if (status.flags != 0 && status.messages.empty())
        out.push_back(varnu::VarnuMessage{varnu::InternalError, prefixed(kFailureWithoutMessage)});
}

bool ErrorHandler::setStatus(const DUVE::Status& status)
{
    Common::ScopedLock guard(m_lock);
    return setStatus_nolock(status);
}

void ErrorHandler::handleStatus(const DUVE::Status& status)
{
    LOG4CXX_TRACE(logger, "handleStatus(status)");
    if (status.messages.empty())
        return;
    std::vector<varnu::VarnuMessage> messages;
    {
        Common::ScopedLock guard(m_lock);
        for (const DUVE::StatusMessage& message : status.messages)
            addStatusMessage(messages, message);
    }
    throw InternalException(std::move(messages));
}

void ErrorHandler::handleMessages()
{
    LOG4CXX_TRACE(logger, m_name << ": handleMessages()");
    std::vector<varnu::VarnuMessage> messages;
    {
        Common::ScopedLock guard(m_lock);
        if (m_messages.empty())
            return;
        // Messages and state leave the store under one hold of the lock, so no other lock holder
        // sees one without the other. The block then ends the lock before the throw, as the
        // call-back must not run under it.
        messages.swap(m_messages);
        m_state.store(0, std::memory_order_relaxed);
        settleTaken_nolock(messages);
    }
    // The answers of several calls of one flush, refused for one cause, are
    // one message.
    joinRefusedEntries(messages);
    throw InternalException(std::move(messages));
}

void ErrorHandler::collectMessages(std::vector<varnu::VarnuMessage>& out)
{
    Common::ScopedLock guard(m_lock);
    m_state.store(0, std::memory_order_relaxed);
    // Taken into a list of its own so that settleTaken_nolock sees just this handler's messages,
    // not what out already held. Unlike handleMessages, this resets the state even when no message
    // is stored, and joins nothing.
    std::vector<varnu::VarnuMessage> taken;
    taken.swap(m_messages);
    settleTaken_nolock(taken);
    out.insert(out.end(), taken.begin(), taken.end());
}

void ErrorHandler::settleTaken_nolock(std::vector<varnu::VarnuMessage>&) {}

bool ErrorHandler::hasErrorBesides(varnu::VarnuMessageCode code)
{
    Common::ScopedLock guard(m_lock);
    // Messages that came with flags 0 leave the state at 0 and do not count here, whatever their
    // codes.
    if (!hasError())
        return false;
    // A failure stored without a message is no refusal either.
    if (m_messages.empty())
        return true;
    for (const varnu::VarnuMessage& message : m_messages) {
        if (message.code != code)
            return true;
    }
    return false;
}

void ErrorHandler::resetError()
{
    Common::ScopedLock guard(m_lock);
    resetError_nolock();
}

void ErrorHandler::resetError_nolock()
{
    LOG4CXX_TRACE(logger, "resetError");
    // With state 0 the list is kept, so messages that came with flags 0 wait for the next raise.
    // Once a failure is stored the whole list is dropped, those messages included.
    if (m_state.load(std::memory_order_relaxed) != 0) {
        m_state.store(0, std::memory_order_relaxed);
        m_messages.clear();
    }
}

void ErrorHandler::handleException(InternalException& e) const
{
    deliver(e.getMessages());
}

void ErrorHandler::onTimeOutException(const std::exception& e, const char* operation) const
{
    std::string text = m_name + "." + (operation ? operation : "") + ": " + textOf(e);
    LOG4CXX_FATAL(logger, "Communication Exception: " << textOf(e));
    LOG4CXX_ERROR(logger, text);
    InternalException failure(varnu::CommunicationError, text.c_str());
    // Owner and cause are kept apart from the finished text, so that claimConnectionFailure can
    // rebuild it under another name.
    failure.markConnectionFailure(m_name, textOf(e));
    throw failure;
}

void ErrorHandler::onGeneralException(const std::exception& e, const char* operation) const
{
    std::string text = m_name + "." + (operation ? operation : "") + ": " + textOf(e);
    LOG4CXX_FATAL(logger, "Exception: " << textOf(e));
    LOG4CXX_ERROR(logger, text);
    InternalException failure(varnu::InternalError, text.c_str());
    failure.markConnectionFailure(m_name, textOf(e));
    throw failure;
}

void ErrorHandler::onOtherProcessException(const std::exception& e, const char* operation) const
{
    // The application's mistake, not the connection's: the connection and
    // the process that owns it go on.
    std::string text = m_name + "." + (operation ? operation : "") + ": " + textOf(e);
    LOG4CXX_ERROR(logger, text);
    InternalException failure(varnu::InvalidUse, text.c_str());
    failure.markConnectionFailure(m_name, textOf(e));
    throw failure;
}

void ErrorHandler::onUnknownException(const char* operation) const
{
    std::string text = prefixed(operation);
    LOG4CXX_FATAL(logger, "Unknown Exception: " << (operation ? operation : ""));
    LOG4CXX_ERROR(logger, text);
    // Left unmarked, as there is no cause text to hand on; claimConnectionFailure therefore does
    // not touch it.
    throw InternalException(varnu::InternalError, text.c_str());
}

void ErrorHandler::onRemoteException(const char* operation) const
{
    try {
        // Rethrows the exception being handled to sort it by type; with none being handled this
        // would end the program. The specific types must come before std::exception, or a time-out
        // would get code 9 instead of 7. What a translator throws is not caught by the handlers
        // beside it.
        throw;
    } catch (const TULK::TimeOutException& e) {
        onTimeOutException(e, operation);
    } catch (const TULK::OtherProcessException& e) {
        onOtherProcessException(e, operation);
    } catch (const std::exception& e) {
        onGeneralException(e, operation);
    } catch (...) {
        onUnknownException(operation);
    }
}

void ErrorHandler::claimConnectionFailure(InternalException& e, const char* operation) const
{
    // The last test guards the index used below. The name test makes a repeated claim by the same
    // owner do nothing.
    if (!e.isConnectionFailure() || e.getFailedOwner() == m_name || e.getConnectionMessage() >= e.getMessages().size())
        return;
    // Refusals the operation kept may come before it (putFirst).
    varnu::VarnuMessage& told = e.getMessages()[e.getConnectionMessage()];
    // A failure told as "D.find: timed out" and claimed by V for "get" becomes "V.get: timed out";
    // the message keeps its code. Marking it again with the unchanged cause lets an outer owner
    // claim it in turn.
    const std::string text = m_name + (operation ? std::string(".") + operation : std::string()) + ": " +
                             e.getConnectionCause();
    // Logged before the assignment, which overwrites the first owner's text.
    LOG4CXX_ERROR(logger, text << " (met by " << told.text << ")");
    told.text = text;
    e.markConnectionFailure(m_name, e.getConnectionCause());
}

void ErrorHandler::castError(const char* from, const char* to) const
{
    std::string text = std::string("Cannot cast from '") + (from ? from : "") + "' to '" + (to ? to : "") + "'.";
    // Comes back when the call-back returns, so callers still need a neutral value to go on with.
    directError(varnu::InvalidUse, text.c_str());
}

} // namespace duzo4rar
