/*
 * Hands the host's label answers to the receiver, which decides whether they still count. A table
 * chunk is unpacked label by label in onElementNamesInvoke, so that a label without readable text
 * travels on as a flag. When the arguments of a call cannot be read, notifyPacket salvages the
 * request number and reports the reason under it.
 */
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

void LabelElementSpaceCallBack::onElementNamesInvoke(TULK::IPacketExtractor& reader)
{
    int requestNr = 0;
    int totalLength = 0;
    int offset = 0;
    std::vector<std::string> names;
    std::vector<size_t> notCarried;
    std::vector<bool> members;
    DUVE::Status status;
    reader.begin(DUVE::ElementSpaceCallBackIds::Method::onElementNames::InArg::Names);
    reader.extract(0, requestNr);
    reader.extract(1, totalLength);
    reader.extract(2, offset);
    reader.extractEach(3, names, notCarried);
    reader.extract(4, members);
    reader.extract(5, status);
    reader.end();
    // Turns the list of positions into one flag per label, because the receiver refuses a chunk
    // whose flags and names differ in number. Four names with position 2 not carried give 0, 0, 1,
    // 0.
    std::vector<char> flags(names.size(), 0);
    for (size_t i : notCarried) {
        if (i < flags.size())
            flags[i] = 1;
    }
    m_receiver->onElementNames(requestNr, totalLength, offset, names, members, flags, status);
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
            // Without a request number the receiver could not tell which request to end, so
            // nothing is reported.
            if (!arguments.number(0, requestNr))
                return;
            // The two answers end different waits: a bad table chunk fails the receiver's own
            // load, bad numbers go on to the session.
            if (methodId == DUVE::ElementSpaceCallBackIds::Method::Info::onElementNames.id)
                m_receiver->unreadableNames(requestNr, text);
            else if (methodId == DUVE::ElementSpaceCallBackIds::Method::Info::newElementNumbers.id)
                m_receiver->unreadableNumbers(requestNr, text);
        });
}

} // namespace duzo4rar
