#ifndef DUZO4RAR_MOCKUSERCALLBACK_H
#define DUZO4RAR_MOCKUSERCALLBACK_H

#include "Varnu.h"

#include <vector>

namespace duzo4rar {

// The self-tests' collecting call-back: installed as the session's call-back
// (UnitBaseTest::userIgnoreError), it keeps every message of every failure,
// in order, and returns, so the failed operation returns its neutral value.
//
// The library calls it on the thread of the failing public call, which in the
// self-tests is the test's thread; the list is not locked.
class MockUserCallBack : public varnu::ICallBack {
public:
    MockUserCallBack();
    ~MockUserCallBack() override;

    // Appends a copy of each message.
    void onMessages(std::vector<varnu::VarnuMessage>& messages) override;

    std::vector<varnu::VarnuMessage> m_messages;
};

} // namespace duzo4rar

#endif
