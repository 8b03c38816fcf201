#ifndef VARNU_TESTS_COLLECTINGCALLBACK_H
#define VARNU_TESTS_COLLECTINGCALLBACK_H

#include "Varnu.h"

#include <vector>

namespace TestSupport {

// An application call-back that keeps every message and returns, so the
// failed operation goes on to return its neutral value.
class CollectingCallBack : public varnu::ICallBack {
public:
    void onMessages(std::vector<varnu::VarnuMessage>& messages) override
    {
        ++calls;
        received.insert(received.end(), messages.begin(), messages.end());
    }
    int calls = 0;
    std::vector<varnu::VarnuMessage> received;
};

} // namespace TestSupport

#endif
