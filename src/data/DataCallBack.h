#ifndef DUZO4RAR_DATACALLBACK_H
#define DUZO4RAR_DATACALLBACK_H

#include "data/SharedMultiDim.h"

#include "Common/SmartPtr.h"
#include "duveSkel.h"

#include <atomic>

namespace duzo4rar {

// The object served to the host for DUVE::IDataCallBack by one view of a
// multi-dimensional identifier (the default view and each opened view with
// a free position): the host answers the view's one-way flushes through it,
// on TULK's threads (or on the sending thread when it answers inline). It
// forwards every answer to the identifier's SharedMultiDim, which it shares
// by reference count; it has no state of its own beyond the mark below.
//
// Life: made and activated with the session's core by whoever builds the
// view; retired when the view goes (deactivateIfFinished): deactivated at
// once when nothing of the identifier is pending, otherwise marked, and then
// deactivated by the answer that leaves nothing pending or by a time-out
// that finds it as the identifier's current flusher. While active the core
// holds it.
class DataCallBack : public DUVE::DataCallBackSkeleton {
public:
    // Takes one reference to shared.
    explicit DataCallBack(SharedMultiDim* shared);
    ~DataCallBack() override;

    // A flush answer: counted by the shared state; when it leaves nothing
    // pending and the object was retired meanwhile, it deactivates itself.
    void flushComplete(const int32_t& requestNr, const DUVE::Status& status) override;
    // Multi-dimensional identifiers receive no contents: nothing happens.
    void onData(const int32_t& requestNr, const int32_t& total, const int32_t& offset,
                const std::vector<int>& elements, const DUVE::Status& status) override;

    // The owning view goes (application thread).
    void deactivateIfFinished();
    // The identifier gave up on its flushes while this object was its
    // current flusher: a retired object deactivates itself now.
    void onTimeOut();

private:
    Common::SmartPtr<SharedMultiDim> m_shared;
    // The retire mark: set by deactivateIfFinished and taken by the answer
    // that leaves nothing pending, both under the shared state's lock (an
    // answer that found something pending never deactivates, whatever the
    // mark is when it returns); taken by onTimeOut. Whoever takes it
    // deactivates, once.
    std::atomic<bool> m_deactivateWhenFinished;
};

} // namespace duzo4rar

#endif
