#include "session/Session.h"

#include "data/BaseData.h"
#include "sets/BaseSet.h"
#include "session/DefaultCallBack.h"
#include "sets/ElementSpace.h"
#include "sets/IntegerElementSpace.h"
#include "sets/IntegerRootSet.h"
#include "session/InternalObject.h"
#include "session/SessionCallback.h"

#include "duveStub.h"

#include <log4cxx/logger.h>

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

} // namespace

Session::Session(TULK::ICore* core, DUVE::IServer* server, const varnu::IConfig* config, TULK::IChildProcess* process)
    : Session(core, server, process, nullptr, config)
{
}

Session::Session(const varnu::IConfig* config, TULK::ICore* core, DUVE::ISession* remoteSession)
    : Session(core, nullptr, nullptr, remoteSession, config)
{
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
      m_data(),
      m_procedures(),
      m_elementSpaces(),
      m_Buffers(),
      m_failedFlushes(),
      m_dirty(false),
      m_activeFlushCount(0),
      m_requestNr(0),
      m_BufferSize(0),
      m_setDelete(false),
      m_temporaryCount(0),
      m_renumber(),
      m_closing(false)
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
    createIntegers();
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
    try {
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
    } catch (InternalException& e) {
        m_errorHandler->handleException(e);
    }
}

