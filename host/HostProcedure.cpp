/*
 * Carries out a procedure's runs, each on its own thread, and reports their end through the
 * client's call-back. run ends any earlier run, takes a slot from RunLimit and starts work with a
 * shared Run record, which holds all the thread needs. work either sums data into a scalar or
 * waits for a number of milliseconds, then gives the slot back and calls finish. Cancelling sets a
 * flag in the record and wakes the waiting thread. Two locks are in play: m_lock for the
 * procedure's current run, and the record's own lock for its flag.
 */
#include "HostProcedure.h"

#include "HostData.h"
#include "HostStatus.h"
#include "HostThread.h"
#include "ReplyHold.h"

#include <log4cxx/logger.h>

#include <chrono>
#include <pthread.h>
#include <system_error>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.HostProcedure"));

} // namespace

// What one run needs, shared by the procedure and the run's thread.
struct HostProcedure::Run {
    // The store, description and call-back are held by the record itself, so the thread can go on
    // using them without touching the procedure.
    std::shared_ptr<ProjectStore> store;
    ProjectDescription::Procedure description;
    Common::SmartPtr<DUVE::IProcedureCallBack> callBack;
    std::shared_ptr<RunLimit> runs; // given its slot back as the run ends
    std::shared_ptr<HostClient> client; // whose slot it is
    int requestNr = 0;
    std::vector<std::string> arguments;

    std::mutex lock;
    std::condition_variable wake;
    bool cancelled = false; // guarded by lock

    void cancel()
    {
        {
            // The flag changes under the lock the waiter uses. Otherwise a cancel could fall
            // between the waiter's test of the flag and its going to sleep, and the wake-up would
            // be lost until the deadline.
            std::lock_guard<std::mutex> guard(lock);
            cancelled = true;
        }
        wake.notify_all();
    }
};

HostProcedure::HostProcedure(const std::shared_ptr<ProjectStore>& store, const ProjectDescription::Procedure& description,
                             const std::shared_ptr<ServedObjects>& served,
                             const std::shared_ptr<ServedObjects>& data,
                             const std::shared_ptr<CallBackPool::Lane>& lane,
                             const std::shared_ptr<RunLimit>& runs, const std::shared_ptr<HostClient>& client)
    : m_store(store), m_spec(description), m_served(served), m_data(data), m_lane(lane), m_runs(runs),
      m_client(client)
{
}

HostProcedure::~HostProcedure()
{
    // A std::thread destroyed while still joinable terminates the process, so the run must be
    // joined before the members go.
    endRun();
}

int HostProcedure::initProcedure(DUVE::IProcedureCallBack* callBack, DUVE::Status&)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Applies to runs started from now on; a run under way keeps the call-back it copied at its
    // start.
    m_callBack = callBack;
    return static_cast<int>(m_spec.arguments.size());
}

DUVE::IData* HostProcedure::getArgument(const int& index, int& type, std::string& name, DUVE::Status& status)
{
    // The negative case is tested first, so the cast to size_t only sees values from 0 up. type
    // and name are set only on success; every failure returns null with the reason in status.
    if (index < 0 || static_cast<size_t>(index) >= m_spec.arguments.size()) {
        refuse(status, Refusal::kInvalidUse, "Argument index out of bounds.");
        return nullptr;
    }
    try {
        ProjectStore::Item* item = m_store->lookup(m_spec.arguments[index], kAnyKind);
        Common::SmartPtr<HostData> data(new HostData(m_store, item, nullptr, m_data, m_lane));
        // serve can decline; the client then gets the closed error, and the new object goes with
        // the local smart pointer.
        if (!m_data->serve(data.get(), this)) {
            ServedObjects::addClosedError(status);
            return nullptr;
        }
        type = item->type;
        name = item->name;
        return data.get();
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    return nullptr;
}

void HostProcedure::run(const int& requestNr, const std::vector<std::string>& arguments)
{
    // Comes before the slot is asked for: the earlier run has been joined by then and has given
    // its slot back, so a client at its limit can still replace its own run.
    endRun();
    std::shared_ptr<Run> run(new Run());
    run->store = m_store;
    run->description = m_spec;
    run->requestNr = requestNr;
    run->arguments = arguments;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        run->callBack = m_callBack;
    }
    std::string refusal;
    // On a refusal no thread is started and no slot is held, so there is nothing to give back.
    if (!m_runs->take(m_spec.name, m_client.get(), refusal)) {
        DUVE::Status status;
        refuse(status, Refusal::kRuntime, refusal);
        finish(*run, 1, status, false);
        return;
    }
    run->runs = m_runs;
    run->client = m_client;
    LOG4CXX_INFO(logger, m_spec.name << ": run " << requestNr);
    // Held while both the record and the thread are set, so that endRun cannot take one without
    // the other.
    std::lock_guard<std::mutex> lock(m_lock);
    m_run = run;
    try {
        // Captures the shared record by value and not this; the record lives until the thread is
        // done with it.
        m_thread = HostThread::start([run]() { work(run); });
    } catch (const std::system_error& e) {
        // work will not run, so what it would have done is done here: the slot goes back and the
        // client is told of the end.
        m_run = nullptr;
        m_runs->give(m_client.get());
        LOG4CXX_WARN(logger, m_spec.name << ": run " << requestNr << " not started: " << e.what());
        DUVE::Status status;
        refuse(status, Refusal::kRuntime, std::string("the host cannot start a run: ") + e.what());
        finish(*run, 1, status, false);
    }
}

