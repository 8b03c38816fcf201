#include "session/Session.h"

#include "data/BaseData.h"
#include "data/DoubleScalar.h"
#include "data/Filter.h"
#include "data/IntElementScalar.h"
#include "data/IntScalar.h"
#include "data/MultiDimAdmin.h"
#include "data/SharedMultiDim.h"
#include "data/StringElementScalar.h"
#include "data/StringScalar.h"
#include "sets/BaseSet.h"
#include "session/DefaultCallBack.h"
#include "session/GuardedCall.h"
#include "data/BufferingData.h"
#include "sets/Element.h"
#include "sets/Tuple.h"
#include "sets/ElementSpace.h"
#include "sets/IntegerElementSpace.h"
#include "sets/IntegerRootSet.h"
#include "sets/IntegerSubSet.h"
#include "sets/LabelElementSpace.h"
#include "sets/LabelRootSet.h"
#include "sets/LabelSubSet.h"
#include "session/InternalObject.h"
#include "session/Procedure.h"
#include "session/RefusedEntries.h"
#include "session/SessionCallback.h"

#include "Common/Process.h"
#include "TULK/Exceptions.h"
#include "TULK/Packet.h"
#include "TULK/Remote.h"
#include "duveStub.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.Session"));

// The library's one default call-back: it raises the public exception of a
// failure. Stateless, so every session and thread shares it.
DefaultCallBack g_defaultUserCallBack;

const char* const kIntegers = "Integers";

const char* textOf(const char* text)
{
    return text ? text : "";
}

// The remote object a stub of the generated interface stands for; null for
// an object served in this process (the self-tests' mock host), which no
// connection carries, and for none. No new reference.
template <class Stub, class Interface>
TULK::IRemoteObject* remoteObjectOf(Interface* object)
{
    const Stub* stub = dynamic_cast<const Stub*>(object);
    return stub ? stub->getRemoteObject() : nullptr;
}

// One step of closing: an InternalException's messages, and any other
// exception as code 9 under the operation's name, join errors, so the close
// goes on with its next step.
template <class F>
void closeStep(const ErrorHandler& handler, InternalException& errors, const char* operation, F step)
{
    try {
        try {
            step();
        } catch (InternalException&) {
            throw;
        } catch (const std::exception& e) {
            if (ErrorHandler::fromCallBack())
                throw;
            handler.onGeneralException(e, operation);
        } catch (...) {
            handler.onUnknownException(operation);
        }
    } catch (InternalException& e) {
        errors.addMessages(e.getMessages());
    }
}

} // namespace

Session::Session(TULK::ICore* core, DUVE::IServer* server, const varnu::IConfig* config, TULK::IChildProcess* process)
    : Session(core, server, process, nullptr, config)
{
}

Session::Session(const varnu::IConfig* config, TULK::ICore* core, DUVE::ISession* remoteSession)
    : Session(core, nullptr, nullptr, remoteSession, config)
{
    // Sessions over one in-process host share its one project.
    std::ostringstream key;
    key << "in-process " << static_cast<const void*>(remoteSession);
    m_hostKey = key.str();
}

Session::Session(TULK::ICore* core, DUVE::IServer* server, TULK::IChildProcess* process, DUVE::ISession* remoteSession,
                 const varnu::IConfig* config)
    : m_core(core),
      m_server(server),
      m_hostProcess(process),
      m_sessionCallback(),
      m_remoteSession(remoteSession),
      m_config(),
      m_userCallBack(&g_defaultUserCallBack),
      m_timeout(),
      m_errorHandler(),
      m_connectionWatch(new ConnectionWatch()),
      m_data(),
      m_procedures(),
      m_elementSpaces(),
      m_tuples(),
      m_lastTupleId(-1),
      m_elements(),
      m_lastElementId(-1),
      m_filters(),
      m_lastFilterId(-1),
      m_Buffers(),
      m_closingFlushStates(),
      m_failedFlushes(),
      m_dirty(false),
      m_activeFlushCount(0),
      m_requestNr(0),
      m_BufferSize(0),
      m_setDelete(false),
      m_temporaryCount(0),
      m_renumber(),
      m_labelsRefused(false),
      m_flushNotSent(false),
      m_waitingCount(0),
      m_refusals(),
      m_closing(false),
      m_generation(new RegistryGeneration()),
      m_process(Common::CurrentProcessId())
{
    construct(config);
}

void Session::construct(const varnu::IConfig* config)
{
    m_sessionCallback = new SessionCallback(this);
    m_errorHandler = new ErrorHandler(m_userCallBack, "Session");
    m_config.copyFrom(*config);
    // 64-bit: a large Timeout must not overflow.
    m_timeout = Common::TimeDelta::FromSeconds(m_config.getTimeout());
    LOG4CXX_TRACE(logger, "ctor");
    m_core->activate(m_sessionCallback.get(), nullptr, 0);
    watchConnection();
    createIntegers();
}

void Session::watchConnection()
{
    TULK::IRemoteObject* remote = remoteObjectOf<DUVE::ServerStub>(m_server.get());
    if (!remote)
        remote = remoteObjectOf<DUVE::SessionStub>(m_remoteSession.get());
    if (TULK::IConnection* connection = remote ? remote->getConnection() : nullptr)
        connection->addLossListener(m_connectionWatch.get());
}

int64_t Session::getSendFrameLimit() const
{
    const TULK::IRemoteObject* remote = remoteObjectOf<DUVE::SessionStub>(m_remoteSession.get());
    if (!remote)
        remote = remoteObjectOf<DUVE::ServerStub>(m_server.get());
    if (const TULK::IConnection* connection = remote ? remote->getConnection() : nullptr)
        return connection->getSendFrameLimit();
    return m_core->getConfig()->getMaxFrameSize();
}

void Session::requireOwnProcess() const
{
    const long self = Common::CurrentProcessId();
    if (self == m_process)
        return;
    std::ostringstream text;
    text << "The session belongs to process " << m_process << ", which opened it; process " << self
         << " cannot use it.";
    m_errorHandler->localError(varnu::InvalidUse, text.str().c_str());
}

void Session::storeWaitFailure(const char* what)
{
    const varnu::VarnuMessage failure = ConnectionWatch::waitFailure(m_connectionWatch.get(), what);
    m_errorHandler->storeLocalError(failure.code, failure.text.c_str());
}

Session::~Session()
{
    LOG4CXX_TRACE(logger, "dtor");
    // The call-back object goes first; the other references go with the
    // members, in reverse order of declaration (the core last).
    m_sessionCallback = nullptr;
}

void Session::createIntegers()
{
    IntegerElementSpace* space = new IntegerElementSpace(this);
    m_elementSpaces[kIntegers] = space;
    IntegerRootSet* integers = new IntegerRootSet(this, space);
    // Kept for the session's whole life: an application's close() of
    // "Integers" never destroys it. The session deletes it itself.
    integers->addRef();
    addLocal(integers);
}

// --- opening and the project -----------------------------------------------

void Session::activate()
{
    guardedCall(*m_errorHandler, [this] {
        LOG4CXX_TRACE(logger, "wrapped.createSession()");
        DUVE::Status status;
        Common::SmartPtr<DUVE::ISession> remote;
        try {
            remote = m_server->createSession("current", m_sessionCallback.get(), status);
        } catch (...) {
            m_errorHandler->onRemoteException("activate");
        }
        m_remoteSession = remote;
        m_errorHandler->handleStatus(status);
    });
}

