// The stand-in host process seen from the wire: its command line, how it
// ends, and the demonstration project each of its sessions serves.
#include "HostOptions.h"
#include "HostProcess.h"
#include "RawPeer.h"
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
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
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

// A client core whose two-way calls wait minutes, not the default 10 s: no
// test here times a call out, and opening the "bench" project (a million
// entries, built by an unoptimised, sanitised host) takes seconds, more on a
// loaded machine. It serves the calls of a connection one at a time, in
// arrival order, so the collectors see call-backs in the order the host sent
// them (by default two blocks of one iterator may be served at once).
Common::SmartPtr<TULK::ICore> newCore()
{
    Common::SmartPtr<TULK::IConfig> config(TULK::ICore::standardConfig());
    config->setTimeout(6 * TestSupport::kWaitMs);
    std::istringstream settings("{\"serialPerConnection\": true}");
    config->read(settings);
    return Common::SmartPtr<TULK::ICore>(TULK::ICore::createInstance(nullptr, config.get()));
}

Common::SmartPtr<DUVE::IServer> serverOf(TULK::IObjectRegister* objects)
{
    CPPUNIT_ASSERT(objects);
    Common::SmartPtr<TULK::IRemoteObject> remote(objects->lookup("Server"));
    CPPUNIT_ASSERT(remote);
    return Common::SmartPtr<DUVE::IServer>(DUVE::IServer::narrow(remote.get()));
}

// Whether a connect to the Unix socket at path is accepted now: the probe a
// program that cannot read the host's URL makes (the socket's file is there
// from the bind on, before the host listens, and a connect until then is
// refused). The host takes a bare connect for no client.
bool acceptsConnections(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    CPPUNIT_ASSERT(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    CPPUNIT_ASSERT(path.size() < sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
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
                        const std::vector<bool>& members, const DUVE::Status&) override
    {
        Common::ScopedLock lock(m_lock);
        if (m_labels.size() < static_cast<size_t>(totalLength)) {
            m_labels.resize(totalLength);
            m_members.resize(totalLength);
        }
        for (size_t i = 0; i < names.size() && offset + i < m_labels.size(); ++i) {
            m_labels[offset + i] = names[i];
            m_members[offset + i] = i < members.size() && members[i];
        }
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
    // Whether the table's number n is an element of the root set.
    bool member(size_t n) const
    {
        Common::ScopedLock lock(m_lock);
        return n < m_members.size() && m_members[n];
    }
    std::vector<int> numbers() const
    {
        Common::ScopedLock lock(m_lock);
        return m_numbers;
    }

private:
    mutable Common::LockImpl m_lock;
    std::vector<std::string> m_labels;
    std::vector<bool> m_members;
    size_t m_received = 0;
    std::vector<int> m_numbers;
};

// What the host sends to a client's data call-back.
class ElementCollector : public DUVE::DataCallBackSkeleton {
public:
    void flushComplete(const int& requestNr, const DUVE::Status& status) override
    {
        Common::ScopedLock lock(m_lock);
        m_flushed.push_back(requestNr);
        m_lastStatus = messagesOf(status);
    }
    void onData(const int&, const int& total, const int& offset, const std::vector<int>& elements,
                const DUVE::Status&) override
    {
        Common::ScopedLock lock(m_lock);
        m_total = total;
        if (m_elements.size() < offset + elements.size())
            m_elements.resize(offset + elements.size());
        std::copy(elements.begin(), elements.end(), m_elements.begin() + offset);
    }
    // The set's count the last chunk gave; -1 before any.
    int total() const
    {
        Common::ScopedLock lock(m_lock);
        return m_total;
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
    // The messages of the last flush answer.
    std::string lastStatus() const
    {
        Common::ScopedLock lock(m_lock);
        return m_lastStatus;
    }

private:
    mutable Common::LockImpl m_lock;
    std::vector<int> m_elements;
    int m_total = -1;
    std::vector<int> m_flushed;
    std::string m_lastStatus;
};

// The blocks an iterator of the host sends, as they came.
class BlockCollector : public DUVE::IteratorCallBackSkeleton {
public:
    struct Block {
        int requestNr;
        int seqNr;
        std::vector<int> tuples;
        std::vector<double> values;
    };
    void onDoubleData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                      const std::vector<double>& values, const DUVE::Status&) override
    {
        Common::ScopedLock lock(m_lock);
        m_blocks.push_back(Block{requestNr, seqNr, tuples, values});
    }
    void onIntData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                   const std::vector<int>& values, const DUVE::Status&) override
    {
        Common::ScopedLock lock(m_lock);
        m_blocks.push_back(Block{requestNr, seqNr, tuples, std::vector<double>(values.begin(), values.end())});
    }
    void onBoolData(const int&, const int&, const std::vector<int>&, const std::vector<bool>&,
                    const DUVE::Status&) override
    {
    }
    void onStringData(const int&, const int&, const std::vector<int>&, const std::vector<std::string>&,
                      const DUVE::Status&) override
    {
    }
    std::vector<Block> blocks() const
    {
        Common::ScopedLock lock(m_lock);
        return m_blocks;
    }
    // Waits for the count-th block.
    Block block(size_t count) const
    {
        std::vector<Block> all;
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return (all = blocks()).size() >= count; }));
        return all[count - 1];
    }

private:
    mutable Common::LockImpl m_lock;
    std::vector<Block> m_blocks;
};

