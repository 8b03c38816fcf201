#ifndef ERRORS_ERRORTESTSUPPORT_H
#define ERRORS_ERRORTESTSUPPORT_H

#include "session/DefaultCallBack.h"
#include "session/InternalException.h"
#include "duveRec.h"
#include "Varnu.h"
#include "CollectingCallBack.h"

#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ErrorTest {

using TestSupport::CollectingCallBack;

// An exception type of the application's own.
struct ApplicationError {
    std::string text;
};

// An application call-back that throws its own exception.
class ThrowingCallBack : public varnu::ICallBack {
public:
    void onMessages(std::vector<varnu::VarnuMessage>& messages) override
    {
        throw ApplicationError{messages.empty() ? std::string() : messages.front().text};
    }
};

// Records every failure; the first one then closes all data, the session,
// or both in this order, as closes says; with throwing set, each one then
// raises as the default call-back does. first runs in the first call before
// any of that.
class RecordingCallBack : public varnu::ICallBack {
public:
    enum Closes { CloseNothing, CloseAllData, CloseSession, CloseAllDataThenSession };

    RecordingCallBack(varnu::ISession* session, Closes closes, bool throwing)
        : m_session(session), m_closes(closes), m_throwing(throwing)
    {
    }
    void onMessages(std::vector<varnu::VarnuMessage>& messages) override
    {
        ++calls;
        received.insert(received.end(), messages.begin(), messages.end());
        if (calls == 1) {
            if (first)
                first();
            if (m_closes == CloseAllData || m_closes == CloseAllDataThenSession)
                m_session->closeAllData();
            if (m_closes == CloseSession || m_closes == CloseAllDataThenSession)
                m_session->close();
        }
        if (m_throwing)
            duzo4rar::DefaultCallBack().onMessages(messages);
    }

    int calls = 0;
    std::vector<varnu::VarnuMessage> received;
    std::function<void()> first;

private:
    varnu::ISession* m_session;
    Closes m_closes;
    bool m_throwing;
};

// Puts the fixture's own call-back back at the end of a scope that
// installed a local one, also when an assertion leaves the scope early.
struct CallBackRestore {
    varnu::ISession* session;
    varnu::ICallBack* callBack;
    ~CallBackRestore()
    {
        if (session)
            session->setCallBack(callBack);
    }
};

// Runs f, which must throw an InternalException, and returns its messages.
template <class F>
std::vector<varnu::VarnuMessage> internalMessages(F f)
{
    try {
        f();
    } catch (duzo4rar::InternalException& e) {
        return e.getMessages();
    }
    CPPUNIT_FAIL("no InternalException was thrown");
    return {};
}

// A remote status with the given flags and {code, text} messages.
inline DUVE::Status makeStatus(int flags, std::initializer_list<std::pair<int, const char*>> messages = {})
{
    DUVE::Status status;
    status.flags = flags;
    for (const auto& m : messages) {
        DUVE::StatusMessage message;
        message.code = m.first;
        message.message = m.second;
        status.messages.push_back(message);
    }
    return status;
}

// Each message as "<code> <text>", for comparing whole lists in one line.
inline std::vector<std::string> codesAndTexts(const std::vector<varnu::VarnuMessage>& messages)
{
    std::vector<std::string> out;
    for (const varnu::VarnuMessage& m : messages)
        out.push_back(std::to_string(m.code) + " " + m.text);
    return out;
}

inline void assertMessage(int code, const std::string& text, const varnu::VarnuMessage& message)
{
    CPPUNIT_ASSERT_EQUAL(code, static_cast<int>(message.code));
    CPPUNIT_ASSERT_EQUAL(text, message.text);
}

} // namespace ErrorTest

#endif