void Session::openProject(const char* path)
{
    LOG4CXX_INFO(logger, "openProject('" << textOf(path) << "')");
    guardedCall(*m_errorHandler, [&] {
        if (!path || !*path)
            m_errorHandler->localError(varnu::InvalidUse, "No projectname provided.");
        DUVE::SessionOptions options;
        options.VarnuCommandline = textOf(m_config.getVarnuCommandLine());
        options.MaxTransmitSize = m_config.getMaxTransmitSize();
        DUVE::ISession& remote = remoteSession();
        DUVE::Status status;
        try {
            remote.openProject(path, options, status);
        } catch (...) {
            m_errorHandler->onRemoteException("openProject");
        }
        m_errorHandler->handleStatus(status);
        m_project = path;
    });
}

std::vector<Common::SmartPtr<BaseSet> > Session::holdSets() const
{
    std::vector<Common::SmartPtr<BaseSet> > held;
    for (const auto& entry : m_data) {
        BaseSet* set = dynamic_cast<BaseSet*>(entry.second.data);
        if (set && !set->isBeingDestroyed())
            held.push_back(set);
    }
    return held;
}

void Session::setHostUrl(const char* url)
{
    m_hostKey = std::string("url ") + textOf(url);
}

bool Session::sharesProjectWith(const Session& other) const
{
    if (&other == this)
        return true;
    return !m_hostKey.empty() && m_hostKey == other.m_hostKey && m_project == other.m_project && reachesHost() &&
           other.reachesHost();
}

bool Session::reachesHost() const
{
    if (m_closing || !m_remoteSession)
        return false;
    const TULK::IRemoteObject* remote = remoteObjectOf<DUVE::SessionStub>(m_remoteSession.get());
    // An in-process host is there as long as the session holds it.
    if (!remote)
        return true;
    const TULK::IConnection* connection = remote->getConnection();
    return connection && connection->isConnected();
}

// --- registries --------------------------------------------------------------

BaseData* Session::findLocal(const char* name) const
{
    std::map<Name, DataStatus>::const_iterator it = m_data.find(Name(textOf(name)));
    return it == m_data.end() ? nullptr : it->second.data;
}

template <class T>
T* Session::getLocalData(const char* name)
{
    BaseData* data = findLocal(name);
    if (!data)
        return nullptr;
    T* typed = dynamic_cast<T*>(data);
    if (!typed)
        m_errorHandler->localError(varnu::InvalidUse, "Symbol (already retrieved) is not of requested type.");
    LOG4CXX_TRACE(logger, "get already open data " << textOf(name));
    return typed;
}

template BaseSet* Session::getLocalData<BaseSet>(const char* name);
template BaseScalar* Session::getLocalData<BaseScalar>(const char* name);
template MultiDimAdmin* Session::getLocalData<MultiDimAdmin>(const char* name);

void Session::addLocal(BaseData* data)
{
    const Name name(data->getName());
    std::map<Name, DataStatus>::iterator it = m_data.find(name);
    if (it == m_data.end())
        m_data.insert(std::make_pair(name, DataStatus{data, false}));
    else
        it->second.data = data;
    data->setSessionShuttingDown(false);
}

void Session::addLocal(Procedure* procedure)
{
    m_procedures[Name(procedure->getName())] = procedure;
    procedure->setSessionShuttingDown(false);
}

Common::SmartPtr<Procedure> Session::getLocalProcedure(const char* name)
{
    std::map<Name, Procedure*>::const_iterator it = m_procedures.find(Name(textOf(name)));
    if (it == m_procedures.end())
        return nullptr;
    LOG4CXX_TRACE(logger, "get already open procedure " << textOf(name));
    return it->second;
}

Common::SmartPtr<BaseData> Session::findProcedureArgument(const char* name)
{
    LOG4CXX_TRACE(logger, "findProcedureArgument(" << textOf(name) << ")");
    return findLocal(name);
}

void Session::remove(InternalObject* object)
{
    const Name name(object->getName());
    if (object->getObjectType() == InternalObjectType_Procedure) {
        std::map<Name, Procedure*>::iterator it = m_procedures.find(name);
        if (it != m_procedures.end() && static_cast<InternalObject*>(it->second) == object)
            m_procedures.erase(it);
        return;
    }
    // Only the object's own entry goes: an entry of that name that holds
    // another object stays.
    std::map<Name, DataStatus>::iterator it = m_data.find(name);
    if (it != m_data.end() && it->second.data == dynamic_cast<BaseData*>(object))
        m_data.erase(it);
}

Common::SmartPtr<DUVE::IData> Session::requestData(std::string& name, int& type, const char* operation)
{
    LOG4CXX_TRACE(logger, "wrapped.getData( " << name << ")");
    DUVE::ISession& session = remoteSession();
    DUVE::Status status;
    Common::SmartPtr<DUVE::IData> remote;
    try {
        remote = session.getData(name, type, status);
    } catch (...) {
        m_errorHandler->onRemoteException(operation);
    }
    m_errorHandler->handleStatus(status);
    return remote;
}

void Session::unexpectedType(int type, const std::string& name) const
{
    std::ostringstream text;
    text << "Unexpected identifier type: " << type << " for identifier " << name << ".";
    m_errorHandler->localError(varnu::InternalError, text.str().c_str());
}

void Session::requireRemoteData(const DUVE::IData* remoteData, const char* name) const
{
    if (!remoteData) {
        m_errorHandler->localError(varnu::InternalError,
                                   (std::string("The host gave no data object for ") + textOf(name) + ".").c_str());
    }
}

BaseSet* Session::createSet(DUVE::IData* remoteData, int type, const char* name)
{
    BaseSet* set;
    switch (type) {
    case RemoteLabelRootSet:
        set = new LabelRootSet(remoteData, this, name);
        break;
    case RemoteLabelSubSet:
        set = new LabelSubSet(remoteData, this, name);
        break;
    case RemoteIntegerSubSet:
        set = new IntegerSubSet(remoteData, this, name);
        break;
    default:
        return nullptr;
    }
    if (!remoteData) {
        delete set;
        requireRemoteData(remoteData, name);
    }
    // A set whose init() fails closes its host object and deletes itself
    // before the failure goes on: nothing is left to register.
    set->init();
    addLocal(set);
    return set;
}

BaseScalar* Session::createScalar(DUVE::IData* remoteData, int type, const char* name)
{
    if (type < RemoteIntScalar || type > RemoteStringScalar)
        return nullptr;
    requireRemoteData(remoteData, name);
    switch (type) {
    case RemoteIntScalar:
        return new IntScalar(remoteData, this, name);
    case RemoteDoubleScalar:
        return new DoubleScalar(remoteData, this, name);
    case RemoteStringScalar:
        return new StringScalar(remoteData, this, name);
    default:
        break;
    }
    // The element scalar: its range set decides its kind.
    DUVE::Status status;
    std::string rangeName;
    try {
        rangeName = remoteData->getRange(status);
    } catch (...) {
        m_errorHandler->onRemoteException("initiating the data");
    }
    m_errorHandler->handleStatus(status);
    BaseSet* range = internalGetSet(rangeName.c_str());
    ElementSpace* space = range->getElementSpace();
    if (space && space->isInteger())
        return new IntElementScalar(remoteData, this, name, range);
    return new StringElementScalar(remoteData, this, name, range);
}

BaseSet* Session::internalGetSet(const char* name)
{
    if (BaseSet* set = getLocalData<BaseSet>(name))
        return set;
    std::string answeredName(textOf(name));
    int type = RemoteSets;
    Common::SmartPtr<DUVE::IData> remote = requestData(answeredName, type, "internalGetSet");
    if (BaseSet* set = createSet(remote.get(), type, answeredName.c_str()))
        return set;
    unexpectedType(type, answeredName);
}

BaseData* Session::internalGetData(const char* name)
{
    if (BaseData* data = findLocal(name))
        return data;
    std::string answeredName(textOf(name));
    int type = RemoteAny;
    Common::SmartPtr<DUVE::IData> remote = requestData(answeredName, type, "openData");
    return createData(remote.get(), type, answeredName.c_str());
}