// What the host sends to a client's procedure call-back.
class RunCollector : public DUVE::ProcedureCallBackSkeleton {
public:
    void onProcedureFinished(const int& requestNr, const int& result, const DUVE::Status& status) override
    {
        Common::ScopedLock lock(m_lock);
        m_ends.push_back(std::to_string(requestNr) + " finished " + std::to_string(result) + " " +
                         messagesOf(status));
    }
    void onProcedureCancelled(const int& requestNr) override
    {
        Common::ScopedLock lock(m_lock);
        m_ends.push_back(std::to_string(requestNr) + " cancelled");
    }
    std::vector<std::string> ends() const
    {
        Common::ScopedLock lock(m_lock);
        return m_ends;
    }

private:
    mutable Common::LockImpl m_lock;
    std::vector<std::string> m_ends;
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
    CPPUNIT_TEST(testSessionsShareTheProject);
    CPPUNIT_TEST(testOnlyItsProjectsOpen);
    CPPUNIT_TEST(testFlushesApplyAndReadBack);
    CPPUNIT_TEST(testFlushesRefused);
    CPPUNIT_TEST(testFlushTakesTheEntriesInsideTheDomain);
    CPPUNIT_TEST(testWholeArrayWriteIteratedBack);
    CPPUNIT_TEST(testIteratorRestarts);
    CPPUNIT_TEST(testViewsShareTheEntries);
    CPPUNIT_TEST(testProcedures);
    CPPUNIT_TEST(testStandardOutputCarriesOnlyUrls);
    CPPUNIT_TEST(testUrlsNotWrittenAreSaidAndServed);
    CPPUNIT_TEST(testServesWithStandardDescriptorsClosed);
    CPPUNIT_TEST(testClosedSessionIsServedNoMore);
    CPPUNIT_TEST(testCommandLine);
    CPPUNIT_TEST(testEndsOnSignal);
    CPPUNIT_TEST(testServiceEndsWithItsParent);
    CPPUNIT_TEST(testEndsWhenNoClientGreets);
    CPPUNIT_TEST(testPipelineWithoutAClientEnds);
    CPPUNIT_TEST(testGreetedClientOutlivesTheGreetingTime);
    CPPUNIT_TEST(testClientsBeyondTheLimitRefused);
    CPPUNIT_TEST(testRunsBeyondTheLimitRefused);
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
            {"iP", 32, 34, 40},   {"EP", 32, 36, 41},    {"sP", 32, 37, 42},   {"id2d", 32, 35, 1},
            {"iX", 35, 35, 0},    {"scalar", 16, 19, -1}, {"count", 18, 18, -1}, {"best", 16, 20, -1},
            {"title", 1, 21, -1},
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

