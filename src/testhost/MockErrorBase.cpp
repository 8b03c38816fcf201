/*
 * Keeps the status a mock answers with and adds the closed error where needed. Errors loaded by a
 * test come first in the list, the closed error after them.
 */
#include "testhost/MockErrorBase.h"

namespace duzo4rar {

namespace {

const int kDefaultErrorCode = 666;
const char* const kDefaultErrorText = "muhahahahahaha";
const int kClosedErrorCode = 6;
const char* const kClosedErrorText = "Incorrect Handle";

} // namespace

MockErrorBase::MockErrorBase() : status(), closed(false) {}

MockErrorBase::~MockErrorBase() {}

void MockErrorBase::setDefaultError()
{
    status.flags = 1;
    if (status.messages.empty())
        status.messages.resize(1);
    status.messages.front().code = kDefaultErrorCode;
    status.messages.front().message = kDefaultErrorText;
}

void MockErrorBase::copyStatus(DUVE::Status& out) const
{
    out.flags = status.flags;
    out.messages = status.messages;
    // Added to the copy only, so repeated calls do not pile up closed errors in the mock's own
    // status.
    if (closed)
        addClosedError(out);
}

void MockErrorBase::addClosedError(DUVE::Status& target)
{
    target.flags = 1;
    DUVE::StatusMessage message;
    message.code = kClosedErrorCode;
    message.message = kClosedErrorText;
    target.messages.push_back(message);
}

} // namespace duzo4rar
