/*
 * Collects reported messages by appending each batch behind the earlier ones; nothing here empties
 * the list.
 */
#include "testhost/MockUserCallBack.h"

namespace duzo4rar {

MockUserCallBack::MockUserCallBack() : m_messages() {}

MockUserCallBack::~MockUserCallBack() {}

void MockUserCallBack::onMessages(std::vector<varnu::VarnuMessage>& messages)
{
    m_messages.insert(m_messages.end(), messages.begin(), messages.end());
}

} // namespace duzo4rar
