#ifndef DUZO4RAR_LABELROOTSETCALLBACK_H
#define DUZO4RAR_LABELROOTSETCALLBACK_H

#include "sets/SharedElementArray.h"

#include "duveSkel.h"

#include "Common/SmartPtr.h"

namespace duzo4rar {

// The served call-back objects of sets, one family: LabelRootSetCallBack (a
// label root set: flush answers only, its contents come from its element
// space's label table) and SubSetCallBack (label and integer subsets: flush
// answers and contents). Both forward what the host sends, on TULK's
// threads, to the set's SharedElementArray, which they share with the set by
// reference count. They have no lock or state of their own.
//
// The set activates its call-back object with the session's core before it
// hands it to the host, and deactivates it when the set goes.
class LabelRootSetCallBack : public DUVE::DataCallBackSkeleton {
public:
    // Takes a reference to receiver (null is kept as null).
    explicit LabelRootSetCallBack(SharedElementArray* receiver);
    ~LabelRootSetCallBack() override;

    void flushComplete(const int32_t& requestNr, const DUVE::Status& status) override;
    // A root set receives no contents: nothing happens.
    void onData(const int32_t& requestNr, const int32_t& total, const int32_t& offset,
                const std::vector<int>& elements, const DUVE::Status& status) override;

protected:
    Common::SmartPtr<SharedElementArray> m_receiver;
};

class SubSetCallBack : public LabelRootSetCallBack {
public:
    explicit SubSetCallBack(SharedElementArray* receiver);

    void onData(const int32_t& requestNr, const int32_t& total, const int32_t& offset,
                const std::vector<int>& elements, const DUVE::Status& status) override;
};

} // namespace duzo4rar

#endif
