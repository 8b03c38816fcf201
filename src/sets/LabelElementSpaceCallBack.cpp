#include "sets/LabelElementSpaceCallBack.h"

#include "session/OneWayArguments.h"

#include "duveIds.h"

namespace duzo4rar {

LabelElementSpaceCallBack::LabelElementSpaceCallBack(LabelElementSpaceData* receiver) : m_receiver(receiver) {}

LabelElementSpaceCallBack::~LabelElementSpaceCallBack() {}

void LabelElementSpaceCallBack::onElementNames(const int& requestNr, const int& totalLength, const int& offset,
                                               const std::vector<std::string>& names, const std::vector<bool>& members,
                                               const DUVE::Status& status)
{
    m_receiver->onElementNames(requestNr, totalLength, offset, names, members, status);
}

void LabelElementSpaceCallBack::newElementNumbers(const int& requestNr, const std::vector<int>& numbers,
                                                  const DUVE::Status& status)
{
    m_receiver->newElementNumbers(requestNr, numbers, status);
}

void LabelElementSpaceCallBack::notifyPacket(const int& methodId, TULK::IPacketExtractor& reader)
{
    serveOneWay(
        reader, [&](TULK::IPacketExtractor& arguments) { ElementSpaceCallBackSkeleton::notifyPacket(methodId, arguments); },
        [&](const OneWayArguments& arguments, const std::string& text) {
            int requestNr = 0;
            if (!arguments.number(0, requestNr))
                return;
            if (methodId == DUVE::ElementSpaceCallBackIds::Method::Info::onElementNames.id)
                m_receiver->unreadableNames(requestNr, text);
            else if (methodId == DUVE::ElementSpaceCallBackIds::Method::Info::newElementNumbers.id)
                m_receiver->unreadableNumbers(requestNr, text);
        });
}

} // namespace duzo4rar
