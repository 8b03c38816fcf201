#ifndef DUZO4RAR_MOCKCALLBACKSESSIONCLOSE_H
#define DUZO4RAR_MOCKCALLBACKSESSIONCLOSE_H

#include "Varnu.h"

#include <vector>

namespace duzo4rar {

// The self-tests' closing call-back (UnitBaseTest::userCloseSessionOnError):
// it keeps every message of a failure, in order, and then closes the session
// it was given, on every call. The session deletes itself in that close, so
// after the first failure the test must not use the session any more.
//
// m_SessionToClose is not owned and is never cleared. The library calls the
// call-back on the thread of the failing public call (the test's); nothing
// is locked.
class MockCallBackSessionClose : public varnu::ICallBack {
public:
    MockCallBackSessionClose();
    ~MockCallBackSessionClose() override;

    // Appends a copy of each message, then closes m_SessionToClose (which
    // must be set and still open).
    void onMessages(std::vector<varnu::VarnuMessage>& messages) override;
    // Does nothing.
    virtual void onDataChanged(std::vector<varnu::IData*>& changed);

    varnu::ISession* m_SessionToClose;
    std::vector<varnu::VarnuMessage> m_messages;
};

} // namespace duzo4rar

#endif