BaseData* Session::createData(DUVE::IData* remoteData, int type, const char* name)
{
    LOG4CXX_TRACE(logger, "createData");
    if (BaseSet* set = createSet(remoteData, type, name))
        return set;
    BaseData* data = createScalar(remoteData, type, name);
    if (!data)
        data = createMultiDim(remoteData, type, name);
    if (!data)
        unexpectedType(type, textOf(name));
    // An object whose init() fails closes its host object and deletes
    // itself before the failure goes on: it is neither touched nor
    // registered.
    data->init();
    addLocal(data);
    return data;
}

MultiDimAdmin* Session::createMultiDim(DUVE::IData* remoteData, int type, const char* name)
{
    varnu::ValueType valueType;
    switch (type) {
    case RemoteIntMultiDim:
        valueType = varnu::ValueType_Int;
        break;
    case RemoteDoubleMultiDim:
        valueType = varnu::ValueType_Double;
        break;
    case RemoteElementMultiDim:
        valueType = varnu::ValueType_Element;
        break;
    case RemoteStringMultiDim:
        valueType = varnu::ValueType_String;
        break;
    default:
        return nullptr;
    }
    requireRemoteData(remoteData, name);
    return new MultiDimAdmin(remoteData, this, name, valueType);
}

varnu::ISetData* Session::openSet(const char* name)
{
    return guardedCall(*m_errorHandler, static_cast<varnu::ISetData*>(nullptr), [&]() -> varnu::ISetData* {
        requireOwnProcess();
        Common::SmartPtr<BaseSet> set(internalGetSet(name));
        set->_addRef();
        return set.get();
    });
}

varnu::IData* Session::openData(const char* name)
{
    return guardedCall(*m_errorHandler, static_cast<varnu::IData*>(nullptr), [&]() -> varnu::IData* {
        requireOwnProcess();
        Common::SmartPtr<BaseData> data(internalGetData(name));
        data->_addRef();
        return data.get();
    });
}

varnu::IScalarData* Session::openScalar(const char* name)
{
    return openIdentifier<BaseScalar>(name, RemoteScalars, "openScalar");
}

template <class T>
T* Session::openIdentifier(const char* name, int filter, const char* operation)
{
    return guardedCall(*m_errorHandler, static_cast<T*>(nullptr), [&]() -> T* {
        requireOwnProcess();
        T* data = getLocalData<T>(name);
        if (!data) {
            std::string answeredName(textOf(name));
            int type = filter;
            Common::SmartPtr<DUVE::IData> remote = requestData(answeredName, type, operation);
            // A host that answers an identifier of another kind than the
            // filter asked for: nothing is built.
            if ((type & filter) == 0)
                unexpectedType(type, answeredName);
            data = dynamic_cast<T*>(createData(remote.get(), type, answeredName.c_str()));
        }
        data->_addRef();
        return data;
    });
}

varnu::IMultiDimData* Session::openMultiDim(const char* name)
{
    return openIdentifier<MultiDimAdmin>(name, RemoteMultiDim, "openMultiDim");
}

varnu::IProcedure* Session::openProcedure(const char* name)
{
    return guardedCall(*m_errorHandler, static_cast<varnu::IProcedure*>(nullptr), [&]() -> varnu::IProcedure* {
        requireOwnProcess();
        // Held by an internal reference while it is built: a procedure whose
        // init fails goes with it, unregistered.
        Common::SmartPtr<Procedure> procedure = getLocalProcedure(name);
        if (!procedure) {
            std::string answeredName(textOf(name));
            LOG4CXX_TRACE(logger, "wrapped.openProcedure( " << answeredName << ")");
            DUVE::ISession& session = remoteSession();
            DUVE::Status status;
            Common::SmartPtr<DUVE::IProcedure> remote;
            try {
                remote = session.getProcedure(answeredName, status);
            } catch (...) {
                m_errorHandler->onRemoteException("getProcedure");
            }
            m_errorHandler->handleStatus(status);
            if (!remote)
                m_errorHandler->localError(varnu::InternalError,
                                           ("Procedure " + answeredName + " could not be retrieved.").c_str());
            procedure = new Procedure(remote.get(), this, answeredName.c_str());
            procedure->init();
            addLocal(procedure.get());
        }
        procedure->_addRef();
        return procedure.get();
    });
}

// --- public operations ---------------------------------------------------------

void Session::setCallBack(varnu::ICallBack* callBack)
{
    LOG4CXX_TRACE(logger, "setCallBack()");
    m_userCallBack = callBack ? callBack : &g_defaultUserCallBack;
}

const varnu::IConfig* Session::getConfig() const
{
    LOG4CXX_TRACE(logger, "getConfig");
    return &m_config;
}

void Session::updateData(int seconds)
{
    LOG4CXX_TRACE(logger, "updateData");
    guardedCall(*m_errorHandler, [&] {
        requireOwnProcess();
        flush(Flush::Waiting, Flush::KeepForTheCaller, seconds, "updateData");
        for (auto& entry : m_data)
            entry.second.changed = false;
        removeSentBuffers();
        // Everything else went: what the host refused is told now.
        raiseRefusals();
    });
}

void Session::removeSentBuffers()
{
    // Their buffers went out with the flush. One that still holds a write
    // (none should) stays for the next flush: a buffer is deleted only
    // once it was sent.
    std::vector<BufferingData*> kept;
    for (BufferingData* admin : std::vector<BufferingData*>(m_Buffers)) {
        if (admin->holdsUnsentWrites())
            kept.push_back(admin);
        else
            admin->removeBuffers();
    }
    m_Buffers.swap(kept);
}

void Session::updateData(std::vector<varnu::IData*>& changed, int seconds)
{
    LOG4CXX_TRACE(logger, "updateData(changed)");
    guardedCall(*m_errorHandler, [&] {
        requireOwnProcess();
        flush(Flush::Waiting, Flush::KeepForTheCaller, seconds, "updateData");
        for (auto& entry : m_data) {
            // Only what the application holds: an identifier it closed that
            // the library keeps (a set that is another's domain) is no
            // object of its any more.
            if (entry.second.changed && entry.second.data->hasUsersAttached())
                changed.push_back(entry.second.data);
            entry.second.changed = false;
        }
        removeSentBuffers();
        raiseRefusals();
    });
}

bool Session::holdsUnsentWrites() const
{
    return std::any_of(m_Buffers.begin(), m_Buffers.end(),
                       [](const BufferingData* admin) { return admin->holdsUnsentWrites(); });
}

bool Session::holdsBufferedWrites() const
{
    if (holdsUnsentWrites())
        return true;
    for (const auto& entry : m_elementSpaces) {
        if (entry.second->hasInsert() || entry.second->hasDelete())
            return true;
    }
    Common::ScopedLock guard(m_errorHandler->getLock());
    return m_temporaryCount != 0;
}

bool Session::flushesOutstanding() const
{
    Common::ScopedLock guard(m_errorHandler->getLock());
    return m_activeFlushCount != 0 || !m_failedFlushes.empty();
}

void Session::clearBuffers()
{
    LOG4CXX_DEBUG(logger, "clearBuffers");
    const std::vector<BufferingData*> buffers(m_Buffers);
    for (auto it = buffers.rbegin(); it != buffers.rend(); ++it)
        (*it)->removeBuffers();
    m_Buffers.clear();
    // A filter is no buffered write: its tuple keeps its free positions and
    // its elements; only a temporary number, whose label the clear drops,
    // goes.
    std::set<const Tuple*> filterTuples;
    for (auto& entry : m_filters) {
        filterTuples.insert(&entry.second->filterTuple());
        entry.second->dropTemporaryElements();
    }
    for (auto& entry : m_tuples) {
        if (filterTuples.count(entry.second) == 0)
            entry.second->reset();
    }
    for (auto& entry : m_elements)
        entry.second->reset();
    for (ElementSpace* space : elementSpaces())
        space->clearBuffers();
    m_BufferSize = 0;
    Common::ScopedLock guard(m_errorHandler->getLock());
    m_temporaryCount = 0;
}

