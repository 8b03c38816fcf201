/*
 * Keeps a failure's messages by copying them before the session is closed. The constructor leaves
 * m_SessionToClose null, so a test must set it before the first failure.
 */
#include "testhost/MockCallBackSessionClose.h"

namespace duzo4rar {

MockCallBackSessionClose::MockCallBackSessionClose() : m_SessionToClose(nullptr), m_messages() {}

MockCallBackSessionClose::~MockCallBackSessionClose() {}

void MockCallBackSessionClose::onMessages(std::vector<varnu::VarnuMessage>& messages)
{
    m_messages.insert(m_messages.end(), messages.begin(), messages.end());
    m_SessionToClose->close();
}

void MockCallBackSessionClose::onDataChanged(std::vector<varnu::IData*>&) {}

} // namespace duzo4rar
