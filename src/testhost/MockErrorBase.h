#ifndef DUZO4RAR_MOCKERRORBASE_H
#define DUZO4RAR_MOCKERRORBASE_H

#include "duveRec.h"

namespace duzo4rar {

// The answer status of a test-host object, which a test can load with
// errors to see how the client reports them, and its closed flag.
//
// Every two-way answer of a mock copies `status` out (copyStatus); one-way
// requests that answer through a call-back hand the mock's status (or a copy)
// to the call-back. A closed mock still answers, with the closed error
// {6, "Incorrect Handle"} and flags 1 added.
//
// Fixtures read and write `status` and `closed` directly, on the test thread.
class MockErrorBase {
public:
    MockErrorBase();
    virtual ~MockErrorBase();

    // Flags 1 and the first message {666, "muhahahahahaha"} (one is added to
    // an empty list; further messages stay).
    void setDefaultError();
    // out := the mock's status; when the mock is closed, flags 1 and the
    // closed error appended.
    void copyStatus(DUVE::Status& out) const;
    // Flags 1 and the closed error appended to status.
    static void addClosedError(DUVE::Status& status);

    DUVE::Status status;
    bool closed;
};

} // namespace duzo4rar

#endif
