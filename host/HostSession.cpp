/*
 * Carries one client's session from opening a project to handing out its objects. openNamedProject
 * takes a shared ProjectStore from the registry; the get methods look a name up in it, wrap the
 * result in a handle and put that into one of three ServedObjects groups, whose hold keeps it
 * alive after the method returns. A Refusal thrown on the way is turned into a status message.
 * m_lock is held just long enough to copy or swap shared pointers, while store work, serving and
 * closing run on the copies. The parts that must happen once, end and leaveProject, check for that
 * themselves, so the destructor may follow close.
 */
#include "HostSession.h"

#include "HostData.h"
#include "HostElementSpace.h"
#include "HostProcedure.h"
#include "HostStatus.h"
#include "ReplyHold.h"

#include "Common/SmartPtr.h"
#include "TULK/ExtractObject.h"
#include "duveIds.h"

#include <log4cxx/logger.h>

#include <string>

namespace e8host {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("e8host.HostSession"));

// A name as a message shows it: a NUL in it written as \0.
std::string printable(const std::string& name)
{
    std::string shown;
    for (char c : name) {
        if (c == '\0')
            shown += "\\0";
        else
            shown += c;
    }
    return shown;
}

// A client of its own for a session made in process, counting the session.
std::shared_ptr<HostClient> clientOfItsOwn(const std::shared_ptr<CallBackPool>& pool)
{
    auto client = std::make_shared<HostClient>(pool, 1);
    // Balances the leave that end makes: the delegated constructor expects a client that already
    // counts this session, so entering has to come before the client is passed on.
    client->enter();
    return client;
}

} // namespace

HostSession::HostSession(const std::shared_ptr<ProjectRegistry>& projects, const std::shared_ptr<HostClient>& client,
                         const std::shared_ptr<RunLimit>& runs)
    : m_projects(projects), m_client(client), m_lane(client->newLane()), m_runs(runs), m_ended(false),
      m_data(std::make_shared<ServedObjects>()), m_spaces(std::make_shared<ServedObjects>()),
      m_others(std::make_shared<ServedObjects>())
{
}

HostSession::HostSession(const std::shared_ptr<ProjectRegistry>& projects, const std::shared_ptr<CallBackPool>& pool,
                         const std::shared_ptr<RunLimit>& runs)
    : HostSession(projects, clientOfItsOwn(pool), runs)
{
}

HostSession::~HostSession()
{
    // Without close (the client's connection ended): what was handed out
    // holds its group, and the group holds it, so both go only when the
    // group is closed; with them goes their hold on the project. The blocks
    // still queued for the gone client are not made.
    end();
    m_data->closeAll();
    m_spaces->closeAll();
    m_others->closeAll();
    leaveProject();
}

void HostSession::end()
{
    {
        // Tests and sets the flag in one locked step, so when two threads close the session only
        // one goes on to leave the client; a second leave would take away a count that is not this
        // session's.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_ended)
            return;
        m_ended = true;
    }
    m_lane->close();
    m_client->leave();
}

std::shared_ptr<ProjectStore> HostSession::project(std::shared_ptr<ServedObjects>* data)
{
    // The store and the data group are read under one lock and come back as shared pointers, so a
    // caller can finish its work on them even when another thread closes the session or opens
    // another project meanwhile.
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_store)
        throw Refusal(Refusal::kInvalidUse, "no project is open");
    if (data)
        *data = m_data;
    return m_store;
}

void HostSession::leaveProject()
{
    // Lives outside the locked block: if this was the last hold on the project, the store is
    // destroyed after m_lock is released. The swap lets just one of two concurrent callers get the
    // store and unsubscribe the feed.
    std::shared_ptr<ProjectStore> store;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        store.swap(m_store);
    }
    if (store) {
        store->unsubscribe(&m_feed);
        // What it holds names items of that project, which may be gone once
        // its last holder lets go; a project opened next starts with none.
        m_feed = ProjectStore::ChangeFeed();
    }
}

