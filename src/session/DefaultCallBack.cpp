/*
 * Walks a failure's messages in order and leaves by an exception at the first one that is not
 * informational; control returns to the caller only when there was none.
 */
#include "session/DefaultCallBack.h"

namespace duzo4rar {

DefaultCallBack::~DefaultCallBack() {}

void DefaultCallBack::onMessages(std::vector<varnu::VarnuMessage>& messages)
{
    // For codes 2, 7, 4 the 2 is skipped and the 7 throws CommunicationException; the 4 is never
    // reached.
    for (const varnu::VarnuMessage& message : messages) {
        // Switch on the raw value: host codes need not be enumerators.
        switch (static_cast<int32_t>(message.code)) {
        case 1:
        case 2:
            continue;
        case varnu::InvalidUse:
            throw varnu::InvalidUseException(message.text.c_str());
        case varnu::RuntimeError:
            throw varnu::RuntimeException(message.text.c_str());
        case varnu::CommunicationError:
            throw varnu::CommunicationException(message.text.c_str());
        default:
            throw varnu::Exception(message.code, message.text.c_str());
        }
    }
}

} // namespace duzo4rar