void HostProcedure::cancelRun()
{
    // Copying the pointer keeps the record alive after m_lock is released. Nothing is joined here:
    // the run's own thread reports the cancellation. With no run this does nothing.
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        run = m_run;
    }
    if (run) {
        LOG4CXX_INFO(logger, m_spec.name << ": run " << run->requestNr << " cancelled");
        run->cancel();
    }
}

void HostProcedure::close()
{
    endRun();
    m_served->forget(this);
}

void HostProcedure::endRun()
{
    // Both are swapped out under the lock and joined outside it, so that other calls need not wait
    // for the run to end. A second call finds them empty and does nothing.
    std::shared_ptr<Run> run;
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        run.swap(m_run);
        thread.swap(m_thread);
    }
    // Must precede the join, or a waiting run would hold the caller until its deadline. A sum does
    // not look at the flag, so the join then lasts until it is done.
    if (run)
        run->cancel();
    if (thread.joinable())
        thread.join();
}

void HostProcedure::work(const std::shared_ptr<Run>& run)
{
    pthread_setname_np(pthread_self(), "e8host.run");
    DUVE::Status status;
    int result = 0;
    bool cancelled = false;
    const ProjectDescription::Procedure& description = run->description;
    try {
        std::vector<std::string> names = run->arguments;
        // Guards the indexing of names below: a procedure that declares two arguments takes
        // exactly two identifiers.
        if (names.size() != description.arguments.size())
            throw Refusal(Refusal::kInvalidUse, "a run with " + std::to_string(names.size()) + " identifiers; '" +
                                                    description.name + "' takes " + std::to_string(description.arguments.size()));
        if (description.work == ProjectDescription::Work::Sum) {
            // A sum declared without arguments works on the pair fixed in its description.
            if (names.empty())
                names = {description.sumSource, description.sumTarget};
            ProjectStore::Item* source = run->store->lookup(names[0], kMultiDimKind);
            ProjectStore::Item* target = run->store->lookup(names[1], kScalarsKind);
            const double sum = run->store->sumInto(source, target);
            LOG4CXX_INFO(logger, description.name << ": " << names[0] << " sums to " << sum);
        } else {
            const int ms = run->store->intScalar(run->store->lookup(names[0], kScalarsKind));
            // A negative scalar counts as 0 ms, so the run ends at once. The steady clock keeps
            // the wait unaffected by changes of the system time.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, ms));
            std::unique_lock<std::mutex> lock(run->lock);
            // The lock is released while waiting, which lets cancel in. The predicate covers
            // spurious wake-ups and a cancel that came before the wait began.
            run->wake.wait_until(lock, deadline, [&run]() { return run->cancelled; });
            // A sum that ran is reported finished, whenever a cancel came.
            cancelled = run->cancelled;
        }
    } catch (const Refusal& r) {
        // cancelled stays false here, so a refused run is reported as finished with result 1, even
        // if a cancel came too.
        result = 1;
        refuse(status, r);
    }
    // Before the client hears of the end: it may start the next run at once.
    run->runs->give(run->client.get());
    finish(*run, result, status, cancelled);
}

void HostProcedure::finish(const Run& run, int result, const DUVE::Status& status, bool cancelled)
{
    // Without a call-back the run still does its work, but nobody is told.
    if (!run.callBack)
        return;
    // A failed delivery is only logged: an exception that left the run's thread would terminate
    // the host.
    try {
        if (cancelled)
            run.callBack->onProcedureCancelled(run.requestNr);
        else
            run.callBack->onProcedureFinished(run.requestNr, result, status);
    } catch (const std::exception& e) {
        LOG4CXX_WARN(logger, run.description.name << ": the end of run " << run.requestNr
                                                  << " not delivered: " << e.what());
    }
}

void HostProcedure::invokePacket(const int& methodId, TULK::IPacketExtractor& reader, TULK::IPacketInserter& writer)
{
    ReplyHold hold;
    DUVE::ProcedureSkeleton::invokePacket(methodId, reader, writer);
}

} // namespace e8host