void HostSession::openProject(const char* projectName, const DUVE::SessionOptions& options, DUVE::Status& status)
{
    // A null name becomes the empty string, since building a std::string from a null pointer is
    // undefined; it is then looked up like any other name.
    openNamedProject(projectName ? projectName : "", options, status);
}

void HostSession::openNamedProject(const std::string& given, const DUVE::SessionOptions& options,
                                   DUVE::Status& status)
{
    const std::string name = printable(given);
    LOG4CXX_INFO(logger, "openProject('" << name << "', VarnuCommandline='" << options.VarnuCommandline
                                         << "', MaxTransmitSize=" << options.MaxTransmitSize << ")");
    // The new store is obtained before the old one is left, so a failed open keeps the current
    // project open. Opening the same project again gets the same store with its changes, because
    // m_store still holds it while the registry looks.
    std::shared_ptr<ProjectStore> store;
    try {
        store = m_projects->open(given);
    } catch (const std::exception& e) {
        LOG4CXX_ERROR(logger, "project '" << name << "' cannot be built: " << e.what());
        refuse(status, Refusal::kRuntime, "project '" + name + "' cannot be opened: " + e.what());
        return;
    }
    if (!store) {
        refuse(status, Refusal::kRuntime, "project '" + name + "' not found: this host serves " + Projects::names());
        return;
    }
    leaveProject();
    // The feed is registered before m_store is set: once another call can see the project, its
    // changes are already being recorded for getChanged.
    store->subscribe(&m_feed);
    std::lock_guard<std::mutex> lock(m_lock);
    m_store = store;
}

// Both name and type are input and output: type filters the lookup, and on success the two return
// the project's own spelling and the item's actual type. After a refusal they are as the caller
// passed them.
DUVE::IData* HostSession::getData(std::string& name, int& type, DUVE::Status& status)
{
    try {
        std::shared_ptr<ServedObjects> data;
        std::shared_ptr<ProjectStore> store = project(&data);
        ProjectStore::Item* item = store->lookup(name, type);
        Common::SmartPtr<HostData> handle(new HostData(store, item, nullptr, data, m_lane));
        // On success the group's hold outlives the local smart pointer, which is why a raw pointer
        // can be returned. If the group was closed after it was copied above, by close on another
        // thread for instance, the handle goes with the smart pointer.
        if (!data->serve(handle.get(), this)) {
            ServedObjects::addClosedError(status);
            return nullptr;
        }
        name = item->name;
        type = item->type;
        return handle.get();
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    return nullptr;
}

DUVE::IProcedure* HostSession::getProcedure(std::string& name, DUVE::Status& status)
{
    try {
        std::shared_ptr<ServedObjects> data;
        std::shared_ptr<ProjectStore> store = project(&data);
        const ProjectDescription::Procedure* description = store->procedure(name);
        // No procedure matched, so the name is tried as an identifier just to word the refusal.
        // Both throws, even the one inside the inner handler, end in the catch at the bottom of
        // the method.
        if (!description) {
            // An identifier of that name is named as one.
            std::string identifier;
            try {
                identifier = store->lookup(name, kAnyKind)->name;
            } catch (const Refusal&) {
                throw Refusal(Refusal::kInvalidUse, "procedure '" + printable(name) + "' not found");
            }
            throw Refusal(Refusal::kInvalidUse, "'" + identifier + "' is an identifier, not a procedure");
        }
        std::shared_ptr<ServedObjects> others;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            others = m_others;
        }
        Common::SmartPtr<HostProcedure> procedure(
            new HostProcedure(store, *description, others, data, m_lane, m_runs, m_client));
        if (!others->serve(procedure.get(), this)) {
            ServedObjects::addClosedError(status);
            return nullptr;
        }
        name = description->name;
        return procedure.get();
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    return nullptr;
}

DUVE::IElementSpace* HostSession::getElementSpace(const char* elementSpaceName, DUVE::IElementSpaceCallBack* callBack,
                                                  DUVE::Status& status)
{
    return namedElementSpace(elementSpaceName ? elementSpaceName : "", callBack, status);
}

DUVE::IElementSpace* HostSession::namedElementSpace(const std::string& name, DUVE::IElementSpaceCallBack* callBack,
                                                    DUVE::Status& status)
{
    try {
        // Only label root sets own an element space, so the name of a subset or scalar is refused
        // as not found before the lookup by type runs. That lookup supplies the project's spelling
        // of the name.
        std::shared_ptr<ProjectStore> store = project();
        if (!store->hasElementSpace(name))
            throw Refusal(Refusal::kInvalidUse, "identifier not found");
        std::shared_ptr<ServedObjects> spaces;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            spaces = m_spaces;
        }
        Common::SmartPtr<HostElementSpace> space(
            new HostElementSpace(store, store->lookup(name, kLabelRootSetType)->name, callBack, spaces));
        if (!spaces->serve(space.get(), this)) {
            ServedObjects::addClosedError(status);
            return nullptr;
        }
        return space.get();
    } catch (const Refusal& r) {
        refuse(status, r);
    }
    return nullptr;
}

