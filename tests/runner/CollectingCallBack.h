#ifndef VARNU_TESTS_COLLECTINGCALLBACK_H
#define VARNU_TESTS_COLLECTINGCALLBACK_H

#include "Varnu.h"

#include <string>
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

// The messages callBack received so far as "<code> <text>"; it forgets them
// and its calls.
inline std::vector<std::string> takeCodedTexts(CollectingCallBack& callBack)
{
    std::vector<std::string> texts;
    for (const varnu::VarnuMessage& m : callBack.received)
        texts.push_back(std::to_string(m.code) + " " + m.text);
    callBack.received.clear();
    callBack.calls = 0;
    return texts;
}

} // namespace TestSupport

#endif
