#ifndef E2E_RECORDINGCALLBACK_H
#define E2E_RECORDINGCALLBACK_H

#include "Varnu.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace E2e {

// The messages an application's call-back got, in order, and where each of
// its calls (one report: the failed public call's) begins: one step of a
// generated run may make several public calls, each reporting on its own.
struct Reports : std::vector<varnu::VarnuMessage> {
    std::vector<std::size_t> starts;
};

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
        if (!messages.empty())
            m_messages.starts.push_back(m_messages.size());
        m_messages.insert(m_messages.end(), messages.begin(), messages.end());
        if (m_throwing && !messages.empty())
            throw varnu::Exception(messages.front().code, messages.front().text.c_str());
    }

    bool throwing() const { return m_throwing; }
    // The messages since the last take; forgotten.
    Reports take()
    {
        Reports taken = std::move(m_messages);
        m_messages = Reports();
        return taken;
    }

private:
    bool m_throwing;
    Reports m_messages;
};

} // namespace E2e

#endif