void HostSession::getChanged(std::vector<DUVE::DataChange>& changedData, std::vector<std::string>& changedElementSpaces,
                             DUVE::Status& status)
{
    // Emptied before the project is asked for, because takeChanges appends: after a refusal the
    // caller has two empty lists, not its old contents.
    changedData.clear();
    changedElementSpaces.clear();
    try {
        project()->takeChanges(&m_feed, changedData, changedElementSpaces);
    } catch (const Refusal& r) {
        refuse(status, r);
    }
}

void HostSession::closeAllData(DUVE::Status&)
{
    // The groups stay open: procedures serve their arguments into the
    // data's, and the client asks for element spaces anew.
    std::shared_ptr<ServedObjects> data;
    std::shared_ptr<ServedObjects> spaces;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        data = m_data;
        spaces = m_spaces;
    }
    data->closeHeld();
    spaces->closeHeld();
}

void HostSession::close(DUVE::Status&)
{
    std::shared_ptr<ServedObjects> data;
    std::shared_ptr<ServedObjects> spaces;
    std::shared_ptr<ServedObjects> others;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        data = m_data;
        spaces = m_spaces;
        others = m_others;
    }
    // Queued block work goes first, then the objects handed out, and last the hold on the project
    // they read from.
    end();
    data->closeAll();
    spaces->closeAll();
    others->closeAll();
    leaveProject();
    // The session serves no more: a client that opens session after session
    // on one connection does not pile them up.
    deactivate();
}

void HostSession::invokePacket(const int& methodId, TULK::IPacketExtractor& reader, TULK::IPacketInserter& writer)
{
    ReplyHold hold;
    DUVE::SessionSkeleton::invokePacket(methodId, reader, writer);
}

void HostSession::openProjectInvoke(TULK::IPacketExtractor& reader, TULK::IPacketInserter& writer)
{
    std::string projectName;
    DUVE::SessionOptions options;
    DUVE::Status status;
    reader.begin(DUVE::SessionIds::Method::openProject::InArg::Names);
    reader.extract(0, projectName);
    reader.extract(1, options);
    reader.extract(2, status);
    reader.end();
    openNamedProject(projectName, options, status);
    writer.begin(DUVE::SessionIds::Method::openProject::OutArg::Names);
    writer.insert(0, status);
    writer.end();
}

void HostSession::getElementSpaceInvoke(TULK::IPacketExtractor& reader, TULK::IPacketInserter& writer)
{
    std::string elementSpaceName;
    // Holds the extracted call-back until the method returns, so the raw pointer given to
    // namedElementSpace stays valid during the call.
    Common::SmartPtr<DUVE::IElementSpaceCallBack> callBack;
    DUVE::Status status;
    reader.begin(DUVE::SessionIds::Method::getElementSpace::InArg::Names);
    reader.extract(0, elementSpaceName);
    reader.extractObject(1, callBack);
    reader.extract(2, status);
    reader.end();
    DUVE::IElementSpace* space = namedElementSpace(elementSpaceName, callBack.get(), status);
    writer.begin(DUVE::SessionIds::Method::getElementSpace::OutArg::Names);
    writer.insert(0, status);
    writer.insertObject(1, space);
    writer.end();
}

} // namespace e8host
