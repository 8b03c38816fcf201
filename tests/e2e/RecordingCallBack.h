#ifndef E2E_RECORDINGCALLBACK_H
#define E2E_RECORDINGCALLBACK_H

#include "Varnu.h"

#include <vector>

namespace E2e {

// An application's call-back in one of two modes: it keeps every message
// and returns (the failed operation returns its neutral value), or it keeps
// them and throws the first as the library's default call-back would, so
// that the operation stops where an application's exception stops it.
// Called on the thread of the failed call; used by that thread only.
class RecordingCallBack : public varnu::ICallBack {
public:
    explicit RecordingCallBack(bool throwing) : m_throwing(throwing) {}

    void onMessages(std::vector<varnu::VarnuMessage>& messages) override
    {
        m_messages.insert(m_messages.end(), messages.begin(), messages.end());
        if (m_throwing && !messages.empty())
            throw varnu::Exception(messages.front().code, messages.front().text.c_str());
    }

    bool throwing() const { return m_throwing; }
    // The messages since the last take; forgotten.
    std::vector<varnu::VarnuMessage> take()
    {
        std::vector<varnu::VarnuMessage> taken;
        taken.swap(m_messages);
        return taken;
    }

private:
    bool m_throwing;
    std::vector<varnu::VarnuMessage> m_messages;
};

} // namespace E2e

#endif
