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

#include <functional>
#include <string>
#include <vector>

namespace SessionTest {

using TestSupport::CollectingCallBack;

// A host session served in process: records the requests and answers as the
// test sets it up.
class FakeRemoteSession : public DUVE::ISession {
public:
    const int& getLocalObjectId() const override { return m_id; }
    void heartbeat() override {}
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
    DUVE::IElementSpace* getElementSpace(const char*, DUVE::IElementSpaceCallBack*, DUVE::Status& status) override
    {
        status = answer;
        return nullptr;
    }
    void getChanged(std::vector<DUVE::DataChange>&, std::vector<std::string>&, DUVE::Status& status) override
    {
        ++changeQueries;
        status = answer;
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

    // What every two-way request answers (close: closeAnswer).
    DUVE::Status answer;
    DUVE::Status closeAnswer;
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
