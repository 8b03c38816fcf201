#ifndef SESSION_SESSIONTESTSUPPORT_H
#define SESSION_SESSIONTESTSUPPORT_H

#include "session/Session.h"
#include "testhost/SessionTestAccess.h"
#include "Varnu.h"
#include "CollectingCallBack.h"

#include "Common/SmartPtr.h"
#include "TULK/Core.h"
#include "duveIds.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace SessionTest {

using TestSupport::CollectingCallBack;

// A host label table served in process. It answers on the caller's thread:
// getLabels with the whole table in chunks of `chunk` labels, sendNewLabels
// with the table's next numbers (the labels are appended), unless the test
// holds the answers (holdNewLabels) to deliver them itself later.
class FakeElementSpace : public DUVE::IElementSpace {
public:
    const int& getLocalObjectId() const override { return m_id; }
    void heartbeat() override {}
    bool refersToSameObject(const TULK::IObject* other) const override { return other == this; }
    std::string getVersion() override { return DUVE::ElementSpaceIds::Version; }

    void getLabels(const int& requestNr) override
    {
        labelRequests.push_back(requestNr);
        if (!holdLabels)
            sendTable(requestNr);
    }
    void sendNewLabels(const int& requestNr, const std::vector<std::string>& labels) override
    {
        newLabelRequests.push_back(requestNr);
        newLabels.push_back(labels);
        std::vector<int> numbers;
        for (const std::string& label : labels) {
            numbers.push_back(static_cast<int>(table.size()));
            table.push_back(label);
        }
        if (!answerNumbers.empty())
            numbers = answerNumbers;
        if (holdNewLabels) {
            heldNumbers.push_back(numbers);
            return;
        }
        callBack->newElementNumbers(requestNr, numbers, newLabelStatus);
    }
    void sendTable(int requestNr)
    {
        const int total = static_cast<int>(table.size());
        int first = 0;
        do {
            const int end = std::min(total, first + chunk);
            callBack->onElementNames(requestNr, total, first,
                                     std::vector<std::string>(table.begin() + first, table.begin() + end), tableStatus);
            first = end;
        } while (first < total);
    }

    Common::SmartPtr<DUVE::IElementSpaceCallBack> callBack;
    std::vector<std::string> table;
    int chunk = 8;
    bool holdLabels = false;
    bool holdNewLabels = false;
    DUVE::Status tableStatus;
    DUVE::Status newLabelStatus;
    std::vector<int> labelRequests;
    std::vector<int> newLabelRequests;
    std::vector<std::vector<std::string> > newLabels;
    std::vector<std::vector<int> > heldNumbers;
    // Non-empty: the numbers every answer to sendNewLabels carries instead.
    std::vector<int> answerNumbers;

private:
    int m_id = 0;
};

// A host session served in process: records the requests and answers as the
// test sets it up.
class FakeRemoteSession : public DUVE::ISession {
public:
    const int& getLocalObjectId() const override { return m_id; }
    void heartbeat() override { ++heartbeats; }
    bool refersToSameObject(const TULK::IObject* other) const override { return other == this; }
    std::string getVersion() override { return DUVE::SessionIds::Version; }

    void openProject(const char* projectName, const DUVE::SessionOptions& options, DUVE::Status& status) override
    {
        openedProjects.push_back(projectName);
        lastOptions = options;
        status = answer;
    }
    DUVE::IData* getData(std::string& name, int& type, DUVE::Status& status) override
    {
        requestedNames.push_back(name);
        requestedTypes.push_back(type);
        if (failWith)
            failWith();
        status = answer;
        if (answerType != 0)
            type = answerType;
        return nullptr;
    }
    DUVE::IProcedure* getProcedure(std::string& name, DUVE::Status& status) override
    {
        requestedNames.push_back(name);
        status = answer;
        return nullptr;
    }
    DUVE::IElementSpace* getElementSpace(const char* name, DUVE::IElementSpaceCallBack* callBack,
                                         DUVE::Status& status) override
    {
        status = answer;
        auto it = elementSpaces.find(name);
        if (it == elementSpaces.end())
            return nullptr;
        it->second->callBack = callBack;
        return it->second.get();
    }
    void getChanged(std::vector<DUVE::DataChange>& data, std::vector<std::string>& spaces, DUVE::Status& status) override
    {
        ++changeQueries;
        data.swap(changedData);
        spaces.swap(changedSpaces);
        changedData.clear();
        changedSpaces.clear();
        status = changeAnswer;
    }
    void closeAllData(DUVE::Status& status) override
    {
        ++closeAllDataCalls;
        status = answer;
    }
    void close(DUVE::Status& status) override
    {
        ++closeCalls;
        status = closeAnswer;
    }

    // What every two-way request answers (close: closeAnswer, getChanged:
    // changeAnswer).
    DUVE::Status answer;
    DUVE::Status closeAnswer;
    DUVE::Status changeAnswer;
    // Label tables by element-space name, and what the next change query
    // reports.
    std::map<std::string, Common::SmartPtr<FakeElementSpace> > elementSpaces;
    std::vector<DUVE::DataChange> changedData;
    std::vector<std::string> changedSpaces;
    // Non-zero: the type code getData answers.
    int answerType = 0;
    // Called by getData before it answers (to throw a transport failure).
    std::function<void()> failWith;

    std::vector<std::string> openedProjects;
    DUVE::SessionOptions lastOptions;
    std::vector<std::string> requestedNames;
    std::vector<int> requestedTypes;
    int changeQueries = 0;
    int closeAllDataCalls = 0;
    int closeCalls = 0;
    int heartbeats = 0;

private:
    int m_id = 0;
};

inline DUVE::Status failedStatus(int code, const char* text)
{
    DUVE::Status status;
    status.flags = 1;
    DUVE::StatusMessage message;
    message.code = code;
    message.message = text;
    status.messages.push_back(message);
    return status;
}

// A configuration that leaves log4cxx alone.
inline varnu::IConfig* quietConfig()
{
    varnu::IConfig* config = varnu::createDefaultConfig();
    config->setInitLogger(false);
    return config;
}

// A session over a remote session served in process (self-test
// constructor, a core of its own), reporting to callBack.
duzo4rar::Session* newSession(const varnu::IConfig* config, DUVE::ISession* remote, varnu::ICallBack* callBack);

// A session over a fake remote session, built with the self-test constructor
// and its own core; closed by the fixture unless the test closed it.
class SessionFixtureBase : public CppUnit::TestFixture {
public:
    void setUp() override;
    void tearDown() override;

protected:
    // The session's last message, checked to be the only one.
    varnu::VarnuMessage onlyMessage() const;
    void closeSession();

    std::unique_ptr<varnu::IConfig> m_appConfig;
    Common::SmartPtr<FakeRemoteSession> m_remote;
    duzo4rar::Session* m_session = nullptr;
    CollectingCallBack m_callBack;
};

} // namespace SessionTest

#endif
