/*
 * Serves the client a session out of registries that the fixture fills beforehand. Lookups find a
 * mock by name, answer a status, activate the mock when the session itself is served by a core,
 * and hand it out. Changes pile up in two public lists until getChanged passes them on and empties
 * the list of data mocks. Closing marks the data mocks closed and drops the session's references,
 * while tearDown joins the threads of mocks that are still registered.
 */
#include "testhost/MockSession.h"

#include "testhost/FlushAllErrorCases.h"
#include "testhost/MockBaseData.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockProcedure.h"

#include "TULK/Core.h"

namespace duzo4rar {

namespace {

const int kLookupErrorCode = 4;
const char* const kNotFound = "identifier not found";
const char* const kWrongType = "identifier not of requested type";

// Whether the kind filter of getData accepts a mock of the remote type.
bool kindAccepts(int filter, int remoteType)
{
    // The group filters test a bit, the others compare the whole code: filter 8 accepts type 9
    // because 9 & 8 is 8, while filter 9 accepts only type 9.
    switch (filter) {
    case RemoteAny:
        return true;
    case RemoteSets:
    case RemoteScalars:
    case RemoteMultiDim:
        return (remoteType & filter) != 0;
    default:
        return remoteType == filter;
    }
}

} // namespace

MockSession::MockSession() : changedData(), newLabelNames(), m_data(), m_elementSpaces(), m_procedure() {}

MockSession::~MockSession() {}

void MockSession::openProject(const char*, const DUVE::SessionOptions&, DUVE::Status& out)
{
    closed = false;
    copyStatus(out);
}

DUVE::IData* MockSession::getData(std::string& dataName, int& type, DUVE::Status& out)
{
    auto it = m_data.find(Name(dataName.data(), dataName.size()));
    if (it == m_data.end()) {
        failLookup(kNotFound, out);
        return nullptr;
    }
    MockBaseData* mock = it->second.get();
    // On entry type is the filter; it is overwritten with the mock's own type only on success, so
    // a failed lookup leaves it as it was.
    if (!kindAccepts(type, mock->remoteType)) {
        failLookup(kWrongType, out);
        return nullptr;
    }
    copyStatus(out);
    // Cleared only after it was copied out, so an injected error accompanies this answer and not
    // the next. The mock is still returned with it.
    status = DUVE::Status();
    type = mock->remoteType;
    // A mock closed in an earlier use becomes usable again when it is handed out.
    mock->closed = false;
    activateForPeer(mock);
    return mock;
}

DUVE::IProcedure* MockSession::getProcedure(std::string&, DUVE::Status& out)
{
    copyStatus(out);
    MockProcedure* procedure = m_procedure.get();
    if (procedure) {
        procedure->closed = false;
        activateForPeer(procedure);
    }
    return procedure;
}

DUVE::IElementSpace* MockSession::getElementSpace(const char* elementSpaceName, DUVE::IElementSpaceCallBack* esCallBack,
                                                  DUVE::Status& out)
{
    auto it = m_elementSpaces.find(Name(elementSpaceName ? elementSpaceName : ""));
    if (it == m_elementSpaces.end()) {
        failLookup(kNotFound, out);
        return nullptr;
    }
    MockElementSpace* mock = it->second.get();
    mock->setCallBack(esCallBack);
    copyStatus(out);
    activateForPeer(mock);
    return mock;
}

void MockSession::getChanged(std::vector<DUVE::DataChange>& changes, std::vector<std::string>& changedElementSpaces,
                             DUVE::Status& out)
{
    fillChangedData(changes);
    // A swap, so whatever the caller's vector held moves into newLabelNames; pass an empty vector
    // to have the list start empty.
    newLabelNames.swap(changedElementSpaces);
    copyStatus(out);
}

void MockSession::closeAllData(DUVE::Status& out)
{
    copyStatus(out);
    forgetWorld();
}

void MockSession::close(DUVE::Status& out)
{
    copyStatus(out);
    forgetWorld();
    m_procedure = nullptr;
    closed = true;
    // Behind a transport: the session and what it handed out serve no more,
    // so a client that opens session after session does not pile them up.
    std::vector<Common::SmartPtr<TULK::ISkeletonObject> > served;
    // Emptied before the loop, so the member list is already clear while objects are deactivated,
    // and the local references keep them alive until the end.
    served.swap(m_servedForPeer);
    for (auto& object : served)
        object->deactivate();
    if (hasValidObjectId() && getCore())
        deactivate();
}

void MockSession::forgetWorld()
{
    // Has to come before the clear, after which the session can no longer reach the mocks.
    for (auto& entry : m_data)
        entry.second->closed = true;
    // The mocks live on while the client still holds them.
    m_data.clear();
    m_elementSpaces.clear();
    changedData.clear();
    newLabelNames.clear();
}

void MockSession::addData(MockBaseData* mock, RunThreadState* gate)
{
    mock->gate = gate;
    // The key ignores case, so adding "p" replaces a mock registered as "P".
    m_data[Name(mock->name.c_str())] = mock;
}

void MockSession::addData(MockScalar* mock)
{
    MockBaseData* base = mock;
    m_data[Name(base->name.c_str())] = base;
}

void MockSession::addElementSpace(MockElementSpace* mock)
{
    m_elementSpaces[Name(mock->name.c_str())] = mock;
}

void MockSession::setProcedure(MockProcedure* procedure)
{
    m_procedure = procedure;
}

MockBaseData* MockSession::getMockData(const char* dataName) const
{
    auto it = m_data.find(Name(dataName ? dataName : ""));
    return it == m_data.end() ? nullptr : it->second.get();
}

MockElementSpace* MockSession::getMockES(const char* elementSpaceName) const
{
    auto it = m_elementSpaces.find(Name(elementSpaceName ? elementSpaceName : ""));
    return it == m_elementSpaces.end() ? nullptr : it->second.get();
}

void MockSession::setChanged(const char* dataName)
{
    MockBaseData* mock = getMockData(dataName);
    if (!mock)
        return;
    ++*mock->dataVersion();
    // Two calls for one mock list it twice. From version 5 both entries then report 7, because
    // fillChangedData reads the version at the time of the query.
    changedData.push_back(mock);
}

void MockSession::fillChangedData(std::vector<DUVE::DataChange>& changes)
{
    // Replaces what the caller's vector held; with no change it ends up empty.
    changes.resize(changedData.size());
    for (size_t i = 0; i < changedData.size(); ++i) {
        changes[i].DataName = changedData[i]->name;
        changes[i].DataVersion = *changedData[i]->dataVersion();
    }
    changedData.clear();
}

void MockSession::open()
{
    closed = false;
}

void MockSession::tearDown()
{
    // Only registered mocks are reached, so call this before closeAllData or close empties the
    // registries.
    for (auto& entry : m_data)
        entry.second->waitForThreadsToStop();
    for (auto& entry : m_elementSpaces)
        entry.second->stopThreads();
    if (m_procedure)
        m_procedure->waitForThreadsToStop();
}

void MockSession::activateForPeer(TULK::ISkeletonObject* object) const
{
    // An object that already has an id is skipped, so handing out the same mock again neither
    // activates it twice nor lists it twice.
    if (!object || !hasValidObjectId() || object->hasValidObjectId())
        return;
    TULK::ICore* core = getCore();
    if (core) {
        core->activate(object, nullptr, TULK::ICore::kActivateForPeers);
        m_servedForPeer.push_back(Common::SmartPtr<TULK::ISkeletonObject>(object));
    }
}

void MockSession::failLookup(const char* text, DUVE::Status& out)
{
    status.flags = 1;
    // Only the first message is overwritten; further messages of an injected status go out behind
    // it.
    if (status.messages.empty())
        status.messages.resize(1);
    status.messages.front().code = kLookupErrorCode;
    status.messages.front().message = text;
    copyStatus(out);
    // Reset so that the lookup error does not leak into the next answer.
    status = DUVE::Status();
}

} // namespace duzo4rar
