#ifndef E8HOST_HOSTPROCEDURE_H
#define E8HOST_HOSTPROCEDURE_H

#include "CallBackPool.h"
#include "HostClient.h"
#include "ProjectDescription.h"
#include "ProjectStore.h"
#include "RunLimit.h"
#include "ServedObjects.h"

#include "Common/SmartPtr.h"
#include "duveSkel.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace e8host {

// One procedure of the project, for one client. A run goes on a thread of
// its own ("e8host.run") and ends with one call-back: onProcedureFinished
// (result 0, or 1 with the refusal in its status) or, when cancelRun came
// first, onProcedureCancelled. A run takes a slot of the host's RunLimit
// for as long as its thread works, counted for the procedure's client;
// when none is free for it the run is refused at once
// (onProcedureFinished with result 1 and the limit's text, on the calling
// thread). A new run, close and destruction end the
// run before (cancelled) and join its thread; the thread holds no
// reference to this object, only to what the run needs.
//
// Any thread; m_lock guards the call-back and the current run.
class HostProcedure : public DUVE::ProcedureSkeleton {
public:
    HostProcedure(const std::shared_ptr<ProjectStore>& store, const ProjectDescription::Procedure& description,
                  const std::shared_ptr<ServedObjects>& served, const std::shared_ptr<ServedObjects>& data,
                  const std::shared_ptr<CallBackPool::Lane>& lane, const std::shared_ptr<RunLimit>& runs,
                  const std::shared_ptr<HostClient>& client);
    ~HostProcedure() override;

    int initProcedure(DUVE::IProcedureCallBack* callBack, DUVE::Status& status) override;
    DUVE::IData* getArgument(const int& index, int& type, std::string& name, DUVE::Status& status) override;
    void run(const int& requestNr, const std::vector<std::string>& arguments) override;
    void cancelRun() override;
    void close() override;
    // Serves each call under a ReplyHold: what the call hands out lives
    // until its reply has been written.
    void invokePacket(const int& methodId, TULK::IPacketExtractor& reader, TULK::IPacketInserter& writer) override;

private:
    struct Run;
    void endRun();
    static void work(const std::shared_ptr<Run>& run);
    // Tells the run's client how it ended.
    static void finish(const Run& run, int result, const DUVE::Status& status, bool cancelled);

    const std::shared_ptr<ProjectStore> m_store;
    const ProjectDescription::Procedure m_spec;
    const std::shared_ptr<ServedObjects> m_served;
    const std::shared_ptr<ServedObjects> m_data;
    const std::shared_ptr<CallBackPool::Lane> m_lane;
    const std::shared_ptr<RunLimit> m_runs;
    const std::shared_ptr<HostClient> m_client;
    std::mutex m_lock;
    // guarded by m_lock
    Common::SmartPtr<DUVE::IProcedureCallBack> m_callBack;
    std::shared_ptr<Run> m_run;
    std::thread m_thread;
};

} // namespace e8host

#endif
