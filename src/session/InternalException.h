#ifndef DUZO4RAR_INTERNALEXCEPTION_H
#define DUZO4RAR_INTERNALEXCEPTION_H

#include "Varnu.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace duzo4rar {

// The failure that travels inside the library: the list of messages of one
// failure, in the order they were produced. Deliberately not a std::exception,
// so that no catch of standard exceptions swallows it; every public entry
// point catches it and hands the list to its object's ErrorHandler. It never
// leaves the library.
class InternalException {
public:
    // A list of exactly one message.
    InternalException(varnu::VarnuMessageCode code, const char* text);
    // Takes over an existing list (the error handler moves its store in).
    explicit InternalException(std::vector<varnu::VarnuMessage> messages);

    // Appends copies of more, in order, after the messages already held.
    void addMessages(const std::vector<varnu::VarnuMessage>& more);

    // The list itself: the user call-back receives it and may change it.
    std::vector<varnu::VarnuMessage>& getMessages() { return m_messages; }
    const std::vector<varnu::VarnuMessage>& getMessages() const { return m_messages; }

    // Marks the failure, of one message, as the connection's: a remote call
    // that failed in the remote layer, or a wait that the loss of the
    // connection or its deadline ended. owner is the name the message
    // begins with; cause is the text that tells what happened to the
    // connection, without the owner's name and operation. So that an
    // operation of another object that met it on its way (a view whose
    // domain set loads its labels) can tell it as its own
    // (ErrorHandler::claimConnectionFailure).
    void markConnectionFailure(const std::string& owner, const std::string& cause);
    // Whether it is so marked, and by whom, and the cause (empty when not).
    bool isConnectionFailure() const { return m_connectionFailure; }
    const std::string& getFailedOwner() const { return m_failedOwner; }
    const std::string& getConnectionCause() const { return m_connectionCause; }

private:
    std::vector<varnu::VarnuMessage> m_messages;
    bool m_connectionFailure = false;
    std::string m_failedOwner;
    std::string m_connectionCause;
};

// The own work of an operation that first waited for what it needed and
// kept, instead of failing on them, the host's refusals that wait met
// (refused; null when there were none): step runs, then refused is thrown.
// When step fails too, its messages follow refused's in the one failure
// thrown: both reach the application, the refusals first, as they came
// first.
void throwAfter(const std::unique_ptr<InternalException>& refused, const std::function<void()>& step);

} // namespace duzo4rar

#endif
