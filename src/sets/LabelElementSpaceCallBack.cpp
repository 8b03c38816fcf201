#include "sets/LabelElementSpaceCallBack.h"

namespace duzo4rar {

LabelElementSpaceCallBack::LabelElementSpaceCallBack(LabelElementSpaceData* receiver) : m_receiver(receiver) {}

LabelElementSpaceCallBack::~LabelElementSpaceCallBack() {}

void LabelElementSpaceCallBack::onElementNames(const int& requestNr, const int& totalLength, const int& offset,
                                               const std::vector<std::string>& names, const DUVE::Status& status)
{
    m_receiver->onElementNames(requestNr, totalLength, offset, names, status);
}

void LabelElementSpaceCallBack::newElementNumbers(const int& requestNr, const std::vector<int>& numbers,
                                                  const DUVE::Status& status)
{
    m_receiver->newElementNumbers(requestNr, numbers, status);
}

} // namespace duzo4rar
