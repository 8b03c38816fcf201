#ifndef E8HOST_HOSTSTATUS_H
#define E8HOST_HOSTSTATUS_H

#include "StoreTypes.h"

#include "duveRec.h"

#include <string>

namespace e8host {

// A refused call as the client reads it: status flags 1 and one message
// with the refusal's code and text appended.
inline void refuse(DUVE::Status& status, int code, const std::string& text)
{
    DUVE::StatusMessage message;
    message.code = code;
    message.message = text;
    status.flags = 1;
    status.messages.push_back(message);
}

inline void refuse(DUVE::Status& status, const Refusal& refusal)
{
    refuse(status, refusal.code(), refusal.what());
}

} // namespace e8host

#endif
