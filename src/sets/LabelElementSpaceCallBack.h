#ifndef DUZO4RAR_LABELELEMENTSPACECALLBACK_H
#define DUZO4RAR_LABELELEMENTSPACECALLBACK_H

#include "sets/LabelElementSpaceData.h"

#include "duveSkel.h"

#include "Common/SmartPtr.h"

namespace duzo4rar {

// The object a label element space serves to the host: it forwards the
// host's two call-backs, unchanged and on TULK's threads, to the space's
// receiver, which it shares by reference count. No lock or state of its
// own. The session activates it before handing it to the host; the space
// deactivates it when it goes.
class LabelElementSpaceCallBack : public DUVE::ElementSpaceCallBackSkeleton {
public:
    explicit LabelElementSpaceCallBack(LabelElementSpaceData* receiver);
    ~LabelElementSpaceCallBack() override;

    void onElementNames(const int& requestNr, const int& totalLength, const int& offset,
                        const std::vector<std::string>& names, const std::vector<bool>& members,
                        const DUVE::Status& status) override;
    void newElementNumbers(const int& requestNr, const std::vector<int>& numbers, const DUVE::Status& status) override;
    // The skeleton's dispatch; a call whose arguments cannot be read (a
    // malformed chunk, a message the session's encoding cannot hold) ends
    // the receiver's wait for its request at once with code 9 and the
    // reason.
    void notifyPacket(const int& methodId, TULK::IPacketExtractor& reader) override;
    // Reads a chunk's labels one by one: a label the session's encoding
    // cannot carry is named without its text, the rest of the table loads.
    void onElementNamesInvoke(TULK::IPacketExtractor& reader) override;

private:
    Common::SmartPtr<LabelElementSpaceData> m_receiver;
};

} // namespace duzo4rar

#endif
