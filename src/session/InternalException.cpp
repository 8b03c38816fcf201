/*
 * Carries a failure's messages through the library and joins the failures of two successive steps
 * into one, so that neither is lost.
 */
#include "session/InternalException.h"

#include <utility>

namespace duzo4rar {

InternalException::InternalException(varnu::VarnuMessageCode code, const char* text)
    : m_messages{varnu::VarnuMessage{code, text ? text : ""}}
{
}

InternalException::InternalException(std::vector<varnu::VarnuMessage> messages)
    : m_messages(std::move(messages))
{
}

void InternalException::addMessages(const std::vector<varnu::VarnuMessage>& more)
{
    m_messages.insert(m_messages.end(), more.begin(), more.end());
}

void InternalException::markConnectionFailure(const std::string& owner, const std::string& cause)
{
    m_connectionFailure = true;
    m_failedOwner = owner;
    m_connectionCause = cause;
}

void throwAfter(const std::unique_ptr<InternalException>& refused, const std::function<void()>& step)
{
    try {
        step();
    } catch (InternalException& e) {
        // Nothing to join: the bare throw passes the step's own exception on, its connection mark
        // included.
        if (!refused)
            throw;
        // Refusals {A} and a step failing with {B} leave as {A, B}. The throw copies the object,
        // so the caller still owns refused.
        refused->addMessages(e.getMessages());
        throw *refused;
    }
    if (refused)
        throw *refused;
}

} // namespace duzo4rar