        // Values of the data tables, by tuple: the standard test world's.
        // The integer data's tuple (7, 9), which the world's table holds
        // twice, is held once with its first value. The world's 0 at (2, 4)
        // of the integer and element data is their default: no entry.
        const struct {
            const char* name;
            std::vector<int> tuple;
            bool found;
            DUVE::Valuerecord value;
        } values[] = {
            {"P", {1, 1, 1}, true, record(1, 1.0, 0, "")},
            {"P", {2, 2, 3}, true, record(1, 14.0, 0, "")},
            {"P", {8, 5, 4}, true, record(1, 90.0, 0, "")},
            {"P", {9, 9, 9}, false, record(1, 0.0, 0, "")},
            {"iP", {7, 9}, true, record(2, 0.0, 4, "")},
            {"iP", {7, 8}, false, record(2, 0.0, 0, "")},
            {"iP", {9, 8}, true, record(2, 0.0, 4, "")},
            {"EP", {2, 4}, false, record(3, 0.0, 0, "")},
            {"EP", {9, 1}, true, record(3, 0.0, 3, "")},
            {"EP", {9, 9}, false, record(3, 0.0, 0, "")},
            {"sP", {7, 8}, true, record(5, 0.0, 0, "pet")},
            {"sP", {7, 3}, false, record(5, 0.0, 0, "")},
            {"id2d", {4, 9}, true, record(1, 3.0, 0, "")},
            {"id2d", {4, 8}, false, record(1, 0.0, 0, "")},
            {"scalar", {}, true, record(1, 4.0, 0, "")},
            {"count", {}, true, record(2, 0.0, 7, "")},
            {"best", {}, true, record(3, 0.0, 3, "")},
            {"title", {}, true, record(5, 0.0, 0, "demo")},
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

        // The procedures, by name in any case.
        std::string procedureName = "sOLVE";
        DUVE::Status status;
        Common::SmartPtr<DUVE::IProcedure> procedure(session->getProcedure(procedureName, status));
        CPPUNIT_ASSERT(procedure);
        CPPUNIT_ASSERT_EQUAL(std::string("Solve"), procedureName);
        procedureName = "anything";
        CPPUNIT_ASSERT(!session->getProcedure(procedureName, status));
        CPPUNIT_ASSERT_EQUAL(std::string("4 procedure 'anything' not found; "), messagesOf(status));
        status = DUVE::Status();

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
        CPPUNIT_ASSERT(labels->member(1) && !labels->member(13) && !labels->member(0));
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
        CPPUNIT_ASSERT_EQUAL(9, elements->total());
        set->flushInserts(4, {10}, false);
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return elements->flushed() == std::vector<int>{4}; }));
        CPPUNIT_ASSERT_EQUAL(10, set->getCardinality(status));
        CPPUNIT_ASSERT_EQUAL(std::string(), messagesOf(status));
    }

    // Sessions of one host that open the same project share it: a value one
    // writes, the other reads, and its next change query names it. Closing
    // the data of one session ends that session's handles only.
    void testSessionsShareTheProject()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> first = openSession(host);
        Common::SmartPtr<DUVE::ISession> second = openSession(host);
        DUVE::Status status;
        std::vector<DUVE::DataChange> changes;
        std::vector<std::string> spaces;
        second->getChanged(changes, spaces, status);
        CPPUNIT_ASSERT(changes.empty() && spaces.empty());

        Common::SmartPtr<DUVE::IData> written = data(first, "id2d");
        Common::SmartPtr<ElementCollector> answers = collector();
        written->initData(answers.get(), status);
        written->flushDoubles(7, {1, 2}, {12.5});
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return answers->flushed() == std::vector<int>{7}; }));
        DUVE::Valuerecord value;
        CPPUNIT_ASSERT(data(second, "ID2D")->find({1, 2}, value, status));
        CPPUNIT_ASSERT_EQUAL(12.5, value.dval);

        second->getChanged(changes, spaces, status);
        CPPUNIT_ASSERT_EQUAL(size_t(1), changes.size());
        CPPUNIT_ASSERT_EQUAL(std::string("id2d"), changes[0].DataName);
        const int version = changes[0].DataVersion;
        second->getChanged(changes, spaces, status);
        CPPUNIT_ASSERT(changes.empty());
        // Another write: the version rises and the next query names it again.
        written->flushDoubles(8, {1, 3}, {1.0});
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return answers->flushed().size() == 2; }));
        second->getChanged(changes, spaces, status);
        CPPUNIT_ASSERT_EQUAL(size_t(1), changes.size());
        CPPUNIT_ASSERT(changes[0].DataVersion > version);

        first->closeAllData(status);
        CPPUNIT_ASSERT_THROW(written->getVersion(), TULK::RemoteNullPointerException);
        std::string name = "id2d";
        int type = 1;
        CPPUNIT_ASSERT(Common::SmartPtr<DUVE::IData>(first->getData(name, type, status)));
        CPPUNIT_ASSERT_EQUAL(std::string(), messagesOf(status));
    }

    void testOnlyItsProjectsOpen()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> session = openSession(host); // "demo" opens
        DUVE::SessionOptions options;
        for (const char* name : {"Demo", "", "demo2", "BENCH"}) {
            DUVE::Status status;
            session->openProject(name, options, status);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name, 1, status.flags);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name,
                                         "5 project '" + std::string(name) +
                                             "' not found: this host serves 'demo', 'bench', 'bench100k' and 'bench10m'; ",
                                         messagesOf(status));
        }
        // The session keeps the project it had.
        DUVE::Status status;
        CPPUNIT_ASSERT_EQUAL(90, data(session, "P")->getCardinality(status));
        session->openProject("bench", options, status);
        CPPUNIT_ASSERT_EQUAL(std::string(), messagesOf(status));
        CPPUNIT_ASSERT_EQUAL(1000000, data(session, "X")->getCardinality(status));
    }


    // One value of every kind written by tuple, answered by flushComplete
    // with a clean status, and found again exactly; a default value (the
    // empty element, the empty text) is answered as no entry.
    void testFlushesApplyAndReadBack()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> session = openSession(host);
        Common::SmartPtr<ElementCollector> answers = collector();
        DUVE::Status status;
        const struct {
            const char* name;
            std::vector<int> tuple;
            DUVE::Valuerecord value;
            bool entry;
        } cases[] = {
            {"P", {9, 9, 9}, record(1, -2.25, 0, ""), true},     // a new tuple
            {"P", {1, 1, 1}, record(1, 1e300, 0, ""), true},      // an existing one
            {"iP", {7, 8}, record(2, 0.0, -17, ""), true},        // negative integers are values
            {"EP", {9, 1}, record(3, 0.0, 9, ""), true},          // an element of the range T2
            {"EP", {2, 3}, record(3, 0.0, 0, ""), false},         // the empty element
            {"sP", {1, 2}, record(5, 0.0, 0, "\xc3\xa9t\xc3\xa9 \"x\""), true},
            {"sP", {7, 3}, record(5, 0.0, 0, ""), false},
        };
        int requestNr = 10;
        for (const auto& c : cases) {
            Common::SmartPtr<DUVE::IData> target = data(session, c.name);
            target->initData(answers.get(), status);
            ++requestNr;
            if (c.value.type == 1)
                target->flushDoubles(requestNr, c.tuple, {c.value.dval});
            else if (c.value.type == 5)
                target->flushStrings(requestNr, c.tuple, {c.value.sval});
            else
                target->flushInts(requestNr, c.tuple, {c.value.ival});
            const std::string what = std::string(c.name) + " " + std::to_string(requestNr);
            CPPUNIT_ASSERT_MESSAGE(what, TestSupport::waitFor([&]() {
                                       return !answers->flushed().empty() && answers->flushed().back() == requestNr;
                                   }));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(), answers->lastStatus());
            DUVE::Valuerecord value;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.entry, data(session, c.name)->find(c.tuple, value, status));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.value.type, value.type);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.value.dval, value.dval);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.value.ival, value.ival);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.value.sval, value.sval);
        }
        CPPUNIT_ASSERT_EQUAL(91, data(session, "P")->getCardinality(status));
        CPPUNIT_ASSERT_EQUAL(std::string(), messagesOf(status));
    }

    // A flush the store cannot take is answered with a failed status and
    // changes nothing: not the entries, not the data version.
    void testFlushesRefused()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> session = openSession(host);
        Common::SmartPtr<ElementCollector> answers = collector();
        const int temporary = -3;
        const struct {
            const char* name;
            int kind; // 1 doubles, 2 ints, 5 strings
            std::vector<int> tuples;
            size_t values;
            std::string expected;
        } cases[] = {
            {"id2d", 1, {1, 1, temporary, 2}, 2, "9 flushed temporary element number -3: it was never realised; "},
            {"id2d", 1, {1, 10}, 1, "5 1 of 1 entries refused; the first: 'diez' at position 1 is not in the set T1; "},
            {"id2d", 1, {1, 1, 2}, 2, "9 3 element numbers for 2 values of 2 positions; "},
            {"id2d", 2, {1, 1}, 1, "4 values of another kind than the identifier's; "},
            {"sP", 1, {1, 1}, 1, "4 values of another kind than the identifier's; "},
            {"EP", 2, {1, 1}, 1, "5 1 of 1 entries refused; the first: 'tio' is not an element of the range T2; "},
            {"EP", 2, {1, 2}, 1, "9 flushed temporary element number -3: it was never realised; "},
            {"T0", 1, {1}, 1, "4 'T0' is not a multi-dimensional identifier; "},
        };
        DUVE::Status status;
        int requestNr = 100;
        for (const auto& c : cases) {
            const std::string what = std::string(c.name) + " " + c.expected;
            Common::SmartPtr<DUVE::IData> target = data(session, c.name);
            const int before = target->getCardinality(status);
            std::vector<DUVE::DataChange> changes;
            std::vector<std::string> spaces;
            session->getChanged(changes, spaces, status);
            if (c.kind == 1 || std::string(c.name) == "T0")
                target->initSetData(answers.get(), status);
            target->initData(answers.get(), status);
            status = DUVE::Status();
            ++requestNr;
            const int elementValue = std::string(c.name) == "EP" && c.tuples[1] == 1 ? 10 : temporary;
            if (c.kind == 1)
                target->flushDoubles(requestNr, c.tuples, std::vector<double>(c.values, 1.0));
            else
                target->flushInts(requestNr, c.tuples, std::vector<int>(c.values, elementValue));
            CPPUNIT_ASSERT_MESSAGE(what, TestSupport::waitFor([&]() {
                                       return !answers->flushed().empty() && answers->flushed().back() == requestNr;
                                   }));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, c.expected, answers->lastStatus());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, before, target->getCardinality(status));
            session->getChanged(changes, spaces, status);
            CPPUNIT_ASSERT_MESSAGE(what, changes.empty());
        }
    }

    // Of a flush whose tuples lie partly outside their domain, the entries
    // inside are taken and those outside refused, with one message that
    // counts them and names the first.
    void testFlushTakesTheEntriesInsideTheDomain()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> session = openSession(host);
        Common::SmartPtr<ElementCollector> answers = collector();
        Common::SmartPtr<DUVE::IData> id2d = data(session, "id2d"); // T0 x T1, holding (4, 9) only
        DUVE::Status status;
        id2d->initData(answers.get(), status);
        // Found ascending, then one past the set's end: the search from the
        // last found place must not take it.
        id2d->flushDoubles(7, {1, 1, 1, 2, 1, 9, 2, 10}, {1.0, 2.0, 3.0, 4.0});
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return answers->flushed() == std::vector<int>{7}; }));
        CPPUNIT_ASSERT_EQUAL(std::string("5 1 of 4 entries refused; the first: 'diez' at position 1 is not in the set T1; "),
                             answers->lastStatus());
        CPPUNIT_ASSERT_EQUAL(4, id2d->getCardinality(status));
        const std::vector<std::pair<std::vector<int>, double> > taken = {{{1, 1}, 1.0}, {{1, 2}, 2.0}, {{1, 9}, 3.0}};
        for (const auto& entry : taken) {
            DUVE::Valuerecord value;
            CPPUNIT_ASSERT(id2d->find(entry.first, value, status));
            CPPUNIT_ASSERT_EQUAL(entry.second, value.dval);
        }
        std::vector<DUVE::DataChange> changes;
        std::vector<std::string> spaces;
        session->getChanged(changes, spaces, status);
        CPPUNIT_ASSERT_EQUAL(size_t(1), changes.size());
        CPPUNIT_ASSERT_EQUAL(std::string("id2d"), changes[0].DataName);
    }

    // A 2-D identifier written whole, in batches as a whole-array write
    // sends them, then read back by one iterator pass: every value, in tuple
    // order, in blocks of the size agreed.
    void testWholeArrayWriteIteratedBack()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> session = openSession(host);
        Common::SmartPtr<ElementCollector> answers = collector();
        Common::SmartPtr<DUVE::IData> ix = data(session, "iX"); // SubInt (2, 4, ..., 12) x T0 (1..9)
        DUVE::Status status;
        DUVE::DataInfo info = ix->initData(answers.get(), status);
        CPPUNIT_ASSERT_EQUAL(2, info.Dimension);
        CPPUNIT_ASSERT(info.DomainSets == std::vector<std::string>({"SubInt", "T0"}));
        CPPUNIT_ASSERT(info.RootSets == std::vector<std::string>({"Integers", "S0"}));
        const int offset = 0x3FFFFFFE;
        std::vector<int> tuples;
        std::vector<double> values;
        for (int v = 2; v <= 12; v += 2) {
            for (int e = 1; e <= 9; ++e) {
                tuples.insert(tuples.end(), {v + offset, e});
                values.push_back(v * 10.0 + e);
            }
        }
        const size_t half = values.size() / 2;
        ix->flushDoubles(1, std::vector<int>(tuples.begin(), tuples.begin() + 2 * half),
                         std::vector<double>(values.begin(), values.begin() + half));
        ix->flushDoubles(1, std::vector<int>(tuples.begin() + 2 * half, tuples.end()),
                         std::vector<double>(values.begin() + half, values.end()));
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return answers->flushed().size() == 2; }));
        CPPUNIT_ASSERT_EQUAL(std::string(), answers->lastStatus());
        CPPUNIT_ASSERT_EQUAL(54, ix->getCardinality(status));

        Common::SmartPtr<BlockCollector> blocks(new BlockCollector());
        m_core->activate(blocks.get(), nullptr, 0);
        int blockSize = 10;
        int version = 0;
        Common::SmartPtr<DUVE::IIterator> iterator(ix->openIterator(blocks.get(), blockSize, version, status));
        CPPUNIT_ASSERT_MESSAGE(messagesOf(status), iterator);
        CPPUNIT_ASSERT_EQUAL(10, blockSize);
        std::vector<int> readTuples;
        std::vector<double> readValues;
        for (int seq = 0;; ++seq) {
            iterator->requestNextBlock(0);
            const BlockCollector::Block block = blocks->block(seq + 1);
            CPPUNIT_ASSERT_EQUAL(seq, block.seqNr);
            CPPUNIT_ASSERT(block.values.size() <= 10 && block.tuples.size() == 2 * block.values.size());
            if (block.values.empty())
                break;
            readTuples.insert(readTuples.end(), block.tuples.begin(), block.tuples.end());
            readValues.insert(readValues.end(), block.values.begin(), block.values.end());
        }
        CPPUNIT_ASSERT(tuples == readTuples);
        CPPUNIT_ASSERT(values == readValues);

        // The host caps the block size it agrees to.
        blockSize = 1 << 24;
        Common::SmartPtr<DUVE::IIterator> large(ix->openIterator(blocks.get(), blockSize, version, status));
        CPPUNIT_ASSERT_EQUAL(65536, blockSize);
    }

    // reset drops the requests of older numbers and starts again;
    // requestSearchBlocks starts at the first tuple not below its key.
    void testIteratorRestarts()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> session = openSession(host);
        Common::SmartPtr<DUVE::IData> ip = data(session, "iP"); // 40 rows: (1, 1) 2, (1, 2) 5, ...
        Common::SmartPtr<BlockCollector> blocks(new BlockCollector());
        m_core->activate(blocks.get(), nullptr, 0);
        DUVE::Status status;
        int blockSize = 4;
        int version = 0;
        Common::SmartPtr<DUVE::IIterator> iterator(ip->openIterator(blocks.get(), blockSize, version, status));
        CPPUNIT_ASSERT(iterator);
        iterator->requestNextBlock(1);
        CPPUNIT_ASSERT(blocks->block(1).tuples == std::vector<int>({1, 1, 1, 2, 1, 6, 1, 7}));
        int resetVersion = 0;
        iterator->reset(5, resetVersion, status);
        CPPUNIT_ASSERT_EQUAL(version, resetVersion);
        iterator->requestNextBlock(4); // older than the reset: dropped
        iterator->requestNextBlock(5);
        BlockCollector::Block block = blocks->block(2);
        CPPUNIT_ASSERT_EQUAL(5, block.requestNr);
        CPPUNIT_ASSERT_EQUAL(0, block.seqNr);
        CPPUNIT_ASSERT(block.values == std::vector<double>({2, 5, 8, 7}));

        iterator->requestSearchBlocks(6, 2, {8, 3});
        block = blocks->block(3);
        CPPUNIT_ASSERT_EQUAL(0, block.seqNr);
        CPPUNIT_ASSERT(block.tuples == std::vector<int>({8, 5, 8, 7, 8, 9, 9, 1}));
        block = blocks->block(4);
        CPPUNIT_ASSERT_EQUAL(1, block.seqNr);
        CPPUNIT_ASSERT(block.tuples == std::vector<int>({9, 8}));
        iterator->requestNextBlock(6);
        block = blocks->block(5);
        CPPUNIT_ASSERT_EQUAL(2, block.seqNr);
        CPPUNIT_ASSERT(block.values.empty());
        CPPUNIT_ASSERT_EQUAL(size_t(5), blocks->blocks().size());
    }

    // A view with a fixed position and a restricted one reads and writes the
    // identifier's own entries; a filtered iterator sends the free positions.
    void testViewsShareTheEntries()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> session = openSession(host);
        Common::SmartPtr<DUVE::IData> p = data(session, "P");
        Common::SmartPtr<ElementCollector> answers = collector();
        const int kFree = static_cast<int>(0xBAC4E102u);
        DUVE::Filter filter;
        filter.elements = {kFree, 3, kFree};
        filter.domains = {"", "", "T2"};
        DUVE::Status status;
        Common::SmartPtr<DUVE::IData> view(p->openDataView(filter, answers.get(), status));
        CPPUNIT_ASSERT_MESSAGE(messagesOf(status), view);
        DUVE::DataInfo info = view->initData(answers.get(), status);
        CPPUNIT_ASSERT_EQUAL(2, info.Dimension);
        CPPUNIT_ASSERT(info.DomainSets == std::vector<std::string>({"T0", "T2"}));
        // (a, 3, c): (2, 3, 4), (4, 3, 1), (4, 3, 2), (4, 3, 4), (6, 3, 4),
        // (6, 3, 6), holding 15, 31, 32, 33, 53 and 54.
        CPPUNIT_ASSERT_EQUAL(6, view->getCardinality(status));
        DUVE::Valuerecord value;
        CPPUNIT_ASSERT(view->find({2, 4}, value, status));
        CPPUNIT_ASSERT_EQUAL(15.0, value.dval);
        CPPUNIT_ASSERT(!view->find({2, 1}, value, status));

        view->flushDoubles(3, {2, 2}, {-1.0});
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return answers->flushed() == std::vector<int>{3}; }));
        CPPUNIT_ASSERT_EQUAL(std::string(), answers->lastStatus());
        CPPUNIT_ASSERT(p->find({2, 3, 2}, value, status));
        CPPUNIT_ASSERT_EQUAL(-1.0, value.dval);
        CPPUNIT_ASSERT_EQUAL(7, view->getCardinality(status));

        // A view without free positions is a scalar on its tuple.
        filter.elements = {2, 3, 2};
        filter.domains = {"", "", ""};
        Common::SmartPtr<DUVE::IData> single(p->openDataView(filter, nullptr, status));
        DUVE::Valuerecord defaultValue;
        bool readOnly = true;
        single->initScalar(defaultValue, value, readOnly, status);
        CPPUNIT_ASSERT_EQUAL(-1.0, value.dval);
        CPPUNIT_ASSERT(!readOnly);

        Common::SmartPtr<BlockCollector> blocks(new BlockCollector());
        m_core->activate(blocks.get(), nullptr, 0);
        filter.elements = {8, kFree, kFree};
        filter.domains = {"", "", ""};
        int blockSize = 100;
        int version = 0;
        Common::SmartPtr<DUVE::IIterator> iterator(
            p->openFilteredIterator(blocks.get(), filter, blockSize, version, status));
        CPPUNIT_ASSERT_MESSAGE(messagesOf(status), iterator);
        iterator->requestNextBlock(0);
        const BlockCollector::Block block = blocks->block(1);
        // (8, b, c): the last six rows, 85 to 90.
        CPPUNIT_ASSERT(block.tuples == std::vector<int>({1, 3, 1, 6, 1, 8, 2, 4, 5, 1, 5, 4}));
        CPPUNIT_ASSERT(block.values == std::vector<double>({85, 86, 87, 88, 89, 90}));
        CPPUNIT_ASSERT_EQUAL(std::string(), messagesOf(status));

        // A filter that does not fit is refused.
        filter.elements = {kFree};
        filter.domains = {""};
        CPPUNIT_ASSERT(!Common::SmartPtr<DUVE::IData>(p->openDataView(filter, nullptr, status)));
        CPPUNIT_ASSERT_EQUAL(std::string("4 a filter of 1 positions for data of 3; "), messagesOf(status));
    }

    // Runs end with one call-back each: a sum into a scalar, a refused run,
    // a cancelled wait.
    void testProcedures()
    {
        HostProcess host({"--listen", m_url});
        Common::SmartPtr<DUVE::ISession> session = openSession(host);
        Common::SmartPtr<RunCollector> runs(new RunCollector());
        m_core->activate(runs.get(), nullptr, 0);
        DUVE::Status status;
        std::string name = "SumInto";
        Common::SmartPtr<DUVE::IProcedure> sum(session->getProcedure(name, status));
        CPPUNIT_ASSERT_EQUAL(2, sum->initProcedure(runs.get(), status));
        int type = 0;
        std::string argument;
        Common::SmartPtr<DUVE::IData> first(sum->getArgument(0, type, argument, status));
        CPPUNIT_ASSERT(first);
        CPPUNIT_ASSERT_EQUAL(35, type);
        CPPUNIT_ASSERT_EQUAL(std::string("id2d"), argument);
        CPPUNIT_ASSERT(!Common::SmartPtr<DUVE::IData>(sum->getArgument(2, type, argument, status)));
        CPPUNIT_ASSERT_EQUAL(std::string("4 Argument index out of bounds.; "), messagesOf(status));

        sum->run(1, {"P", "scalar"});
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return runs->ends().size() == 1; }));
        CPPUNIT_ASSERT_EQUAL(std::string("1 finished 0 "), runs->ends()[0]);
        DUVE::Valuerecord value;
        status = DUVE::Status();
        data(session, "scalar")->find({}, value, status);
        // "P" holds 1 to 90.
        CPPUNIT_ASSERT_EQUAL(4095.0, value.dval);
        std::vector<DUVE::DataChange> changes;
        std::vector<std::string> spaces;
        session->getChanged(changes, spaces, status);
        CPPUNIT_ASSERT_EQUAL(size_t(1), changes.size());
        CPPUNIT_ASSERT_EQUAL(std::string("scalar"), changes[0].DataName);

        sum->run(2, {"count", "scalar"});
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return runs->ends().size() == 2; }));
        CPPUNIT_ASSERT_EQUAL(std::string("2 finished 1 4 identifier not of requested type; "), runs->ends()[1]);

        name = "Wait";
        Common::SmartPtr<DUVE::IProcedure> wait(session->getProcedure(name, status));
        CPPUNIT_ASSERT_EQUAL(1, wait->initProcedure(runs.get(), status));
        wait->run(3, {"waitMs"}); // a minute
        wait->cancelRun();
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return runs->ends().size() == 3; }));
        CPPUNIT_ASSERT_EQUAL(std::string("3 cancelled"), runs->ends()[2]);
        wait->close();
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
            // A host ends only once a session was opened on it.
            m_connected = line;
            CPPUNIT_ASSERT(openSession(host));
        }
        m_core->shutdown(0);
        CPPUNIT_ASSERT(host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit(), host.exitedWith(0));
        CPPUNIT_ASSERT_MESSAGE("more on standard output: " + line, !host.readLine(line));
        const std::string error = host.errorOutput();
        CPPUNIT_ASSERT_MESSAGE(error, error.find("e8host.Host listening on " + m_url + "\n") != std::string::npos);
        CPPUNIT_ASSERT_MESSAGE(error, error.find("e8host.HostServer getVersion\n") != std::string::npos);
    }

    // A host whose standard output is a pipe nobody reads (the launcher that
    // was to read the URLs has gone) is not ended by it: each URL it cannot
    // write there it names on standard error, in the order it listens, and
    // it serves at every one until its last client leaves.
    void testUrlsNotWrittenAreSaidAndServed()
    {
        HostProcess host(E2e::hostExecutable(), {"--listen", m_url, "--listen", "tcp://127.0.0.1:0"},
                         HostProcess::kErrorToFile, {}, HostProcess::kOutputReaderGone);
        const std::string before = "varnusdk_e8host: could not write the URL ";
        const std::string after = " to standard output: serving on\n";
        // The URLs named, one line each (a line still being written waits).
        std::vector<std::string> urls;
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), TestSupport::waitFor([&]() {
            urls.clear();
            const std::string text = host.errorOutput();
            for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
                const std::string line = text.substr(at, end + 1 - at);
                const bool named = line.size() > before.size() + after.size() &&
                                   line.compare(0, before.size(), before) == 0 &&
                                   line.compare(line.size() - after.size(), after.size(), after) == 0;
                CPPUNIT_ASSERT_MESSAGE(line, named);
                urls.push_back(line.substr(before.size(), line.size() - before.size() - after.size()));
            }
            return urls.size() == 2 || host.hasExited();
        }));
        CPPUNIT_ASSERT_EQUAL_MESSAGE(host.describeExit(), size_t(2), urls.size());
        CPPUNIT_ASSERT_EQUAL(m_url, urls[0]);
        CPPUNIT_ASSERT_MESSAGE(urls[1], urls[1].compare(0, 16, "tcp://127.0.0.1:") == 0);
        CPPUNIT_ASSERT(urls[1] != "tcp://127.0.0.1:0");
        {
            Common::SmartPtr<TULK::IObjectRegister> objects(m_core->connect(urls[1].c_str(), 0));
            CPPUNIT_ASSERT_EQUAL(std::string(DUVE::ServerIds::Version), serverOf(objects.get())->getVersion());
            m_connected = m_url;
            CPPUNIT_ASSERT(openSession(host));
        }
        m_core->shutdown(0);
        CPPUNIT_ASSERT(host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));
        CPPUNIT_ASSERT_EQUAL(before + m_url + after + before + urls[1] + after, host.errorOutput());
    }

    // A listening host started without standard error, or without any
    // standard descriptor (as some supervisors start programs), serves all
    // the same: a client opens its session at the URL (which the host
    // prints when it has a standard output), and the host ends when the
    // client leaves, with status 0.
    void testServesWithStandardDescriptorsClosed()
    {
        const struct {
            const char* what;
            std::vector<int> closed; // besides standard error
        } cases[] = {
            {"standard error closed", {}},
            {"every standard descriptor closed", {0, 1}},
        };
        for (const auto& c : cases) {
            HostProcess host(E2e::hostExecutable(), {"--listen", m_url}, HostProcess::kErrorClosed, c.closed);
            if (c.closed.empty()) {
                CPPUNIT_ASSERT_MESSAGE(std::string(c.what) + ": " + host.describeExit(), host.readLine(m_connected));
                CPPUNIT_ASSERT_EQUAL(m_url, m_connected);
            } else {
                // The URL is known: wait until the socket accepts.
                CPPUNIT_ASSERT_MESSAGE(std::string(c.what) + ": " + host.describeExit(),
                                       TestSupport::waitFor([&]() {
                                           return host.hasExited() || acceptsConnections(m_url.substr(7));
                                       }));
                m_connected = m_url;
            }
            CPPUNIT_ASSERT_MESSAGE(std::string(c.what) + ": " + host.describeExit(), !host.hasExited());
            {
                Common::SmartPtr<DUVE::ISession> session = openSession(host);
                DUVE::Status status;
                session->close(status);
            }
            m_core->shutdown(0);
            m_core = newCore();
            CPPUNIT_ASSERT_MESSAGE(c.what, host.waitForExit());
            CPPUNIT_ASSERT_MESSAGE(std::string(c.what) + ": " + host.describeExit(), host.exitedWith(0));
            m_connected.clear();
        }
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
            std::string output = ""; // part of what it writes to standard output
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
            {{"--listen", listen, "--max-clients", "0"}, 2,
             "option --max-clients needs a whole number between 1 and 100000, not 0"},
            {{"--listen", listen, "--max-runs", "-3"}, 2,
             "option --max-runs needs a whole number between 1 and 100000, not '-3'"},
            {{"--listen", listen, "--greeting-timeout", "1m"}, 2,
             "option --greeting-timeout needs a whole number between 0 and 86400, not '1m'"},
            {{"--listen", listen, "--idle-timeout", "-1"}, 2,
             "option --idle-timeout needs a whole number between 0 and 86400, not '-1'"},
            // The usage text names the greeting time the host applies.
            {{"--help"}, 0, "",
             "not greeted yet counts for " + std::to_string(e8host::HostOptions::kGreetingTimeMs / 1000) + " s)"},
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
            std::string output;
            for (std::string line; host.readLine(line);)
                output += line + "\n";
            CPPUNIT_ASSERT_MESSAGE(command + ": " + output, output.find(c.output) != std::string::npos);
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

    // A listening host on which no client opens a session ends by itself
    // once the greeting time has passed, says so on standard error and exits
    // with a status of its own. A bare connect (a readiness probe) is no
    // client.
    void testEndsWhenNoClientGreets()
    {
        HostProcess host({"--listen", m_url, "--greeting-timeout", "1"});
        std::string url;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(url));
        TulkTest::RawPeer probe = TulkTest::RawPeer::connectTo(url);
        CPPUNIT_ASSERT(host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(4));
        CPPUNIT_ASSERT_EQUAL(
            std::string("varnusdk_e8host: no client opened a session within 1 second at " + m_url + "; ending\n"),
            host.errorOutput());
    }

    // The attach pipeline of the README, whose application fails before it
    // attaches: the host ends by itself, with its own failing status.
    void testPipelineWithoutAClientEnds()
    {
        const std::string command = "timeout 120 bash -c 'set -o pipefail; \"$0\" --listen tcp://127.0.0.1:0 "
                                    "--greeting-timeout 1 2>/dev/null | { read url; false; }; exit \"${PIPESTATUS[0]}\"' " +
                                    E2e::hostExecutable();
        const int status = std::system(command.c_str());
        CPPUNIT_ASSERT_MESSAGE(command, WIFEXITED(status));
        CPPUNIT_ASSERT_EQUAL_MESSAGE("the host's status (124: it did not end)", 4, WEXITSTATUS(status));
    }

    // A client that greeted in time keeps the host past the greeting time;
    // the host ends, as ever, once no client is connected.
    void testGreetedClientOutlivesTheGreetingTime()
    {
        const int greetingSeconds = 10;
        const Common::Time started = Common::Time::Now();
        HostProcess host({"--listen", m_url, "--greeting-timeout", std::to_string(greetingSeconds)});
        Common::SmartPtr<DUVE::ISession> session = openSession(host);
        const Common::Time greeted = Common::Time::Now();
        CPPUNIT_ASSERT_MESSAGE("the client greeted too late to tell",
                               greeted < started + Common::TimeDelta::FromSeconds(greetingSeconds));
        const Common::Time past = started + Common::TimeDelta::FromSeconds(greetingSeconds + 2);
        TestSupport::waitFor([&]() { return host.hasExited() || Common::Time::Now() >= past; },
                             (greetingSeconds + 10) * 1000);
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), !host.hasExited());
        DUVE::Status status;
        session->close(status);
        m_core->shutdown(0);
        CPPUNIT_ASSERT(host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));
    }

    // Beyond --max-clients greeted connections that all hold a session a
    // client is refused with a text that says why and that it may try
    // again; once one has gone, the next is served.
    void testClientsBeyondTheLimitRefused()
    {
        HostProcess host({"--listen", m_url, "--max-clients", "2"});
        Common::SmartPtr<DUVE::ISession> first = openSession(host);
        Common::SmartPtr<TULK::ICore> second = newCore();
        {
            // The second client's session, on a core of its own.
            Common::SmartPtr<TULK::ICore> own = m_core;
            m_core = second;
            CPPUNIT_ASSERT(openSession(host));
            m_core = own;
        }
        for (int refused = 0; refused < 3; ++refused) {
            Common::SmartPtr<TULK::ICore> third = newCore();
            std::string text;
            try {
                Common::SmartPtr<TULK::IObjectRegister>(third->connect(m_url.c_str(), 0));
            } catch (const TULK::ConnectionLostException& e) {
                text = e.what();
            }
            CPPUNIT_ASSERT_EQUAL("the host at " + m_url +
                                     " refused the connection: it serves at most 2 clients at once and has no room "
                                     "now; try again later",
                                 text);
            third->shutdown(0);
        }
        second->shutdown(0);
        Common::SmartPtr<TULK::ICore> next = newCore();
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
            try {
                Common::SmartPtr<TULK::IObjectRegister> objects(next->connect(m_url.c_str(), 0));
                return serverOf(objects.get())->getVersion() == DUVE::ServerIds::Version;
            } catch (const TULK::ConnectionLostException&) {
                return false; // the host has not yet seen the second go
            }
        }));
        next->shutdown(0);
        // The first client was served throughout.
        DUVE::Status status;
        CPPUNIT_ASSERT_EQUAL(90, data(first, "P")->getCardinality(status));
    }

    // Beyond --max-runs procedure runs at once (of all clients) a run is
    // refused at once; once one has ended, the next runs. (Each client
    // runs one: with two slots, one is a client's share.)
    void testRunsBeyondTheLimitRefused()
    {
        HostProcess host({"--listen", m_url, "--max-runs", "2"});
        Common::SmartPtr<DUVE::ISession> first = openSession(host);
        Common::SmartPtr<DUVE::ISession> second = openSession(host);
        Common::SmartPtr<DUVE::ISession> third = openSession(host);
        Common::SmartPtr<RunCollector> runs(new RunCollector());
        m_core->activate(runs.get(), nullptr, 0);
        std::vector<Common::SmartPtr<DUVE::IProcedure> > waits;
        for (const Common::SmartPtr<DUVE::ISession>& session : {first, second, third}) {
            std::string name = "Wait";
            DUVE::Status status;
            waits.push_back(Common::SmartPtr<DUVE::IProcedure>(session->getProcedure(name, status)));
            CPPUNIT_ASSERT_EQUAL(1, waits.back()->initProcedure(runs.get(), status));
        }
        waits[0]->run(1, {"waitMs"}); // a minute each
        // The two sessions' connections are served side by side: run 1 has
        // taken its slot once a later call of its connection is answered.
        DUVE::Status status;
        CPPUNIT_ASSERT_EQUAL(90, data(first, "P")->getCardinality(status));
        waits[1]->run(2, {"waitMs"});
        // And run 2 (another connection) before run 3 asks for one.
        CPPUNIT_ASSERT_EQUAL(90, data(second, "P")->getCardinality(status));
        waits[2]->run(3, {"waitMs"});
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return runs->ends().size() == 1; }));
        CPPUNIT_ASSERT_EQUAL(std::string("3 finished 1 5 this host runs at most 2 procedures at once: the run was "
                                         "refused, try it again once another has ended; "),
                             runs->ends()[0]);
        waits[0]->cancelRun();
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return runs->ends().size() == 2; }));
        CPPUNIT_ASSERT_EQUAL(std::string("1 cancelled"), runs->ends()[1]);
        waits[2]->run(4, {"waitMs"});
        waits[1]->cancelRun();
        waits[2]->cancelRun();
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return runs->ends().size() == 4; }));
        std::vector<std::string> ends = runs->ends();
        std::sort(ends.begin() + 2, ends.end());
        CPPUNIT_ASSERT_EQUAL(std::string("2 cancelled"), ends[2]);
        CPPUNIT_ASSERT_EQUAL(std::string("4 cancelled"), ends[3]);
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

    // The identifier of that name, of any kind, in session.
    Common::SmartPtr<DUVE::IData> data(const Common::SmartPtr<DUVE::ISession>& session, const char* name)
    {
        std::string answered = name;
        int type = 1;
        DUVE::Status status;
        Common::SmartPtr<DUVE::IData> found(session->getData(answered, type, status));
        CPPUNIT_ASSERT_MESSAGE(std::string(name) + ": " + messagesOf(status), found);
        return found;
    }

    Common::SmartPtr<ElementCollector> collector()
    {
        Common::SmartPtr<ElementCollector> answers(new ElementCollector());
        m_core->activate(answers.get(), nullptr, 0);
        return answers;
    }

    std::unique_ptr<TempFolder> m_folder;
    std::string m_url;
    std::string m_connected;
    Common::SmartPtr<TULK::ICore> m_core;
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostServingTest);
