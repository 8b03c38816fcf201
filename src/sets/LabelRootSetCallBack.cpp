/*
 * Passes the host's answers on to the shared element array with their arguments unchanged; the
 * subset variant inherits the flush path and replaces just the contents path, which does nothing
 * in the base.
 */
#include "sets/LabelRootSetCallBack.h"

namespace duzo4rar {

LabelRootSetCallBack::LabelRootSetCallBack(SharedElementArray* receiver) : m_receiver(receiver) {}

LabelRootSetCallBack::~LabelRootSetCallBack() {}

void LabelRootSetCallBack::flushComplete(const int32_t& requestNr, const DUVE::Status& status)
{
    // With a null receiver the answer is dropped without a report.
    if (m_receiver)
        m_receiver->flushComplete(requestNr, status);
}

void LabelRootSetCallBack::onData(const int32_t&, const int32_t&, const int32_t&, const std::vector<int>&,
                                  const DUVE::Status&)
{
}

SubSetCallBack::SubSetCallBack(SharedElementArray* receiver) : LabelRootSetCallBack(receiver) {}

void SubSetCallBack::onData(const int32_t& requestNr, const int32_t& total, const int32_t& offset,
                            const std::vector<int>& elements, const DUVE::Status& status)
{
    if (m_receiver)
        m_receiver->onData(requestNr, total, offset, elements, status);
}

} // namespace duzo4rar
