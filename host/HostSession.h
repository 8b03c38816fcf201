#ifndef E8HOST_HOSTSESSION_H
#define E8HOST_HOSTSESSION_H

#include "CallBackPool.h"
#include "HostClient.h"
#include "ProjectRegistry.h"
#include "ProjectStore.h"
#include "RunLimit.h"
#include "ServedObjects.h"

#include "duveSkel.h"

#include <memory>
#include <mutex>

namespace e8host {

// One client session: opens one project of the host (ProjectRegistry) and
// hands out its sets, scalars, identifiers, element spaces and procedures,
// each activated for the client's connection only. getChanged reports what
// changed in the project since this session last asked, by any session or
// procedure: identifiers with their current data version, element spaces
// whose labels changed.
//
// closeAllData ends the data handles handed out so far (and what they
// handed out) and the element spaces, which the client's closeAllData ends
// too and asks for anew: a session that closes all data round after round
// holds no more than in its first; close ends everything, leaves the
// project and deactivates the session. Calls on an ended object fail in the transport. The block
// work the session's iterators queued goes with the session, at its close
// or when it goes with its connection, and so does its count in its
// client's sessions.
//
// Any thread; m_lock guards the project and the hand-out groups (never
// held while the store works or an object is activated).
class HostSession : public DUVE::SessionSkeleton {
public:
    // client: whose session this is, counted in its sessions already (see
    // HostClient::enter); the session's lane for iterator blocks is one of
    // the client's. runs: the host's bound on procedure runs at once.
    HostSession(const std::shared_ptr<ProjectRegistry>& projects, const std::shared_ptr<HostClient>& client,
                const std::shared_ptr<RunLimit>& runs);
    // In process: the session of a client of its own, with a lane of pool.
    HostSession(const std::shared_ptr<ProjectRegistry>& projects, const std::shared_ptr<CallBackPool>& pool,
                const std::shared_ptr<RunLimit>& runs);
    ~HostSession() override;

    // A name the host has no project of (a NUL in it too) is refused with
    // flags 1 and {5, "project '<name>' not found: this host serves 'demo',
    // 'bench', 'bench100k' and 'bench10m'"}, a NUL written as \0.
    void openProject(const char* projectName, const DUVE::SessionOptions& options, DUVE::Status& status) override;
    DUVE::IData* getData(std::string& name, int& type, DUVE::Status& status) override;
    DUVE::IProcedure* getProcedure(std::string& name, DUVE::Status& status) override;
    DUVE::IElementSpace* getElementSpace(const char* elementSpaceName, DUVE::IElementSpaceCallBack* callBack,
                                         DUVE::Status& status) override;
    void getChanged(std::vector<DUVE::DataChange>& changedData, std::vector<std::string>& changedElementSpaces,
                    DUVE::Status& status) override;
    void closeAllData(DUVE::Status& status) override;
    void close(DUVE::Status& status) override;
    // Serves each call under a ReplyHold: what the call hands out lives
    // until its reply has been written.
    void invokePacket(const int& methodId, TULK::IPacketExtractor& reader, TULK::IPacketInserter& writer) override;
    // As the generated readers, but the name reaches the session whole:
    // handed on as a C string, a name with a NUL would open, or find, what
    // its part before the NUL names.
    void openProjectInvoke(TULK::IPacketExtractor& reader, TULK::IPacketInserter& writer) override;
    void getElementSpaceInvoke(TULK::IPacketExtractor& reader, TULK::IPacketInserter& writer) override;

private:
    void openNamedProject(const std::string& name, const DUVE::SessionOptions& options, DUVE::Status& status);
    DUVE::IElementSpace* namedElementSpace(const std::string& name, DUVE::IElementSpaceCallBack* callBack,
                                           DUVE::Status& status);
    // The open project and the group data handles go to; Refusal 4 when no
    // project is open.
    std::shared_ptr<ProjectStore> project(std::shared_ptr<ServedObjects>* data = nullptr);
    void leaveProject();
    // The session ends: its lane drops its work and its client counts it no
    // more (once, at the first of close and the destructor).
    void end();

    const std::shared_ptr<ProjectRegistry> m_projects;
    const std::shared_ptr<HostClient> m_client;
    // This session's turns on the pool's threads for iterator blocks.
    const std::shared_ptr<CallBackPool::Lane> m_lane;
    const std::shared_ptr<RunLimit> m_runs;
    std::mutex m_lock;
    // guarded by m_lock
    bool m_ended;
    std::shared_ptr<ProjectStore> m_store;
    std::shared_ptr<ServedObjects> m_data; // data handles, views, iterators
    std::shared_ptr<ServedObjects> m_spaces; // element spaces
    std::shared_ptr<ServedObjects> m_others; // procedures
    // guarded by m_store's lock, registered while m_store is set
    ProjectStore::ChangeFeed m_feed;
};

} // namespace e8host

#endif
