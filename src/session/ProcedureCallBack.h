#ifndef DUZO4RAR_PROCEDURECALLBACK_H
#define DUZO4RAR_PROCEDURECALLBACK_H

#include "session/ProcedureShared.h"

#include "duveSkel.h"

#include "Common/SmartPtr.h"

namespace duzo4rar {

// The object a procedure serves to the host: it forwards the host's finish
// and cancel reports, unchanged and on TULK's threads, to the procedure's
// receiver, which it shares by reference count. No lock or state of its own.
// The procedure activates it before handing it to the host and deactivates it
// when it goes.
class ProcedureCallBack : public DUVE::ProcedureCallBackSkeleton {
public:
    explicit ProcedureCallBack(ProcedureShared* shared);
    ~ProcedureCallBack() override;

    void onProcedureFinished(const int& runNr, const int& result, const DUVE::Status& status) override;
    void onProcedureCancelled(const int& runNr) override;
    // The skeleton's dispatch; a finish report whose arguments cannot be
    // read (a message the session's encoding cannot hold) ends the run's
    // wait at once with code 9 and the reason.
    void notifyPacket(const int& methodId, TULK::IPacketExtractor& reader) override;

private:
    Common::SmartPtr<ProcedureShared> m_shared;
};

} // namespace duzo4rar

#endif
