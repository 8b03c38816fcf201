#ifndef DUZO4RAR_MULTIDIMITERATORCALLBACK_H
#define DUZO4RAR_MULTIDIMITERATORCALLBACK_H

#include "data/MultiDimIteratorData.h"

#include "Common/SmartPtr.h"
#include "duveSkel.h"

namespace duzo4rar {

// The object served to the host for DUVE::IIteratorCallBack by one value
// iterator: the host's blocks arrive through it on TULK's threads (or on the
// requesting thread when the host answers inline) and go to the iterator's
// ring, which it shares by reference count. It has no state of its own.
//
// Life: made and activated with the session's core when the iterator opens
// (MultiDimView::createIter); the iterator deactivates it in its destructor
// before it terminates the ring, so a call-back that still runs finds a ring
// that drops every answer.
//
// The int and double blocks that come through TULK are read where they lie
// in the received packet (the overridden ...Invoke methods), so that the
// ring's block copy is their only copy in this process.
class MultiDimIteratorCallBack : public DUVE::IteratorCallBackSkeleton {
public:
    // Takes one reference to ring.
    explicit MultiDimIteratorCallBack(MultiDimIteratorData* ring);
    ~MultiDimIteratorCallBack() override;

    void onDoubleData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                      const std::vector<double>& values, const DUVE::Status& status) override;
    void onIntData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                   const std::vector<int>& values, const DUVE::Status& status) override;
    // No iterator reads booleans: ignored.
    void onBoolData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                    const std::vector<bool>& values, const DUVE::Status& status) override;
    void onStringData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                      const std::vector<std::string>& values, const DUVE::Status& status) override;

    // The skeleton's dispatch; a block whose arguments cannot be read (a
    // text or message the session's encoding cannot hold) ends the
    // iterator's wait for it at once with code 9 and the reason.
    void notifyPacket(const int& methodId, TULK::IPacketExtractor& reader) override;
    // The arguments of onDoubleData and onIntData read in place.
    void onDoubleDataInvoke(TULK::IPacketExtractor& reader) override;
    void onIntDataInvoke(TULK::IPacketExtractor& reader) override;
    // The texts of onStringData converted one by one: a text the session's
    // encoding cannot carry fails alone where it is read, the block's other
    // texts read.
    void onStringDataInvoke(TULK::IPacketExtractor& reader) override;

private:
    template <class T>
    void readBlock(TULK::IPacketExtractor& reader, TULK::FieldNames names);

    Common::SmartPtr<MultiDimIteratorData> m_ring;
};

} // namespace duzo4rar

#endif
