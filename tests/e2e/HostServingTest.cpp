// The stand-in host process seen from the wire: its command line, how it
// ends, and the demonstration project each of its sessions serves.
#include "HostProcess.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include "Common/Lock.h"
#include "Common/SmartPtr.h"
#include "TULK/Core.h"
#include "TULK/Exceptions.h"
#include "TULK/Remote.h"
#include "duveIds.h"
#include "duveSkel.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

using E2e::HostProcess;
using E2e::TempFolder;

namespace {

// The client's side of a session, which the host may call back.
class SessionCallback : public DUVE::SessionCallbackSkeleton {
public:
    void onStatusMessage(const DUVE::Status&) override {}
    void serverShutdown() override {}
};

// Starts the host through a core, as a client's start road does.
class ServiceStart : public TULK::IProcessStartInfo {
public:
    size_t getNumberOfArguments() const override { return 2; }
    const char* getArgument(size_t i) const override { return i == 0 ? m_executable.c_str() : "--service"; }
    bool getMergeEnvironment() const override { return true; }
    size_t getNumberOfEnvVars() const override { return 0; }
    const char* getEnvVarsKey(size_t) const override { return nullptr; }
    const char* getEnvVarsVal(size_t) const override { return nullptr; }
    EnvVarMode getEnvVarsMode(size_t) const override { return EnvVarMode_Replace; }

private:
    const std::string m_executable = E2e::hostExecutable();
};

Common::SmartPtr<TULK::ICore> newCore()
{
    Common::SmartPtr<TULK::IConfig> config(TULK::ICore::standardConfig());
    return Common::SmartPtr<TULK::ICore>(TULK::ICore::createInstance(nullptr, config.get()));
}

Common::SmartPtr<DUVE::IServer> serverOf(TULK::IObjectRegister* objects)
{
    CPPUNIT_ASSERT(objects);
    Common::SmartPtr<TULK::IRemoteObject> remote(objects->lookup("Server"));
    CPPUNIT_ASSERT(remote);
    return Common::SmartPtr<DUVE::IServer>(DUVE::IServer::narrow(remote.get()));
}

std::string messagesOf(const DUVE::Status& status)
{
    std::string text;
    for (const DUVE::StatusMessage& m : status.messages)
        text += std::to_string(m.code) + " " + m.message + "; ";
    return text;
}

// What the host sends to a client's element-space call-back, on the
// transport's threads.
class LabelCollector : public DUVE::ElementSpaceCallBackSkeleton {
public:
    void onElementNames(const int&, const int& totalLength, const int& offset, const std::vector<std::string>& names,
                        const DUVE::Status&) override
    {
        Common::ScopedLock lock(m_lock);
        if (m_labels.size() < static_cast<size_t>(totalLength))
            m_labels.resize(totalLength);
        for (size_t i = 0; i < names.size() && offset + i < m_labels.size(); ++i)
            m_labels[offset + i] = names[i];
        m_received += names.size();
    }
    void newElementNumbers(const int&, const std::vector<int>& nrs, const DUVE::Status&) override
    {
        Common::ScopedLock lock(m_lock);
        m_numbers = nrs;
    }
    // The whole table, once every chunk came.
    std::vector<std::string> labels(size_t count) const
    {
        Common::ScopedLock lock(m_lock);
        return m_received == count ? m_labels : std::vector<std::string>();
    }
    std::vector<int> numbers() const
    {
        Common::ScopedLock lock(m_lock);
        return m_numbers;
    }

private:
    mutable Common::LockImpl m_lock;
    std::vector<std::string> m_labels;
    size_t m_received = 0;
    std::vector<int> m_numbers;
};

// What the host sends to a client's data call-back.
class ElementCollector : public DUVE::DataCallBackSkeleton {
public:
    void flushComplete(const int& requestNr, const DUVE::Status&) override
    {
        Common::ScopedLock lock(m_lock);
        m_flushed.push_back(requestNr);
    }
    void onData(const int&, const int& offset, const std::vector<int>& elements, const DUVE::Status&) override
    {
        Common::ScopedLock lock(m_lock);
        if (m_elements.size() < offset + elements.size())
            m_elements.resize(offset + elements.size());
        std::copy(elements.begin(), elements.end(), m_elements.begin() + offset);
    }
    std::vector<int> elements() const
    {
        Common::ScopedLock lock(m_lock);
        return m_elements;
    }
    std::vector<int> flushed() const
    {
        Common::ScopedLock lock(m_lock);
        return m_flushed;
    }

private:
    mutable Common::LockImpl m_lock;
    std::vector<int> m_elements;
    std::vector<int> m_flushed;
};

DUVE::Valuerecord record(int type, double d, int i, const char* s)
{
    DUVE::Valuerecord r;
    r.type = type;
    r.dval = d;
    r.ival = i;
    r.sval = s;
    return r;
}

} // namespace

class HostServingTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(HostServingTest);
    CPPUNIT_TEST(testDemonstrationProject);
    CPPUNIT_TEST(testCallBacksReachTheClient);
    CPPUNIT_TEST(testSessionsHaveTheirOwnProject);
    CPPUNIT_TEST(testOnlyTheDemoProjectOpens);
    CPPUNIT_TEST(testStandardOutputCarriesOnlyUrls);
    CPPUNIT_TEST(testClosedSessionIsServedNoMore);
    CPPUNIT_TEST(testCommandLine);
    CPPUNIT_TEST(testEndsOnSignal);
    CPPUNIT_TEST(testServiceEndsWithItsParent);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_folder.reset(new TempFolder());
        m_url = "unix://" + m_folder->path() + "/host.sock";
        m_core = newCore();
    }

    void tearDown() override
    {
        m_core->shutdown(0);
        m_core = nullptr;
        m_folder.reset();
    }

    void testDemonstrationProject()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> session = openSession(host);

        const struct {
            const char* name;
            int kind; // the kind filter sent
            int type; // the type code answered
            int cardinality;
        } cases[] = {
            {"S0", 8, 9, 19},     {"s1", 8, 9, 19},      {"S2", 1, 9, 19},     {"T0", 8, 10, 9},
            {"T1", 8, 10, 9},     {"T2", 8, 10, 9},      {"SubInt", 8, 11, 6}, {"P", 32, 35, 90},
            {"iP", 32, 34, 42},   {"EP", 32, 36, 42},    {"sP", 32, 37, 42},   {"id2d", 32, 35, 1},
            {"scalar", 16, 19, -1},
        };
        for (const auto& c : cases) {
            std::string name = c.name;
            int type = c.kind;
            DUVE::Status status;
            Common::SmartPtr<DUVE::IData> data(session->getData(name, type, status));
            CPPUNIT_ASSERT_MESSAGE(std::string(c.name) + ": " + messagesOf(status), data && status.messages.empty());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, c.type, type);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.name, c.cardinality, data->getCardinality(status));
        }

        // Values of the data tables, by tuple.
        const struct {
            const char* name;
            std::vector<int> tuple;
            bool found;
            DUVE::Valuerecord value;
        } values[] = {
            {"P", {1, 1, 1}, true, record(1, 1.0, 0, "")},
            {"P", {8, 5, 4}, true, record(1, 90.0, 0, "")},
            {"iP", {7, 9}, true, record(2, 0.0, 4, "")},
            {"iP", {7, 8}, false, record(2, 0.0, 0, "")},
            {"EP", {2, 4}, true, record(3, 0.0, 0, "")},
            {"EP", {9, 1}, true, record(3, 0.0, 3, "")},
            {"sP", {7, 8}, true, record(5, 0.0, 0, "pet")},
            {"id2d", {4, 9}, true, record(1, 3.0, 0, "")},
            {"id2d", {4, 8}, false, record(1, 0.0, 0, "")},
        };
        for (const auto& c : values) {
            std::string name = c.name;
            int type = 1;
            DUVE::Status status;
            Common::SmartPtr<DUVE::IData> data(session->getData(name, type, status));
            CPPUNIT_ASSERT(data);
            DUVE::Valuerecord value;
            std::string what = name;
            for (int i : c.tuple)
                what += " " + std::to_string(i);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.found, data->find(c.tuple, value, status));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.value.type, value.type);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.value.dval, value.dval);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.value.ival, value.ival);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.value.sval, value.sval);
        }

        // A name the project does not have, and a kind it is not.
        for (int kind : {1, 16}) {
            std::string name = kind == 1 ? "NoSuch" : "S0";
            int type = kind;
            DUVE::Status status;
            Common::SmartPtr<DUVE::IData> data(session->getData(name, type, status));
            CPPUNIT_ASSERT(!data);
            CPPUNIT_ASSERT_EQUAL(1, status.flags);
            CPPUNIT_ASSERT_EQUAL(std::string(kind == 1 ? "4 identifier not found; " : "4 identifier not of requested type; "),
                                 messagesOf(status));
        }

        // The procedure, whatever it is called.
        std::string procedureName = "anything";
        DUVE::Status status;
        Common::SmartPtr<DUVE::IProcedure> procedure(session->getProcedure(procedureName, status));
        CPPUNIT_ASSERT(procedure);

        session->close(status);
        CPPUNIT_ASSERT_EQUAL(std::string(), messagesOf(status));
        m_core->shutdown(0);
        CPPUNIT_ASSERT(host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));
    }

    void testCallBacksReachTheClient()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> session = openSession(host);
        DUVE::Status status;

        // Labels come from threads of the host, in chunks.
        Common::SmartPtr<LabelCollector> labels(new LabelCollector());
        m_core->activate(labels.get(), nullptr, 0);
        Common::SmartPtr<DUVE::IElementSpace> space(session->getElementSpace("S1", labels.get(), status));
        CPPUNIT_ASSERT_MESSAGE(messagesOf(status), space);
        space->getLabels(1);
        std::vector<std::string> table;
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return !(table = labels->labels(21)).empty(); }));
        CPPUNIT_ASSERT_EQUAL(std::string(""), table[0]);
        CPPUNIT_ASSERT_EQUAL(std::string("uno"), table[1]);
        CPPUNIT_ASSERT_EQUAL(std::string(""), table[13]);
        CPPUNIT_ASSERT_EQUAL(std::string("veinte"), table[20]);
        space->sendNewLabels(2, {"veintiuno"});
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return labels->numbers() == std::vector<int>{21}; }));

        // Set contents and flush answers come on the host's serving thread.
        std::string name = "T0";
        int type = 8;
        Common::SmartPtr<DUVE::IData> set(session->getData(name, type, status));
        CPPUNIT_ASSERT(set);
        Common::SmartPtr<ElementCollector> elements(new ElementCollector());
        m_core->activate(elements.get(), nullptr, 0);
        CPPUNIT_ASSERT_EQUAL(std::string("S0"), set->initSetData(elements.get(), status).ParentSet);
        set->getSetData(3);
        const std::vector<int> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return elements->elements() == nine; }));
        set->flushInserts(4, {10}, false);
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return elements->flushed() == std::vector<int>{4}; }));
        CPPUNIT_ASSERT_EQUAL(10, set->getCardinality(status));
        CPPUNIT_ASSERT_EQUAL(std::string(), messagesOf(status));
    }

    void testSessionsHaveTheirOwnProject()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> first = openSession(host);
        Common::SmartPtr<DUVE::ISession> second = openSession(host);
        // The first session's host forgets its project; the second keeps its.
        DUVE::Status status;
        first->closeAllData(status);
        for (auto* session : {first.get(), second.get()}) {
            std::string name = "P";
            int type = 32;
            status = DUVE::Status();
            Common::SmartPtr<DUVE::IData> data(session->getData(name, type, status));
            CPPUNIT_ASSERT_EQUAL(session == second.get(), data.get() != nullptr);
        }
    }

    void testOnlyTheDemoProjectOpens()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> session = openSession(host); // "demo" opens
        DUVE::SessionOptions options;
        for (const char* name : {"Demo", "", "demo2"}) {
            DUVE::Status status;
            session->openProject(name, options, status);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name, 1, status.flags);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name,
                                         "5 project '" + std::string(name) + "' not found: this host serves 'demo'; ",
                                         messagesOf(status));
        }
    }

    // A console appender in the log configuration writes to standard error:
    // standard output holds the URL and nothing else, so a pipeline that
    // reads the URL from it gets the URL.
    void testStandardOutputCarriesOnlyUrls()
    {
        const std::string logConfig = m_folder->path() + "/console.xml";
        std::ofstream(logConfig) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                    "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n"
                                    "  <appender name=\"console\" class=\"org.apache.log4j.ConsoleAppender\">\n"
                                    "    <param name=\"Target\" value=\"System.out\"/>\n"
                                    "    <layout class=\"org.apache.log4j.PatternLayout\">\n"
                                    "      <param name=\"ConversionPattern\" value=\"%c %m%n\"/>\n"
                                    "    </layout>\n"
                                    "  </appender>\n"
                                    "  <root><priority value=\"debug\"/><appender-ref ref=\"console\"/></root>\n"
                                    "</log4j:configuration>\n";
        HostProcess host({"--listen", m_url, "--logcfg", logConfig});
        std::string line;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(line));
        CPPUNIT_ASSERT_EQUAL(m_url, line);
        {
            // A client comes and goes, so that the host logs as it serves.
            Common::SmartPtr<TULK::IObjectRegister> objects(m_core->connect(m_url.c_str(), 0));
            CPPUNIT_ASSERT_EQUAL(std::string(DUVE::ServerIds::Version), serverOf(objects.get())->getVersion());
        }
        m_core->shutdown(0);
        CPPUNIT_ASSERT(host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit(), host.exitedWith(0));
        CPPUNIT_ASSERT_MESSAGE("more on standard output: " + line, !host.readLine(line));
        const std::string error = host.errorOutput();
        CPPUNIT_ASSERT_MESSAGE(error, error.find("e8host.Host listening on " + m_url + "\n") != std::string::npos);
        CPPUNIT_ASSERT_MESSAGE(error, error.find("e8host.HostServer getVersion\n") != std::string::npos);
    }

    void testClosedSessionIsServedNoMore()
    {
        // A client that opens session after session on one connection must
        // not pile them up in the host: a closed session and what it handed
        // out are no longer served.
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> session = openSession(host);
        std::string name = "P";
        int type = 32;
        DUVE::Status status;
        Common::SmartPtr<DUVE::IData> data(session->getData(name, type, status));
        CPPUNIT_ASSERT(data);
        CPPUNIT_ASSERT(!data->getVersion().empty());
        session->close(status);
        CPPUNIT_ASSERT_EQUAL(std::string(), messagesOf(status));
        CPPUNIT_ASSERT_THROW(data->getVersion(), TULK::RemoteNullPointerException);
        CPPUNIT_ASSERT_THROW(session->getVersion(), TULK::RemoteNullPointerException);
        // The host still serves new sessions on the same connection.
        Common::SmartPtr<DUVE::ISession> next = openSession(host);
        CPPUNIT_ASSERT(!next->getVersion().empty());
    }

    void testCommandLine()
    {
        const std::string listen = m_url;
        auto refused = [](const std::string& url) {
            return "cannot listen on '" + url +
                   "': a tcp listener has no authentication, so it binds only a loopback address (127.0.0.1 or [::1])";
        };
        const struct {
            std::vector<std::string> arguments;
            int exitCode;
            std::string error; // part of what it writes to standard error
        } cases[] = {
            {{}, 2, "nothing to serve: give --service or --listen <url>"},
            {{"--bogus"}, 2, "unknown argument '--bogus'"},
            {{"--listen"}, 2, "option --listen needs a value"},
            {{"--service", "--listen", listen}, 2, "use either --service or --listen, not both"},
            {{"--listen", "http://127.0.0.1:80"},
             2,
             "cannot listen on 'http://127.0.0.1:80': use unix://<path> or tcp://<loopback address>:<port>"},
            {{"--listen", "tcp://0.0.0.0:0"}, 2, refused("tcp://0.0.0.0:0")},
            {{"--listen", "tcp://[::]:0"}, 2, refused("tcp://[::]:0")},
            {{"--listen", "tcp://localhost:0"}, 2, refused("tcp://localhost:0")},
            {{"--listen", "tcp://10.1.2.3:0"}, 2, refused("tcp://10.1.2.3:0")},
            {{"--service"}, 1, "--service needs a client that started this process"},
            {{"--listen", listen, "--logcfg", m_folder->path() + "/none.xml"}, 1,
             "cannot read the log configuration '" + m_folder->path() + "/none.xml'"},
            {{"--listen", listen, "--test-exit-at-start"}, 3, ""},
            {{"--help"}, 0, ""},
        };
        for (const auto& c : cases) {
            std::string command;
            for (const std::string& a : c.arguments)
                command += " " + a;
            HostProcess host(c.arguments);
            CPPUNIT_ASSERT_MESSAGE(command, host.waitForExit());
            const std::string error = host.errorOutput();
            CPPUNIT_ASSERT_MESSAGE(command + ": " + host.describeExit() + "\n" + error, host.exitedWith(c.exitCode));
            if (c.error.empty())
                CPPUNIT_ASSERT_EQUAL_MESSAGE(command, std::string(), error);
            else
                CPPUNIT_ASSERT_MESSAGE(command + ": " + error, error.find("varnusdk_e8host: " + c.error) == 0);
        }
    }

    void testEndsOnSignal()
    {
        const std::string socket = m_folder->path() + "/host.sock";
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            HostProcess host({"--listen", m_url});
            std::string url;
            CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(url));
            // With a client attached, too.
            Common::SmartPtr<TULK::ICore> core = newCore();
            Common::SmartPtr<TULK::IObjectRegister> objects(core->connect(url.c_str(), 0));
            Common::SmartPtr<DUVE::IServer> server = serverOf(objects.get());
            CPPUNIT_ASSERT_EQUAL(std::string(DUVE::ServerIds::Version), server->getVersion());
            host.signal(signal);
            const std::string what = "signal " + std::to_string(signal);
            CPPUNIT_ASSERT_MESSAGE(what, host.waitForExit());
            CPPUNIT_ASSERT_MESSAGE(what + ": " + host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));
            struct stat st;
            CPPUNIT_ASSERT_MESSAGE(what + ": the socket file stayed", ::stat(socket.c_str(), &st) != 0);
            core->shutdown(0);
        }
    }

    void testServiceEndsWithItsParent()
    {
        Common::SmartPtr<TULK::IChildProcessFactory> factory(m_core->getChildProcessFactory());
        Common::SmartPtr<ServiceStart> start(new ServiceStart());
        Common::SmartPtr<TULK::IChildProcess> child(factory->startProcess(start.get()));
        Common::SmartPtr<TULK::IObjectRegister> objects(child->getObjectRegister());
        CPPUNIT_ASSERT_EQUAL(std::string(DUVE::ServerIds::Version), serverOf(objects.get())->getVersion());
        // Only the connection goes: no signal, no stop.
        Common::SmartPtr<TULK::IConnection>(child->getConnection())->close();
        CPPUNIT_ASSERT(TestSupport::waitFor([&child]() { return !child->isRunning(); }));
    }

private:
    // A session of the host listening at m_url, with its project open.
    Common::SmartPtr<DUVE::ISession> openSession(HostProcess& host)
    {
        if (m_connected.empty()) {
            CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(m_connected));
            CPPUNIT_ASSERT_EQUAL(m_url, m_connected);
        }
        Common::SmartPtr<TULK::IObjectRegister> objects(m_core->connect(m_url.c_str(), 0));
        Common::SmartPtr<DUVE::IServer> server = serverOf(objects.get());
        Common::SmartPtr<SessionCallback> callback(new SessionCallback());
        m_core->activate(callback.get(), nullptr, 0);
        DUVE::Status status;
        Common::SmartPtr<DUVE::ISession> session(server->createSession("current", callback.get(), status));
        CPPUNIT_ASSERT_MESSAGE(messagesOf(status), session);
        DUVE::SessionOptions options;
        options.MaxTransmitSize = 1048576;
        session->openProject("demo", options, status);
        CPPUNIT_ASSERT_EQUAL(std::string(), messagesOf(status));
        return session;
    }

    std::unique_ptr<TempFolder> m_folder;
    std::string m_url;
    std::string m_connected;
    Common::SmartPtr<TULK::ICore> m_core;
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostServingTest);