// --- closing -------------------------------------------------------------------

void Session::deleteData(std::map<Name, DataStatus>& registry, InternalException& errors)
{
    for (std::map<Name, DataStatus>::iterator it = registry.begin(); it != registry.end(); ++it) {
        BaseData* data = it->second.data;
        data->setSessionShuttingDown(true);
        // Destroying itself further up the stack (this close came from the
        // call-back of a failure it caused): it finishes that on its own.
        if (data->isBeingDestroyed())
            continue;
        closeStep(*m_errorHandler, errors, "close", [data]() { data->onSessionClose(); });
        delete data;
    }
    registry.clear();
}

void Session::deleteAllData(InternalException& errors)
{
    deleteData(m_data, errors);
    m_Buffers.clear();
    // Their host objects go with the host's session or its closeAllData.
    for (const Common::SmartPtr<SharedMultiDim>& state : m_closingFlushStates)
        state->onSessionClose();
    m_closingFlushStates.clear();
}

void Session::deleteAllElementSpaces()
{
    deleteElementSpaces(m_elementSpaces);
}

void Session::deleteElementSpaces(std::map<Name, ElementSpace*>& spaces)
{
    for (std::map<Name, ElementSpace*>::iterator it = spaces.begin(); it != spaces.end(); ++it)
        delete it->second;
    spaces.clear();
}

void Session::deleteAllHolders()
{
    deleteHolders(m_tuples, m_filters, m_elements);
}

void Session::deleteHolders(std::map<int, Tuple*>& tuples, std::map<int, Filter*>& filters,
                            std::map<int, Element*>& elements)
{
    for (auto& entry : tuples)
        delete entry.second;
    tuples.clear();
    // Their tuples are gone already: a filter's destructor does not touch
    // its tuple.
    for (auto& entry : filters)
        delete entry.second;
    filters.clear();
    for (auto& entry : elements)
        delete entry.second;
    elements.clear();
}

// --- what closeAllData ended -----------------------------------------------------

void Session::endData(InternalException& errors)
{
    std::unique_ptr<EndedData> ended(new EndedData());
    ended->data.swap(m_data);
    ended->tuples.swap(m_tuples);
    ended->filters.swap(m_filters);
    ended->elements.swap(m_elements);
    ended->elementSpaces.swap(m_elementSpaces);
    m_Buffers.clear();
    // Their host objects go with the host's closeAllData.
    for (const Common::SmartPtr<SharedMultiDim>& state : m_closingFlushStates)
        state->onSessionClose();
    m_closingFlushStates.clear();
    for (auto it = ended->data.begin(); it != ended->data.end();) {
        BaseData* data = it->second.data;
        // Whatever gives it back later, it goes with the generation, never
        // alone (which would close it on the host and unregister it).
        data->setSessionShuttingDown(true);
        // Destroying itself further up the stack (this came from the
        // call-back of a failure it caused): it finishes that on its own, and
        // is no part of the generation kept.
        if (data->isBeingDestroyed()) {
            it = ended->data.erase(it);
            continue;
        }
        if (data->getUserRefCount() > 0)
            noteHandle(*ended, endedKey(data), data->getUserRefCount());
        std::vector<const void*> handedOut;
        data->appendHandedOut(handedOut);
        for (const void* key : handedOut)
            noteHandle(*ended, key, 1);
        ++it;
    }
    for (const auto& entry : ended->tuples) {
        if (entry.second->isHandedOut())
            noteHandle(*ended, endedKey(entry.second), 1);
    }
    for (const auto& entry : ended->filters) {
        if (entry.second->isHandedOut())
            noteHandle(*ended, endedKey(entry.second), 1);
    }
    for (const auto& entry : ended->elements) {
        if (entry.second->isHandedOut())
            noteHandle(*ended, endedKey(entry.second), 1);
    }
    if (ended->handles == 0)
        deleteEnded(*ended, errors);
    else
        m_ended.push_back(std::move(ended));
}

void Session::noteHandle(EndedData& ended, const void* key, int closes)
{
    m_endedHandles[key] = std::make_pair(&ended, closes);
    ++ended.handles;
}

void Session::deleteEnded(EndedData& ended, InternalException& errors)
{
    deleteHolders(ended.tuples, ended.filters, ended.elements);
    deleteData(ended.data, errors);
    deleteElementSpaces(ended.elementSpaces);
}

bool Session::closeEnded(const void* key)
{
    if (m_endedHandles.empty())
        return false;
    const auto handle = m_endedHandles.find(key);
    if (handle == m_endedHandles.end())
        return false;
    EndedData* ended = handle->second.first;
    if (--handle->second.second > 0)
        return true;
    m_endedHandles.erase(handle);
    if (--ended->handles > 0)
        return true;
    // The last handle of its generation: the generation goes, this object
    // with it. Nothing is left to report to: its host objects went with
    // closeAllData, which reported what failed then.
    const auto owned = std::find_if(m_ended.begin(), m_ended.end(),
                                    [ended](const std::unique_ptr<EndedData>& e) { return e.get() == ended; });
    std::unique_ptr<EndedData> gone(std::move(*owned));
    m_ended.erase(owned);
    InternalException errors{std::vector<varnu::VarnuMessage>()};
    deleteEnded(*gone, errors);
    for (const varnu::VarnuMessage& m : errors.getMessages())
        LOG4CXX_ERROR(logger, "closeAllData's objects deleted: " << m.text);
    return true;
}

void Session::closeAllData()
{
    LOG4CXX_INFO(logger, "closeAllData");
    guardedCall(*m_errorHandler, [this] {
        requireOwnProcess();
        // The pending writes go first, all of them (what the host refuses
        // stops nothing). When the flush itself fails (a time-out, a lost
        // connection) the call ends here and every object stays as it was:
        // the identifiers keep the tuples and element objects they hold, so
        // none of them points at a deleted one.
        flush(Flush::WaitingWithoutChanges, Flush::KeepForTheCaller, -1, "closeAllData");
        // From here on every step runs whatever the earlier ones did; their
        // messages are delivered together at the end, after what the host
        // refused of the flush.
        InternalException errors{std::vector<varnu::VarnuMessage>()};
        errors.addMessages(m_refusals);
        m_refusals.clear();
        joinRefusedEntries(errors.getMessages());
        Common::SmartPtr<RegistryGeneration> next(new RegistryGeneration());
        m_generation->endData(next.get());
        m_generation = next;
        // The procedures stay, but the identifiers they hold as arguments
        // end here: they must not keep them.
        for (auto& entry : m_procedures)
            entry.second->forgetArguments();
        // Every identifier, tuple, element object, filter and element space
        // leaves the registries, also when telling an earlier one failed;
        // what the application still holds stays for its close().
        endData(errors);
        createIntegers();
        // The host forgets its objects as the client did, whatever failed
        // above.
        closeStep(*m_errorHandler, errors, "closeAllData", [this] {
            DUVE::ISession& session = remoteSession();
            DUVE::Status status;
            try {
                session.closeAllData(status);
            } catch (...) {
                m_errorHandler->onRemoteException("closeAllData");
            }
            m_errorHandler->handleStatus(status);
        });
        if (!errors.getMessages().empty())
            throw errors;
    });
}

