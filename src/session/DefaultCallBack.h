#ifndef DUZO4RAR_DEFAULTCALLBACK_H
#define DUZO4RAR_DEFAULTCALLBACK_H

#include "Varnu.h"

#include <vector>

namespace duzo4rar {

// The call-back a session uses while the application has installed none: it
// turns a failure's messages into one public exception. Codes 1 and 2 are
// informational and passed over; the first message with any other code
// decides the exception class and gives it its text (4 InvalidUseException,
// 5 RuntimeException, 7 CommunicationException, any other code
// varnu::Exception with that code). Later messages are not looked at. A list
// without a deciding message raises nothing. Stateless, so one instance can
// serve every session and thread.
class DefaultCallBack : public varnu::ICallBack {
public:
    ~DefaultCallBack() override;
    void onMessages(std::vector<varnu::VarnuMessage>& messages) override;
};

} // namespace duzo4rar

#endif
