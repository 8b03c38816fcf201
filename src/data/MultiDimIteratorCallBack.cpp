/*
 * Passes the host's answers for one value iterator on to its block ring. An answer comes in by one
 * of two ways: as a packet, where notifyPacket lets the skeleton choose an Invoke method that
 * reads the fields, or as ready vectors through the plain on...Data methods. Both ways end in the
 * ring's onData, which does the checking, locking and storing. A packet that cannot be read is
 * reported to the ring instead.
 */
#include "data/MultiDimIteratorCallBack.h"

#include "session/OneWayArguments.h"

#include "duveIds.h"

namespace duzo4rar {

MultiDimIteratorCallBack::MultiDimIteratorCallBack(MultiDimIteratorData* ring) : m_ring(ring) {}

MultiDimIteratorCallBack::~MultiDimIteratorCallBack() {}

void MultiDimIteratorCallBack::onDoubleData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                                            const std::vector<double>& values, const DUVE::Status& status)
{
    m_ring->onData(requestNr, seqNr, tuples, values, status);
}

void MultiDimIteratorCallBack::onIntData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                                         const std::vector<int>& values, const DUVE::Status& status)
{
    m_ring->onData(requestNr, seqNr, tuples, values, status);
}

// Nothing reaches the ring, so a boolean block neither fills a slot nor ends a wait.
void MultiDimIteratorCallBack::onBoolData(const int&, const int&, const std::vector<int>&, const std::vector<bool>&,
                                          const DUVE::Status&)
{
}

void MultiDimIteratorCallBack::onStringData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                                            const std::vector<std::string>& values, const DUVE::Status& status)
{
    m_ring->onData(requestNr, seqNr, tuples, values, status);
}

template <class T>
void MultiDimIteratorCallBack::readBlock(TULK::IPacketExtractor& reader, TULK::FieldNames names)
{
    // The fields of onDoubleData and onIntData, which share their layout.
    int requestNr = 0;
    int seqNr = 0;
    TULK::PackedList<int> tuples;
    TULK::PackedList<T> values;
    DUVE::Status status;
    reader.begin(names);
    reader.extract(0, requestNr);
    reader.extract(1, seqNr);
    // Both lists are only needed until onData returns, since it copies them into a block before
    // that.
    reader.extractInPlace(2, tuples);
    reader.extractInPlace(3, values);
    reader.extract(4, status);
    reader.end();
    // T must be spelled out: it cannot be deduced from DataBlock<T>::Values.
    m_ring->onData<T>(requestNr, seqNr, tuples, values, status);
}

void MultiDimIteratorCallBack::notifyPacket(const int& methodId, TULK::IPacketExtractor& reader)
{
    serveOneWay(
        reader, [&](TULK::IPacketExtractor& arguments) { IteratorCallBackSkeleton::notifyPacket(methodId, arguments); },
        [&](const OneWayArguments& arguments, const std::string& text) {
            // Every block answer carries its request and sequence numbers
            // first.
            int requestNr = 0;
            int seqNr = 0;
            // Without both numbers the answer matches no wait, so the ring is not told. With them,
            // the ring still ignores a request number other than its current generation.
            if (arguments.number(0, requestNr) && arguments.number(1, seqNr))
                m_ring->unreadableAnswer(requestNr, seqNr, text);
        });
}

void MultiDimIteratorCallBack::onDoubleDataInvoke(TULK::IPacketExtractor& reader)
{
    readBlock<double>(reader, DUVE::IteratorCallBackIds::Method::onDoubleData::InArg::Names);
}

void MultiDimIteratorCallBack::onIntDataInvoke(TULK::IPacketExtractor& reader)
{
    readBlock<int>(reader, DUVE::IteratorCallBackIds::Method::onIntData::InArg::Names);
}

void MultiDimIteratorCallBack::onStringDataInvoke(TULK::IPacketExtractor& reader)
{
    int requestNr = 0;
    int seqNr = 0;
    TULK::PackedList<int> tuples;
    std::vector<std::string> values;
    std::vector<std::size_t> notCarried;
    DUVE::Status status;
    reader.begin(DUVE::IteratorCallBackIds::Method::onStringData::InArg::Names);
    reader.extract(0, requestNr);
    reader.extract(1, seqNr);
    reader.extractInPlace(2, tuples);
    // A text that fails keeps its place as an empty one, so the counts still agree: 3 texts of
    // dimension 2 need 6 tuple numbers, even when notCarried holds index 1.
    reader.extractEach(3, values, notCarried);
    reader.extract(4, status);
    reader.end();
    m_ring->onData<std::string>(requestNr, seqNr, tuples, values, status, notCarried);
}

} // namespace duzo4rar