void Session::close()
{
    // In a forked process every step would reach the owner's connection or
    // host: refused, the session left as it is (before anything is logged:
    // a lock another thread held at the fork stays held in the copy).
    if (Common::CurrentProcessId() != m_process) {
        guardedCall(*m_errorHandler, [this] { requireOwnProcess(); });
        return;
    }
    LOG4CXX_INFO(logger, "close");
    if (m_closing)
        return;
    m_closing = true;
    // Objects that hold the generation learn that everything goes.
    m_generation->endSession();
    InternalException errors{std::vector<varnu::VarnuMessage>()};

    // Every step runs whatever the earlier ones did; their messages are
    // delivered together at the end.
    deleteAllHolders();
    closeStep(*m_errorHandler, errors, "flush", [this]() {
        flush(Flush::Full, Flush::KeepForTheCaller, -1, "close");
        raiseRefusals();
    });
    m_Buffers.clear();
    for (std::map<Name, Procedure*>::iterator it = m_procedures.begin(); it != m_procedures.end(); ++it) {
        Procedure* procedure = it->second;
        procedure->setSessionShuttingDown(true);
        if (procedure->isBeingDestroyed())
            continue;
        closeStep(*m_errorHandler, errors, "close", [procedure]() { procedure->onSessionClose(); });
        delete procedure;
    }
    m_procedures.clear();
    deleteAllElementSpaces();
    deleteAllData(errors);
    // What closeAllData ended and the application never closed.
    m_endedHandles.clear();
    for (const std::unique_ptr<EndedData>& ended : m_ended)
        deleteEnded(*ended, errors);
    m_ended.clear();

    // A host that stopped answering was dropped (throwAwaySession): neither
    // its close nor the stop of its process is tried.
    if (m_remoteSession) {
        closeStep(*m_errorHandler, errors, "close", [this]() {
            DUVE::Status status;
            try {
                m_remoteSession->close(status);
            } catch (...) {
                m_errorHandler->onRemoteException("close");
            }
            m_errorHandler->handleStatus(status);
        });
    }
    if (m_hostProcess) {
        closeStep(*m_errorHandler, errors, "close", [this]() {
            try {
                m_hostProcess->stop();
            } catch (...) {
                m_errorHandler->onRemoteException("close");
            }
        });
    }
    closeStep(*m_errorHandler, errors, "deactivate", [this]() { m_sessionCallback->deactivate(); });
    if (m_core) {
        Common::SmartPtr<TULK::ICore> core(m_core);
        m_core = nullptr;
        closeStep(*m_errorHandler, errors, "shutdown", [&core]() { core->shutdown(0); });
    }

    if (!errors.getMessages().empty()) {
        try {
            m_errorHandler->handleException(errors);
        } catch (...) {
            delete this;
            throw;
        }
    }
    delete this;
}

// --- element spaces and the registries of tuples and elements ---------------

ElementSpace* Session::getCreateElementSpace(const char* rootSetName)
{
    const std::string name(textOf(rootSetName));
    std::map<Name, ElementSpace*>::iterator it = m_elementSpaces.find(Name(name.c_str()));
    if (it != m_elementSpaces.end()) {
        LOG4CXX_TRACE(logger, "get already open elementspace " << name);
        return it->second;
    }
    DUVE::ISession& session = remoteSession();
    Common::SmartPtr<LabelElementSpaceData> data(new LabelElementSpaceData(m_userCallBack));
    // Deleted again (and its call-back object released) when a step fails.
    std::unique_ptr<LabelElementSpace> space(new LabelElementSpace(data.get(), this, name.c_str()));
    Common::SmartPtr<LabelElementSpaceCallBack> callBack(new LabelElementSpaceCallBack(data.get()));
    space->setCallBack(callBack.get());
    DUVE::Status status;
    Common::SmartPtr<DUVE::IElementSpace> remote;
    try {
        m_core->activate(callBack.get(), nullptr, 0);
        LOG4CXX_DEBUG(logger, "wrapped.getElementSpace(" << name << ")");
        remote = session.getElementSpace(name.c_str(), callBack.get(), status);
    } catch (...) {
        m_errorHandler->onRemoteException("getElementSpace");
    }
    m_errorHandler->handleStatus(status);
    space->init(remote.get());
    m_elementSpaces[Name(name.c_str())] = space.get();
    return space.release();
}

int Session::registerTuple(Tuple* tuple)
{
    m_tuples[++m_lastTupleId] = tuple;
    return m_lastTupleId;
}

int Session::registerElement(Element* element)
{
    m_elements[++m_lastElementId] = element;
    return m_lastElementId;
}

void Session::closeTuple(Tuple* tuple)
{
    std::map<int, Tuple*>::iterator it = m_tuples.find(tuple->getSessionIndex());
    if (it != m_tuples.end() && it->second == tuple)
        m_tuples.erase(it);
    delete tuple;
}

int Session::registerFilter(Filter* filter)
{
    m_filters[++m_lastFilterId] = filter;
    return m_lastFilterId;
}

void Session::closeFilter(Filter* filter)
{
    std::map<int, Filter*>::iterator it = m_filters.find(filter->getSessionIndex());
    if (it != m_filters.end() && it->second == filter)
        m_filters.erase(it);
    delete filter;
}

void Session::closeElement(Element* element)
{
    std::map<int, Element*>::iterator it = m_elements.find(element->getSessionIndex());
    if (it != m_elements.end() && it->second == element)
        m_elements.erase(it);
    delete element;
}

std::vector<ElementSpace*> Session::elementSpaces() const
{
    std::vector<ElementSpace*> spaces;
    spaces.reserve(m_elementSpaces.size());
    for (const auto& entry : m_elementSpaces)
        spaces.push_back(entry.second);
    return spaces;
}

// --- write budget ----------------------------------------------------------------

bool Session::reserveBuffer(int bytes)
{
    LOG4CXX_TRACE(logger, "reserveBuffer (" << bytes << ")");
    const int64_t limit = m_config.getMaxBufferSize();
    if (int64_t(m_BufferSize) + bytes <= limit) {
        m_BufferSize += bytes;
        return true;
    }
    if (m_BufferSize != 0) {
        flibAll();
        return false;
    }
    std::ostringstream text;
    text << "The configured maximum size for buffers (" << limit << ") is too small for the first request (" << bytes
         << ").";
    m_errorHandler->localError(varnu::InternalError, text.str().c_str());
}

bool Session::reserveBuffer(int currentBytes, int bytes)
{
    if (int64_t(currentBytes) + bytes > m_config.getMaxTransmitSize())
        flibAll();
    return reserveBuffer(bytes);
}

void Session::returnBufferSize(int bytes)
{
    LOG4CXX_TRACE(logger, "returnBufferSize (" << bytes << ")");
    m_BufferSize -= bytes;
}

// --- flush admission and answers --------------------------------------------

Common::Time Session::effectiveDeadline(const Common::Time& deadline, const Common::Time& given) const
{
    if (!deadline.is_null())
        return deadline;
    // Saturated: a huge time-out waits (practically) forever instead of
    // wrapping into the past.
    const Common::Time now = given.is_null() ? Common::Time::Now() : given;
    const int64_t limit = std::numeric_limits<int64_t>::max();
    if (now.ToInternalValue() > limit - m_timeout.InMicroseconds())
        return Common::Time::FromInternalValue(limit);
    return now + m_timeout;
}

int Session::nextRequestNr()
{
    Common::ScopedLock guard(m_errorHandler->getLock());
    return ++m_requestNr;
}

int Session::getCurrentRequestNr() const
{
    Common::ScopedLock guard(m_errorHandler->getLock());
    return m_requestNr;
}

