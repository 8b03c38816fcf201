#ifndef DUZO4RAR_INTERNALEXCEPTION_H
#define DUZO4RAR_INTERNALEXCEPTION_H

#include "Varnu.h"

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

private:
    std::vector<varnu::VarnuMessage> m_messages;
};

} // namespace duzo4rar

#endif
