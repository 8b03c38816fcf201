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
#include <mutex>
#include <string>
#include <vector>

namespace SessionTest {

using TestSupport::CollectingCallBack;

// A host label table served in process. It answers on the caller's thread:
// getLabels with the whole table in chunks of `chunk` labels, sendNewLabels
// with the table's next numbers (the labels are appended), unless the test
// holds the answers (holdNewLabels, holdRequests) to deliver them itself
// later. As the stand-in host does, it refuses a request of new labels as a
// whole (no label appended) when newLabelStatus fails or a label of it is
// one it refuses (refuses): "label <i> of the request is refused".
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
        if (beforeNewLabels)
            beforeNewLabels(labels);
        newLabelRequests.push_back(requestNr);
        newLabels.push_back(labels);
        DUVE::Status status = newLabelStatus;
        for (size_t i = 0; i < labels.size() && status.flags == 0; ++i) {
            if (refuses && refuses(labels[i]))
                status = refusal("label " + std::to_string(i) + " of the request is refused");
        }
        std::vector<int> numbers;
        for (size_t i = 0; i < labels.size() && status.flags == 0; ++i) {
            numbers.push_back(static_cast<int>(table.size()));
            table.push_back(labels[i]);
        }
        if (!answerNumbers.empty())
            numbers = answerNumbers;
        if (holdNewLabels) {
            heldNumbers.push_back(numbers);
            return;
        }
        {
            std::lock_guard<std::mutex> guard(m_heldLock);
            if (holdRequests > 0) {
                --holdRequests;
                m_held.push_back(Held{requestNr, numbers, status});
                return;
            }
        }
        callBack->newElementNumbers(requestNr, numbers, status);
    }
    // Requests held by holdRequests so far (any thread).
    size_t heldRequests() const
    {
        std::lock_guard<std::mutex> guard(m_heldLock);
        return m_held.size();
    }
    // Answers the oldest request held by holdRequests (any thread); false
    // when none is held.
    bool answerHeld()
    {
        Held held;
        {
            std::lock_guard<std::mutex> guard(m_heldLock);
            if (m_held.empty())
                return false;
            held = m_held.front();
            m_held.erase(m_held.begin());
        }
        callBack->newElementNumbers(held.requestNr, held.numbers, held.status);
        return true;
    }
    static DUVE::Status refusal(const std::string& text)
    {
        DUVE::Status status;
        status.flags = 1;
        DUVE::StatusMessage message;
        message.code = 5;
        message.message = text;
        status.messages.push_back(message);
        return status;
    }
    void sendTable(int requestNr)
    {
        const int total = static_cast<int>(table.size());
        int first = 0;
        do {
            const int end = std::min(total, first + chunk);
            std::vector<bool> members;
            for (int n = first; n < end; ++n) {
                members.push_back(!table[static_cast<size_t>(n)].empty() &&
                                  std::find(nonMembers.begin(), nonMembers.end(), n) == nonMembers.end());
            }
            callBack->onElementNames(requestNr, total, first,
                                     std::vector<std::string>(table.begin() + first, table.begin() + end), members,
                                     tableStatus);
            first = end;
        } while (first < total);
    }

    Common::SmartPtr<DUVE::IElementSpaceCallBack> callBack;
    std::vector<std::string> table;
    // Numbers of table whose labels left the root set: named, no member.
    std::vector<int> nonMembers;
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
    // The labels the host refuses.
    std::function<bool(const std::string&)> refuses;
    // Called with the labels of every request of new labels before it is
    // taken (it may throw, as a transport that fails to send).
    std::function<void(const std::vector<std::string>&)> beforeNewLabels;
    // The next requests of new labels held (their answers made as they
    // came) until answerHeld delivers them; set before the requests come.
    int holdRequests = 0;

private:
    struct Held {
        int requestNr;
        std::vector<int> numbers;
        DUVE::Status status;
    };

    int m_id = 0;
    mutable std::mutex m_heldLock;
    std::vector<Held> m_held;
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

// The session's public operations that flush every pending write and then
// report, each with its name: updateData in both forms and closeAllData,
// which closes every identifier.
struct FlushingCall {
    const char* what;
    std::function<void(duzo4rar::Session&)> call;
    bool closesIdentifiers = false;
};
inline std::vector<FlushingCall> flushingCalls()
{
    return {
        {"updateData", [](duzo4rar::Session& s) { s.updateData(0); }},
        {"updateData(changed)",
         [](duzo4rar::Session& s) {
             std::vector<varnu::IData*> changed;
             s.updateData(changed, 0);
         }},
        {"closeAllData", [](duzo4rar::Session& s) { s.closeAllData(); }, true},
    };
}

// A session over a remote session served in process (self-test
// constructor, a core of its own, its communication configuration read from
// transport when that is not empty), reporting to callBack.
duzo4rar::Session* newSession(const varnu::IConfig* config, DUVE::ISession* remote, varnu::ICallBack* callBack,
                              const std::string& transport = std::string());

// A session over a fake remote session, built with the self-test constructor
// and its own core; closed by the fixture unless the test closed it.
class SessionFixtureBase : public CppUnit::TestFixture {
public:
    void setUp() override;
    void tearDown() override;

protected:
    // The session's last message, checked to be the only one.
    varnu::VarnuMessage onlyMessage() const;
    // The messages received so far as "<code> <text>", which are forgotten.
    std::vector<std::string> takeCodedMessages();
    void closeSession();

    std::unique_ptr<varnu::IConfig> m_appConfig;
    Common::SmartPtr<FakeRemoteSession> m_remote;
    duzo4rar::Session* m_session = nullptr;
    CollectingCallBack m_callBack;
};

} // namespace SessionTest

#endif