void Session::increaseActiveFlushCount(const Common::Time& deadline)
{
    const Common::Time until = effectiveDeadline(deadline);
    {
        const ConnectionWatch::Waiting waiting(m_connectionWatch.get(), *m_errorHandler);
        Common::ScopedLock guard(m_errorHandler->getLock());
        const int maxFlush = m_config.getMaxFlush();
        bool expired = false;
        while (m_activeFlushCount >= maxFlush && !expired && !m_connectionWatch->isLost()) {
            LOG4CXX_TRACE(logger, "waitForFlushesInBackGround");
            expired = m_errorHandler->getCondition().WaitForTimeout(until);
        }
        if (m_activeFlushCount < maxFlush) {
            ++m_activeFlushCount;
            return;
        }
        ++m_requestNr;
        m_activeFlushCount = 0;
        m_errorHandler->getCondition().Broadcast();
    }
    for (BufferingData* admin : std::vector<BufferingData*>(m_Buffers))
        admin->handleTimeOut();
    resetClosingFlushStates();
    storeWaitFailure("flushes to return");
    throw FlushException();
}

void Session::flushOK(const int& requestNr, const DUVE::Status& status)
{
    Common::ScopedLock guard(m_errorHandler->getLock());
    if (requestNr != m_requestNr)
        return;
    m_errorHandler->setAnswerStatus_nolock(status);
    // More answers than flushes (a confused host) never count below 0.
    if (m_activeFlushCount > 0)
        --m_activeFlushCount;
    m_errorHandler->getCondition().Broadcast();
}

bool Session::flushOK(const int& requestNr, const DUVE::Status& status, ErrorHandler* handler)
{
    Common::ScopedLock guard(m_errorHandler->getLock());
    if (requestNr != m_requestNr)
        return false;
    if (!handler->setAnswerStatus_nolock(status))
        m_failedFlushes.push_back(handler);
    if (m_activeFlushCount > 0)
        --m_activeFlushCount;
    m_errorHandler->getCondition().Broadcast();
    return true;
}

bool Session::callbackOK(const int& requestNr, const DUVE::Status& status)
{
    Common::ScopedLock guard(m_errorHandler->getLock());
    if (requestNr != m_requestNr)
        return false;
    return m_errorHandler->setAnswerStatus_nolock(status);
}

RenumberArray Session::getRenumberArray(const int& requestNr, const std::vector<ElNr>& temporaries,
                                        const std::vector<int>& numbers)
{
    LOG4CXX_TRACE(logger, "getRenumberArray()");
    Common::ScopedLock guard(m_errorHandler->getLock());
    if (requestNr != m_requestNr || m_renumber.empty())
        return RenumberArray();
    // Without the refused labels: they are the application thread's.
    RenumberArray array(m_renumber.data() + m_renumber.size(), static_cast<int>(m_renumber.size()));
    const size_t n = std::min(temporaries.size(), numbers.size());
    for (size_t i = 0; i < n; ++i)
        array.set(temporaries[i], numbers[i]);
    return array;
}

void Session::renumbered(const int& requestNr, int count)
{
    LOG4CXX_TRACE(logger, "renumbered()");
    Common::ScopedLock guard(m_errorHandler->getLock());
    if (requestNr != m_requestNr)
        return;
    m_temporaryCount = std::min(m_temporaryCount + count, 0);
    m_errorHandler->getCondition().Broadcast();
}

bool Session::labelsRefused(const int& requestNr, int count)
{
    LOG4CXX_TRACE(logger, "labelsRefused()");
    Common::ScopedLock guard(m_errorHandler->getLock());
    if (requestNr != m_requestNr || m_renumber.empty())
        return false;
    m_labelsRefused = true;
    m_temporaryCount = std::min(m_temporaryCount + count, 0);
    m_errorHandler->getCondition().Broadcast();
    return true;
}

void Session::expectNumbers(int count)
{
    Common::ScopedLock guard(m_errorHandler->getLock());
    m_temporaryCount -= count;
}

void Session::rejectAnswer(const int& requestNr, const char* text)
{
    Common::ScopedLock guard(m_errorHandler->getLock());
    if (requestNr == m_requestNr)
        m_errorHandler->storeLocalError_nolock(varnu::InternalError, text);
}

void Session::errorHandled(const ErrorHandler* handler)
{
    Common::ScopedLock guard(m_errorHandler->getLock());
    m_failedFlushes.erase(std::remove_if(m_failedFlushes.begin(), m_failedFlushes.end(),
                                         [handler](const Common::SmartPtr<ErrorHandler>& entry) {
                                             return entry.get() == handler;
                                         }),
                          m_failedFlushes.end());
    if (m_failedFlushes.empty())
        m_flushNotSent = false;
}

void Session::flushNotSent(ErrorHandler* handler)
{
    Common::ScopedLock guard(m_errorHandler->getLock());
    if (m_activeFlushCount > 0)
        --m_activeFlushCount;
    m_failedFlushes.push_back(handler);
    m_flushNotSent = true;
    m_errorHandler->getCondition().Broadcast();
}

void Session::timeOutMultiDimFlush(BufferingData* admin)
{
    {
        Common::ScopedLock guard(m_errorHandler->getLock());
        ++m_requestNr;
        m_activeFlushCount = 0;
        m_errorHandler->getCondition().Broadcast();
    }
    for (BufferingData* other : std::vector<BufferingData*>(m_Buffers)) {
        if (other != admin)
            other->handleTimeOut();
    }
    resetClosingFlushStates();
}

void Session::resetClosingFlushStates()
{
    std::vector<Common::SmartPtr<SharedMultiDim> > states;
    states.swap(m_closingFlushStates);
    for (const Common::SmartPtr<SharedMultiDim>& state : states)
        state->handleTimeOut();
}

void Session::keepClosingFlushState(SharedMultiDim* state)
{
    m_closingFlushStates.push_back(state);
}

// --- temporary numbers and renumbering -------------------------------------------

int Session::temporaryElementNr()
{
    Common::ScopedLock guard(m_errorHandler->getLock());
    return --m_temporaryCount;
}

RenumberArray Session::renumberView()
{
    if (m_renumber.empty())
        return RenumberArray();
    return RenumberArray(m_renumber.data() + m_renumber.size(), static_cast<int>(m_renumber.size()),
                         &m_refusedLabels);
}

void Session::prepareRenumberArray()
{
    m_refusedLabels.clear();
    Common::ScopedLock guard(m_errorHandler->getLock());
    // Unfilled entries read as unassigned: 0 is a real element number.
    m_renumber.assign(static_cast<size_t>(-m_temporaryCount), UnassignedElementNr);
    m_labelsRefused = false;
    m_waitingCount = 0;
}

void Session::releaseRenumberArray()
{
    m_refusedLabels.clear();
    Common::ScopedLock guard(m_errorHandler->getLock());
    std::vector<ElNr>().swap(m_renumber);
    m_labelsRefused = false;
}

void Session::noteRefusedLabel(ElNr t, const std::string& label)
{
    m_refusedLabels[t] = label;
}

void Session::waitForRealizeLabels()
{
    waitForRealizeLabels(Common::Time());
}

void Session::waitForRealizeLabels(const Common::Time& deadline)
{
    if (awaitNumbers(deadline))
        return;
    const Dropped dropped = abandonRealisation(true);
    if (m_connectionWatch->isLost()) {
        storeWaitFailure("new elementnumbers");
    } else {
        const std::string text = "Timeout while waiting for new elementnumbers: " + droppedText(dropped);
        m_errorHandler->storeLocalError(varnu::CommunicationError, text.c_str());
    }
    throw FlushException();
}

std::string Session::droppedText(const Dropped& dropped)
{
    std::ostringstream text;
    if (dropped.labels == 0 && dropped.writes == 0) {
        text << "the host numbered every new label in time, nothing was dropped; the writes go with the next flush.";
        return text.str();
    }
    const bool one = dropped.labels == 1;
    text << dropped.labels << (one ? " new label was" : " new labels were") << " not realised and "
         << (one ? "is" : "are") << " dropped";
    if (dropped.writes == 0)
        text << "; no buffered write needed " << (one ? "it." : "them.");
    else
        text << ", with " << dropped.writes << (dropped.writes == 1 ? " buffered write" : " buffered writes")
             << " that needed " << (one ? "it." : "them.");
    return text.str();
}