void Session::openProject(const char* path)
{
    LOG4CXX_INFO(logger, "openProject('" << textOf(path) << "')");
    try {
        if (!path || !*path)
            m_errorHandler->localError(varnu::InvalidUse, "No projectname provided.");
        DUVE::SessionOptions options;
        options.VarnuCommandline = textOf(m_config.getVarnuCommandLine());
        options.MaxTransmitSize = m_config.getMaxTransmitSize();
        DUVE::Status status;
        try {
            m_remoteSession->openProject(path, options, status);
        } catch (...) {
            m_errorHandler->onRemoteException("openProject");
        }
        m_errorHandler->handleStatus(status);
    } catch (InternalException& e) {
        m_errorHandler->handleException(e);
    }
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

void Session::remove(InternalObject* object)
{
    const Name name(object->getName());
    if (object->getObjectType() == InternalObjectType_Procedure) {
        std::map<Name, InternalObject*>::iterator it = m_procedures.find(name);
        if (it != m_procedures.end() && it->second == object)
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
    DUVE::Status status;
    Common::SmartPtr<DUVE::IData> remote;
    try {
        remote = m_remoteSession->getData(name, type, status);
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

BaseSet* Session::internalGetSet(const char* name)
{
    if (BaseSet* set = getLocalData<BaseSet>(name))
        return set;
    std::string answeredName(textOf(name));
    int type = RemoteSets;
    Common::SmartPtr<DUVE::IData> remote = requestData(answeredName, type, "internalGetSet");
    // Label root sets (RemoteLabelRootSet), label subsets
    // (RemoteLabelSubSet) and integer subsets (RemoteIntegerSubSet) are built
    // here, initialised and registered once their classes exist; until then
    // every answer is one this client cannot handle.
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
    (void)remoteData;
    // The client classes of the host's identifier kinds (sets 9 to 11,
    // scalars 18 to 21, multi-dimensional identifiers 34 to 37) are built,
    // initialised with init() and registered with addLocal here once they
    // exist; an object whose init() fails is not registered.
    unexpectedType(type, textOf(name));
}

varnu::ISetData* Session::openSet(const char* name)
{
    try {
        Common::SmartPtr<BaseSet> set(internalGetSet(name));
        set->_addRef();
        return set.get();
    } catch (InternalException& e) {
        m_errorHandler->handleException(e);
    }
    return nullptr;
}

varnu::IData* Session::openData(const char* name)
{
    try {
        Common::SmartPtr<BaseData> data(internalGetData(name));
        data->_addRef();
        return data.get();
    } catch (InternalException& e) {
        m_errorHandler->handleException(e);
    }
    return nullptr;
}

varnu::IScalarData* Session::openScalar(const char* name)
{
    openOfKind(name, RemoteScalars, "openScalar");
    return nullptr;
}

varnu::IMultiDimData* Session::openMultiDim(const char* name)
{
    openOfKind(name, RemoteMultiDim, "openMultiDim");
    return nullptr;
}

void Session::openOfKind(const char* name, int filter, const char* operation)
{
    try {
        // No open identifier is a scalar or multi-dimensional in this build:
        // an open name is of another kind.
        if (findLocal(name))
            m_errorHandler->localError(varnu::InvalidUse, "Symbol (already retrieved) is not of requested type.");
        std::string answeredName(textOf(name));
        int type = filter;
        Common::SmartPtr<DUVE::IData> remote = requestData(answeredName, type, operation);
        createData(remote.get(), type, answeredName.c_str());
    } catch (InternalException& e) {
        m_errorHandler->handleException(e);
    }
}

varnu::IProcedure* Session::openProcedure(const char* name)
{
    try {
        std::string answeredName(textOf(name));
        LOG4CXX_TRACE(logger, "wrapped.openProcedure( " << answeredName << ")");
        DUVE::Status status;
        Common::SmartPtr<DUVE::IProcedure> remote;
        try {
            remote = m_remoteSession->getProcedure(answeredName, status);
        } catch (...) {
            m_errorHandler->onRemoteException("getProcedure");
        }
        m_errorHandler->handleStatus(status);
        // The procedure object is built, initialised and registered here once
        // its class exists.
        m_errorHandler->localError(varnu::InternalError,
                                   ("Unexpected identifier type: procedure for identifier " + answeredName + ".").c_str());
    } catch (InternalException& e) {
        m_errorHandler->handleException(e);
    }
    return nullptr;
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
    (void)seconds;
    try {
        // Nothing can be buffered or written in this build, so there is
        // nothing to flush and no change to ask for.
        for (std::map<Name, DataStatus>::iterator it = m_data.begin(); it != m_data.end(); ++it)
            it->second.changed = false;
        m_Buffers.clear();
    } catch (InternalException& e) {
        m_errorHandler->handleException(e);
    }
}

void Session::updateData(std::vector<varnu::IData*>& changed, int seconds)
{
    LOG4CXX_TRACE(logger, "updateData(changed)");
    (void)seconds;
    try {
        for (std::map<Name, DataStatus>::iterator it = m_data.begin(); it != m_data.end(); ++it) {
            if (it->second.changed) {
                changed.push_back(it->second.data);
                it->second.changed = false;
            }
        }
        m_Buffers.clear();
    } catch (InternalException& e) {
        m_errorHandler->handleException(e);
    }
}

void Session::clearBuffers()
{
    LOG4CXX_DEBUG(logger, "clearBuffers");
    m_Buffers.clear();
    m_BufferSize = 0;
    m_temporaryCount = 0;
}

// --- closing -------------------------------------------------------------------

void Session::deleteAllData(InternalException* errors)
{
    for (std::map<Name, DataStatus>::iterator it = m_data.begin(); it != m_data.end(); ++it) {
        BaseData* data = it->second.data;
        data->setSessionShuttingDown(true);
        try {
            data->onSessionClose();
        } catch (InternalException& e) {
            if (errors)
                errors->addMessages(e.getMessages());
        }
        delete data;
    }
    m_data.clear();
    m_Buffers.clear();
}

void Session::deleteAllElementSpaces()
{
    for (std::map<Name, ElementSpace*>::iterator it = m_elementSpaces.begin(); it != m_elementSpaces.end(); ++it)
        delete it->second;
    m_elementSpaces.clear();
}

void Session::closeAllData()
{
    LOG4CXX_INFO(logger, "closeAllData");
    try {
        InternalException errors{std::vector<varnu::VarnuMessage>()};
        // Every identifier goes, also when telling an earlier one failed: the
        // registry never keeps a deleted object.
        deleteAllData(&errors);
        deleteAllElementSpaces();
        createIntegers();
        if (!errors.getMessages().empty())
            throw errors;
        DUVE::Status status;
        try {
            m_remoteSession->closeAllData(status);
        } catch (...) {
            m_errorHandler->onRemoteException("closeAllData");
        }
        m_errorHandler->handleStatus(status);
    } catch (InternalException& e) {
        m_errorHandler->handleException(e);
    }
}

void Session::close()
{
    LOG4CXX_INFO(logger, "close");
    if (m_closing)
        return;
    m_closing = true;
    InternalException errors{std::vector<varnu::VarnuMessage>()};

    m_Buffers.clear();
    for (std::map<Name, InternalObject*>::iterator it = m_procedures.begin(); it != m_procedures.end(); ++it) {
        InternalObject* procedure = it->second;
        procedure->setSessionShuttingDown(true);
        try {
            procedure->onSessionClose();
        } catch (InternalException& e) {
            errors.addMessages(e.getMessages());
        }
        delete procedure;
    }
    m_procedures.clear();
    deleteAllElementSpaces();
    deleteAllData(&errors);

    if (m_remoteSession) {
        try {
            DUVE::Status status;
            try {
                m_remoteSession->close(status);
            } catch (...) {
                m_errorHandler->onRemoteException("close");
            }
            m_errorHandler->handleStatus(status);
        } catch (InternalException& e) {
            errors.addMessages(e.getMessages());
        }
    }
    if (m_hostProcess) {
        try {
            try {
                m_hostProcess->stop();
            } catch (...) {
                m_errorHandler->onRemoteException("close");
            }
        } catch (InternalException& e) {
            errors.addMessages(e.getMessages());
        }
    }
    m_sessionCallback->deactivate();
    if (m_core) {
        m_core->shutdown(0);
        m_core = nullptr;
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

} // namespace duzo4rar