bool Session::waitForSliceNumbers(const Common::Time& deadline)
{
    if (awaitNumbers(deadline))
        return true;
    Common::ScopedLock guard(m_errorHandler->getLock());
    // Answers still on their way change nothing from now on; the renumber
    // array stays for keepWaiting and the renumbering.
    ++m_requestNr;
    return false;
}

bool Session::awaitNumbers(const Common::Time& deadline)
{
    const Common::Time until = effectiveDeadline(deadline);
    {
        const ConnectionWatch::Waiting waiting(m_connectionWatch.get(), *m_errorHandler);
        Common::ScopedLock guard(m_errorHandler->getLock());
        for (;;) {
            if (m_errorHandler->hasError())
                break;
            if (m_temporaryCount == 0)
                return true;
            // No more numbers can come: as a wait that expired.
            if (m_connectionWatch->isLost())
                return false;
            LOG4CXX_TRACE(logger, "waiting for new labels return");
            if (m_errorHandler->getCondition().WaitForTimeout(until) && m_temporaryCount != 0 &&
                !m_errorHandler->hasError())
                return false;
        }
    }
    abandonRealisation(false);
    throw FlushException();
}

RenumberArray Session::keepWaiting(const std::vector<ElNr>& temporaries, std::vector<ElNr>& waiting)
{
    Common::ScopedLock guard(m_errorHandler->getLock());
    RenumberArray array = renumberView();
    waiting.clear();
    for (ElNr t : temporaries) {
        ElNr now = array.map(t);
        if (now == UnassignedElementNr && array.covers(t)) {
            now = -(++m_waitingCount);
            array.set(t, now);
        }
        waiting.push_back(now);
    }
    return array;
}

Session::Dropped Session::abandonRealisation(bool timedOut)
{
    bool drop = timedOut;
    std::ptrdiff_t droppedLabels = 0;
    int dropped = 0;
    {
        Common::ScopedLock guard(m_errorHandler->getLock());
        // Answers still on their way change nothing from now on; answers
        // already taken wrote their numbers under this lock.
        ++m_requestNr;
        // A refused request counts as answered: its space forgot nothing and
        // the counter no longer counts its labels.
        const bool answered = m_labelsRefused || std::any_of(m_renumber.begin(), m_renumber.end(),
                                                             [](ElNr n) { return n != UnassignedElementNr; });
        drop = drop || answered;
        if (drop) {
            droppedLabels = std::count(m_renumber.begin(), m_renumber.end(), UnassignedElementNr);
            m_temporaryCount = 0;
        }
    }
    if (drop) {
        // Each space takes its receiver lock, so a renumbering still running
        // on a call-back thread ends first. What the host numbered stays.
        const RenumberArray map = renumberView();
        for (ElementSpace* space : elementSpaces())
            space->dropNewLabels(map);
        // The buffered writes that held a dropped number leave their
        // buffers: sent, they would name no element or another one. The
        // realisation's failure, which the caller reports (with these
        // counts when it timed out), is their loss.
        dropped = renumberHolders(map, true, false);
        if (droppedLabels > 0 || dropped > 0) {
            LOG4CXX_WARN(logger, droppedLabels << (droppedLabels == 1 ? " new label was" : " new labels were")
                                               << " not realised and dropped, with " << dropped
                                               << (dropped == 1 ? " buffered write" : " buffered writes")
                                               << " that needed them");
        }
    }
    // Without answers the labels stay for the next flush to send again.
    releaseRenumberArray();
    return Dropped{droppedLabels, dropped};
}

int Session::renumberHolders(const RenumberArray& map, bool withBuffers, bool report)
{
    int dropped = 0;
    if (withBuffers) {
        if (isTemporaryElNr(ElementSpace::s_StackElementNr))
            ElementSpace::s_StackElementNr = map.map(ElementSpace::s_StackElementNr);
        for (BufferingData* admin : std::vector<BufferingData*>(m_Buffers)) {
            const int lost = admin->renumberBuffers(map);
            dropped += lost;
            if (report && lost > 0) {
                std::ostringstream text;
                text << admin->bufferingName() << ": " << lost
                     << (lost == 1 ? " buffered write held a new label" : " buffered writes held new labels")
                     << " the host refused and " << (lost == 1 ? "is" : "are") << " dropped.";
                keepRefusals({varnu::VarnuMessage{varnu::RuntimeError, text.str()}});
            }
        }
    }
    for (auto& entry : m_tuples)
        entry.second->renumber(map);
    for (auto& entry : m_elements)
        entry.second->renumber(map);
    return dropped;
}

void Session::realizeLabels(const Common::Time& deadline)
{
    LOG4CXX_DEBUG(logger, "realizeLabels()");
    bool newLabels;
    {
        Common::ScopedLock guard(m_errorHandler->getLock());
        newLabels = m_temporaryCount != 0;
    }
    if (newLabels) {
        prepareRenumberArray();
        const int requestNr = getCurrentRequestNr();
        const std::vector<ElementSpace*> spaces = elementSpaces();
        try {
            for (ElementSpace* space : spaces)
                space->realizeLabels(requestNr);
        } catch (InternalException&) {
            // Some labels may be on their way: their answers must not arrive
            // while this thread goes on.
            abandonRealisation(false);
            throw;
        }
        waitForRealizeLabels(deadline);
        // Every space answered; those the host refused find out which labels
        // it refuses, one space after the other. When the deadline passes
        // meanwhile, whatever the host has not numbered in that space and
        // the later ones waits for the next flush.
        bool timedOut = false;
        try {
            for (ElementSpace* space : spaces) {
                if (timedOut)
                    space->keepNewLabelsWaiting();
                else
                    timedOut = !space->settleRefusedLabels(requestNr, deadline);
            }
        } catch (InternalException&) {
            abandonRealisation(false);
            throw;
        }
        if (timedOut) {
            keepLabelsWaiting();
            return;
        }
        LOG4CXX_DEBUG(logger, "start renumbering");
    }
    renumberHolders(renumberView(), newLabels, true);
    releaseRenumberArray();
}

void Session::keepLabelsWaiting()
{
    // Numbered labels go to the host's numbers, refused ones drop their
    // writes (kept as refusals), waiting ones take their new temporary
    // numbers: the buffers keep their writes for the next flush.
    renumberHolders(renumberView(), true, true);
    releaseRenumberArray();
    int waiting;
    {
        Common::ScopedLock guard(m_errorHandler->getLock());
        waiting = m_waitingCount;
        m_waitingCount = 0;
        m_temporaryCount = -waiting;
    }
    if (m_connectionWatch->isLost()) {
        storeWaitFailure("new elementnumbers");
    } else {
        std::ostringstream text;
        text << "Timeout while waiting for new elementnumbers: " << waiting
             << (waiting == 1 ? " new label waits" : " new labels wait")
             << " for the next flush, with the writes that need " << (waiting == 1 ? "it." : "them.");
        m_errorHandler->storeLocalError(varnu::CommunicationError, text.str().c_str());
    }
    throw FlushException();
}

// --- flushes -----------------------------------------------------------------------

void Session::waitForFlushes()
{
    waitForFlushes(Common::Time());
}

void Session::waitForFlushes(const Common::Time& deadline)
{
    const Common::Time until = effectiveDeadline(deadline);
    {
        const ConnectionWatch::Waiting waiting(m_connectionWatch.get(), *m_errorHandler);
        Common::ScopedLock guard(m_errorHandler->getLock());
        bool expired = false;
        while (m_activeFlushCount != 0 && !expired && !m_connectionWatch->isLost()) {
            LOG4CXX_TRACE(logger, "waitForFlushes");
            expired = m_errorHandler->getCondition().WaitForTimeout(until);
        }
        if (m_activeFlushCount == 0) {
            if (m_errorHandler->hasError() || !m_failedFlushes.empty())
                throw FlushException();
            return;
        }
        ++m_requestNr;
        m_activeFlushCount = 0;
    }
    for (auto& entry : m_data)
        entry.second.data->onFlushesTimeOut();
    resetClosingFlushStates();
    storeWaitFailure("flushes to return");
    throw FlushException();
}

void Session::flush(Flush::Road road, Flush::Policy policy, int seconds, const char* operation)
{
    LOG4CXX_TRACE(logger, "flushAll");
    Flush(*this, road, policy, seconds, operation).run();
}

void Session::flush(Flush::Road road, Flush::Policy policy, const Common::Time& deadline)
{
    LOG4CXX_TRACE(logger, "flushAll");
    Flush(*this, road, policy, deadline).run();
}

void Session::flushAll(bool getChanged, int seconds)
{
    flush(getChanged ? Flush::Waiting : Flush::WaitingWithoutChanges, Flush::RaiseAll, seconds);
}

void Session::flibAll()
{
    flush(Flush::Background, Flush::KeepForTheNextReport);
}

void Session::handleFlushErrors()
{
    Flush::raiseStored(*this);
}

void Session::keepRefusals(const std::vector<varnu::VarnuMessage>& messages)
{
    for (const varnu::VarnuMessage& message : messages)
        LOG4CXX_WARN(logger, "refused: " << message.text);
    m_refusals.insert(m_refusals.end(), messages.begin(), messages.end());
}

void Session::raiseRefusals(size_t first)
{
    if (m_refusals.size() <= first)
        return;
    std::vector<varnu::VarnuMessage> messages(m_refusals.begin() + static_cast<std::ptrdiff_t>(first),
                                              m_refusals.end());
    m_refusals.resize(first);
    // Kept by several flushes, the entries one cause refused are still one
    // message.
    joinRefusedEntries(messages);
    throw InternalException(std::move(messages));
}

// --- buffering and dirty marks -------------------------------------------------

void Session::registerBuffering(BufferingData* admin)
{
    m_Buffers.push_back(admin);
}

void Session::stopBuffering(BufferingData* admin)
{
    std::vector<BufferingData*>::iterator it = std::find(m_Buffers.begin(), m_Buffers.end(), admin);
    if (it != m_Buffers.end())
        m_Buffers.erase(it);
}

void Session::setDirty()
{
    m_dirty = true;
}

void Session::setScalarDirty(BaseData* scalar)
{
    std::map<Name, DataStatus>::iterator it = m_data.find(Name(scalar->getName()));
    if (it != m_data.end() && it->second.data == scalar)
        it->second.changed = true;
    m_dirty = true;
}

// --- liveness ----------------------------------------------------------------------

DUVE::ISession& Session::remoteSession() const
{
    if (!m_remoteSession)
        m_errorHandler->localError(varnu::CommunicationError, "VARNU session does not respond.");
    return *m_remoteSession;
}

Session::Liveness Session::checkLiveness(const Common::Time& deadline)
{
    // Whether the deadline, not the heartbeat time-out, bounds this check:
    // its end without an answer then says nothing of the host. (The
    // transport's time-out, in whole milliseconds, may end it a moment
    // before the deadline itself.)
    bool shortened = false;
    try {
        int64_t timeoutMs = m_core->getConfig()->getHeartbeatTimeout();
        if (!deadline.is_null()) {
            const int64_t left = (deadline - Common::Time::Now()).InMilliseconds();
            // Nothing is sent: a request with no time left would wait the
            // transport's own time-out instead.
            if (left <= 0)
                return CutShort;
            if (left < timeoutMs) {
                timeoutMs = left;
                shortened = true;
            }
        }
        if (!m_remoteSession)
            return NotAlive;
        TULK::IRemoteObject* remote = remoteObjectOf<DUVE::SessionStub>(m_remoteSession.get());
        // A host session in this process (the self-tests' mock host) is
        // alive as long as the session holds it.
        if (!remote)
            return Alive;
        // The stub's own heartbeat waits the core's time-out for two-way
        // calls; the liveness check waits only the heartbeat time-out.
        DUVE::Async_Session_heartbeat_CompletionHandler handler;
        Common::SmartPtr<TULK::IRemoteRequest> request(remote->createRequest(
            DUVE::SessionIds::Method::Info::heartbeat, &handler,
            static_cast<int>(std::min<int64_t>(timeoutMs, std::numeric_limits<int>::max()))));
        TULK::IPacketInserter& writer = request->getInserter();
        writer.begin(DUVE::SessionIds::Method::heartbeat::InArg::Names);
        writer.end();
        request->send();
        return Alive;
    } catch (const TULK::TimeOutException& e) {
        if (shortened) {
            LOG4CXX_DEBUG(logger, "isRemoteAlive: cut short by the wait's deadline: " << e.what());
            return CutShort;
        }
        LOG4CXX_ERROR(logger, "isRemoteAlive: timeout: " << e.what());
    } catch (const TULK::ConnectionLostException& e) {
        LOG4CXX_ERROR(logger, "isRemoteAlive: connection lost: " << e.what());
        // The transport tells the watch as well, from the thread that ended
        // the connection, which may come a moment later: the waiting run
        // must not meanwhile count this check as one a silent host failed.
        m_connectionWatch->connectionLost(e.what());
    } catch (const std::exception& e) {
        LOG4CXX_ERROR(logger, "isRemoteAlive: exception occured: " << e.what());
    } catch (...) {
        LOG4CXX_ERROR(logger, "isRemoteAlive: an unknown exception occured ");
    }
    return NotAlive;
}

void Session::throwAwaySession()
{
    LOG4CXX_INFO(logger, "throwAwaySession: the host does not respond; its session is dropped");
    m_remoteSession = nullptr;
    m_hostProcess = nullptr;
}

// --- change notification ---------------------------------------------------------

void Session::getChangedData()
{
    LOG4CXX_TRACE(logger, "wrapped.getChangedData()");
    DUVE::ISession& session = remoteSession();
    std::vector<DUVE::DataChange> changes;
    std::vector<std::string> spaces;
    DUVE::Status status;
    try {
        session.getChanged(changes, spaces, status);
    } catch (...) {
        m_errorHandler->onRemoteException("getChanged");
    }
    m_errorHandler->handleStatus(status);
    onDataChange(changes);
    onElementSpaceChange(spaces);
}

void Session::onDataChange(const std::vector<DUVE::DataChange>& changes)
{
    LOG4CXX_TRACE(logger, "onDataChange");
    {
        Common::ScopedLock guard(m_errorHandler->getLock());
        m_dirty = false;
    }
    for (const DUVE::DataChange& change : changes) {
        std::map<Name, DataStatus>::iterator it = m_data.find(Name(change.DataName.c_str()));
        if (it == m_data.end()) {
            LOG4CXX_WARN(logger, "data '" << change.DataName << "' is no longer active, ignoring onDataChange");
            continue;
        }
        it->second.changed = it->second.data->hasUsersAttached();
        it->second.data->onChanged(change.DataVersion);
    }
}

void Session::onElementSpaceChange(const std::vector<std::string>& names)
{
    LOG4CXX_TRACE(logger, "onElementSpaceChange");
    for (const std::string& name : names) {
        std::map<Name, ElementSpace*>::iterator it = m_elementSpaces.find(Name(name.c_str()));
        if (it != m_elementSpaces.end())
            it->second->onChanged();
    }
}

} // namespace duzo4rar
