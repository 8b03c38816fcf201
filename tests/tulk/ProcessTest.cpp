// Two processes: a child started through the child-process factory and a
// host listening in another process.
#include "TulkFixture.h"

#include "ChildErrorOutput.h"
#include "ProcessEnvironment.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace TulkTest;
using TestSupport::waitFor;

namespace {

// Describes one process to start: its arguments and its changes to the environment. The returned
// char pointers point into strings this object owns, so they hold only while it lives, and a later
// add() can move the stored strings and leave earlier pointers dangling.
class StartInfo : public TULK::IProcessStartInfo {
public:
    struct Var {
        std::string key;
        std::string value;
        EnvVarMode mode;
    };

    // With merge false the child gets none of the parent's variables that the tests look at, only
    // what add() named; testChildWithOnlyTheGivenEnvironment relies on this.
    explicit StartInfo(std::vector<std::string> args, bool merge = true) : m_args(std::move(args)), m_merge(merge) {}
    void add(const std::string& key, const std::string& value, EnvVarMode mode) { m_vars.push_back({key, value, mode}); }

    size_t getNumberOfArguments() const override { return m_args.size(); }
    // The index is not checked here or in the getEnvVars methods; callers must stay below the
    // matching count.
    const char* getArgument(size_t i) const override { return m_args[i].c_str(); }
    bool getMergeEnvironment() const override { return m_merge; }
    size_t getNumberOfEnvVars() const override { return m_vars.size(); }
    const char* getEnvVarsKey(size_t i) const override { return m_vars[i].key.c_str(); }
    const char* getEnvVarsVal(size_t i) const override { return m_vars[i].value.c_str(); }
    EnvVarMode getEnvVarsMode(size_t i) const override { return m_vars[i].mode; }

private:
    std::vector<std::string> m_args;
    bool m_merge;
    std::vector<Var> m_vars;
};

// Takes over a StartInfo fresh from new, so callers must not use or delete it afterwards.
// Exceptions from startProcess pass through to the caller, which testMissingExecutableIsNamed and
// testShutdownStopsChildren count on.
Common::SmartPtr<TULK::IChildProcess> startPeer(TULK::ICore& core, StartInfo* info)
{
    // Held before anything else is called, so that the info is released also when startProcess
    // throws.
    Common::SmartPtr<StartInfo> hold(info);
    Common::SmartPtr<TULK::IChildProcessFactory> factory(core.getChildProcessFactory());
    return Common::SmartPtr<TULK::IChildProcess>(factory->startProcess(info));
}

// Looks up "Server" in a register, be it a child's or a connected host's, and narrows the result
// to the typed proxy. The lookup is a call to the peer, so it throws ConnectionLostException once
// the connection is gone.
Common::SmartPtr<EchoProxy> serverOf(TULK::IObjectRegister& reg)
{
    Common::SmartPtr<TULK::IRemoteObject> remote(reg.lookup("Server"));
    return Common::SmartPtr<EchoProxy>(EchoProxy::narrow(remote.get()));
}

// The text of the ConnectionLostException with which the lookup of "Server"
// in the child's register fails (or what happened instead).
std::string lookupFailure(TULK::IChildProcess& child)
{
    Common::SmartPtr<TULK::IObjectRegister> reg(child.getObjectRegister());
    try {
        Common::SmartPtr<TULK::IRemoteObject> remote(reg->lookup("Server"));
    } catch (const TULK::ConnectionLostException& e) {
        return e.what();
    } catch (const std::exception& e) {
        // Another exception type is returned as marked text, not thrown on, so that the caller's
        // assertion message shows what came instead.
        return std::string("not a lost connection: ") + e.what();
    }
    return "answered";
}

// A file a child's helper writes its process id into; the helper is killed
// when this goes.
class HelperPidFile {
public:
    HelperPidFile()
    {
        // mkstemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/tulk-helper-XXXXXX";
        const int fd = ::mkstemp(name);
        // A failing assertion throws out of the constructor, so the destructor does not run; no
        // file was made in that case, so none is left behind.
        CPPUNIT_ASSERT(fd >= 0);
        ::close(fd);
        m_path = name;
    }
    ~HelperPidFile()
    {
        // If the shell never got to write the id, the file is empty, the extraction fails and
        // nothing is killed. The test for a positive id matters because kill() with 0 signals the
        // caller's own process group and with -1 every process it may signal.
        std::ifstream in(m_path);
        int pid = 0;
        if (in >> pid && pid > 0)
            ::kill(pid, SIGKILL);
        ::unlink(m_path.c_str());
    }
    // A copy would kill the same id and unlink the same path a second time, when the id may
    // already belong to another process.
    HelperPidFile(const HelperPidFile&) = delete;
    HelperPidFile& operator=(const HelperPidFile&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Tells whether a child of this process has ended and has been waited for already. waitpid gives 0
// while the child runs and the pid if it is a zombie, both of which make this false; only ECHILD
// makes it true. On a zombie the call itself does the reaping, so a second call would answer true:
// ask only once.
bool reaped(int pid)
{
    int status;
    return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

} // namespace

// Each test that starts a process makes its own core and shuts it down, since a core that was shut
// down starts no more children. testEnvironmentModes needs neither core nor process and calls the
// environment builder directly.
class ProcessTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ProcessTest);
    CPPUNIT_TEST(testChildServesItsParent);
    CPPUNIT_TEST(testChildWithOnlyTheGivenEnvironment);
    CPPUNIT_TEST(testChildDyingMidCallIsALostConnection);
    CPPUNIT_TEST(testChildGreetingsThatCannotBeTakenAreRefused);
    CPPUNIT_TEST(testEndedChildSaysHow);
    CPPUNIT_TEST(testChildEndingBeforeItGreets);
    CPPUNIT_TEST(testMissingExecutableIsNamed);
    CPPUNIT_TEST(testHostListeningInAnotherProcess);
    CPPUNIT_TEST(testShutdownStopsChildren);
    CPPUNIT_TEST(testEnvironmentModes);
    CPPUNIT_TEST_SUITE_END();

public:
    // setenv changes the test process itself, so the variable would leak into later tests. CppUnit
    // runs tearDown also after a failed assertion, which a line at the end of the test would miss.
    void tearDown() override
    {
        ::unsetenv("TULK_TEST_PATH");
    }

    void testChildServesItsParent()
    {
        ::setenv("TULK_TEST_PATH", ":c:", 1);
        Common::SmartPtr<TULK::ICore> core = makeCore();
        StartInfo* info = new StartInfo({TULK_TEST_PEER, "child"});
        info->add("TULK_TEST_REPLACE", "r", TULK::IProcessStartInfo::EnvVarMode_Replace);
        // The parent has ":c:" and the child is given "a::b:" in front. Empty pieces are dropped
        // on both sides, leaving a, b and then c, so the child must see "a:b:c".
        info->add("TULK_TEST_PATH", "a::b:", TULK::IProcessStartInfo::EnvVarMode_Prepend);
        info->add("TULK_TEST_APPEND", "x", TULK::IProcessStartInfo::EnvVarMode_Append);
        Common::SmartPtr<TULK::IChildProcess> child = startPeer(*core, info);
        CPPUNIT_ASSERT(child->isRunning());
        Common::SmartPtr<TULK::IObjectRegister> reg(child->getObjectRegister());
        Common::SmartPtr<EchoProxy> server = serverOf(*reg);
        CPPUNIT_ASSERT(server.get());
        CPPUNIT_ASSERT_EQUAL(std::string(kVersion), server->getVersion());
        // The child's greeting said its frame limit, 64 MiB.
        CPPUNIT_ASSERT_EQUAL(int64_t(64) << 20, server->remote()->getConnection()->getSendFrameLimit());
        CPPUNIT_ASSERT_EQUAL(7, server->sleepMs(7));
        CPPUNIT_ASSERT_EQUAL(std::string("r"), server->getEnv("TULK_TEST_REPLACE"));
        CPPUNIT_ASSERT_EQUAL(std::string("a:b:c"), server->getEnv("TULK_TEST_PATH"));
        CPPUNIT_ASSERT_EQUAL(std::string("x"), server->getEnv("TULK_TEST_APPEND"));
        // The child took its descriptor and forgot the variable.
        CPPUNIT_ASSERT_EQUAL(std::string("<unset>"), server->getEnv("TULK_PARENT_FD"));

        // A call back into this process from the child.
        Common::SmartPtr<EchoServer> callBack(new EchoServer);
        core->activate(callBack.get(), nullptr, 0);
        CPPUNIT_ASSERT_EQUAL(3 + 2 + 1, server->callBack(callBack.get(), 3));

        // Kept for reaped(), which asks the kernel about this id after the stop.
        const int pid = child->getProcessId();
        child->stop();
        CPPUNIT_ASSERT(!child->isRunning());
        // Being not running is not enough: stop() must also have waited for the process, or a
        // zombie would be left and reaped() would be false.
        CPPUNIT_ASSERT(reaped(pid));
        child->stop(); // again: nothing happens
        CPPUNIT_ASSERT_THROW(server->heartbeat(), TULK::ConnectionLostException);
        core->shutdown(0);
    }

    void testChildWithOnlyTheGivenEnvironment()
    {
        ::setenv("TULK_TEST_PATH", "inherited", 1);
        Common::SmartPtr<TULK::ICore> core = makeCore();
        // TULK_TEST_PATH is set in this process just above, so "<unset>" in the child shows that
        // the merge was really left out and not that there was nothing to inherit.
        StartInfo* info = new StartInfo({TULK_TEST_PEER, "child"}, false);
        info->add("TULK_TEST_REPLACE", "only", TULK::IProcessStartInfo::EnvVarMode_Replace);
        Common::SmartPtr<TULK::IChildProcess> child = startPeer(*core, info);
        Common::SmartPtr<TULK::IObjectRegister> reg(child->getObjectRegister());
        Common::SmartPtr<EchoProxy> server = serverOf(*reg);
        CPPUNIT_ASSERT_EQUAL(std::string("only"), server->getEnv("TULK_TEST_REPLACE"));
        CPPUNIT_ASSERT_EQUAL(std::string("<unset>"), server->getEnv("TULK_TEST_PATH"));
        core->shutdown(0);
    }

    void testChildDyingMidCallIsALostConnection()
    {
        Common::SmartPtr<TULK::ICore> core = makeCore();
        Common::SmartPtr<TULK::IChildProcess> child = startPeer(*core, new StartInfo({TULK_TEST_PEER, "child"}));
        Common::SmartPtr<TULK::IObjectRegister> reg(child->getObjectRegister());
        Common::SmartPtr<EchoProxy> server = serverOf(*reg);
        CPPUNIT_ASSERT_THROW(server->die(), TULK::ConnectionLostException);
        // The failed call shows that the connection is gone, not yet that the end of the process
        // was noticed, hence the polling.
        CPPUNIT_ASSERT(waitFor([&] { return !child->isRunning(); }));
        CPPUNIT_ASSERT(!child->getConnection()->isConnected());
        CPPUNIT_ASSERT_THROW(reg->lookup("Server"), TULK::ConnectionLostException);
        child->stop();
        core->shutdown(0);
    }

    // The child's connection has no greeting exchange before it is handed to
    // a reader: the reader refuses a child's greeting of another protocol
    // version, or one that says a frame limit below the least (4 KiB), and
    // the caller waiting on it is told why at once, long before its
    // time-out.
    void testChildGreetingsThatCannotBeTakenAreRefused()
    {
        // The second case speaks version 1, so that the greeting gets past the version check and
        // fails on its limit: 3 KiB is 3072 bytes, below 4096.
        const struct {
            const char* version;
            const char* frameKiB;
            const char* text;
        } cases[] = {
            {"7", "0", "speaks protocol version 7"},
            {"1", "3", "the peer's greeting said a frame limit of 3072 bytes, and the least is 4096 bytes"},
        };
        for (const auto& c : cases) {
            // Made anew for each case, as the shutdown at the end of the loop body leaves the core
            // unable to start another child.
            Common::SmartPtr<TULK::ICore> core = makeCore("{}", TestSupport::kWaitMs);
            Common::SmartPtr<TULK::IChildProcess> child =
                startPeer(*core, new StartInfo({TULK_TEST_PEER, "greet", c.version, c.frameKiB}));
            const std::string text = lookupFailure(*child);
            CPPUNIT_ASSERT_MESSAGE(text, text.find(c.text) != std::string::npos);
            CPPUNIT_ASSERT(!child->getConnection()->isConnected());
            // The child saw its connection closed and ended by itself.
            CPPUNIT_ASSERT(waitFor([&] { return !child->isRunning(); }));
            child->stop();
            core->shutdown(0);
        }
    }

    // A child that ends by itself: how it ended and the first line it wrote
    // on standard error, while all it wrote there reaches ours as it would
    // without us in between, also more than a pipe holds.
    void testEndedChildSaysHow()
    {
        const size_t kept = TULK::impl::ChildErrorOutput::kMaxLine;
        // Three times the longest line that is kept: the report must be cut to the first third,
        // while the captured output must hold the whole line and its line end.
        const std::string longLine(3 * kept, 'x');
        // 1 MiB without a line end, well above the 64 KiB a Linux pipe holds by default. The child
        // can finish only if its output is drained while it still runs.
        const std::string flood(1 << 20, 'y');
        // The cases cover a second line that must not be reported, silence, a last line without a
        // line end before a kill, an overlong line, and output larger than a pipe.
        const struct {
            std::string script;
            std::string how; // after "child process <pid> (/bin/sh)"
            std::string written; // what reaches our standard error
        } cases[] = {
            {"echo 'first line' >&2; echo second >&2; exit 5",
             " exited with status 5; its first line on standard error: first line", "first line\nsecond\n"},
            {"exit 0", " exited with status 0, writing nothing on standard error", ""},
            {"printf 'no line end' >&2; kill -9 $$",
             " was killed by signal 9 (Killed); its first line on standard error: no line end", "no line end"},
            {"echo " + longLine + " >&2; exit 1",
             " exited with status 1; its first line on standard error: " + longLine.substr(0, kept), longLine + "\n"},
            {"head -c " + std::to_string(flood.size()) + " /dev/zero | tr '\\0' y >&2",
             " exited with status 0; its first line on standard error: " + flood.substr(0, kept), flood},
        };
        Common::SmartPtr<TULK::ICore> core = makeCore();
        for (const auto& c : cases) {
            // Set up before the child starts so that no early output is missed, and made per case
            // so that each comparison sees only its own child's text.
            TestSupport::CapturedStandardError captured;
            Common::SmartPtr<TULK::IChildProcess> child =
                startPeer(*core, new StartInfo({"/bin/sh", "-c", c.script}));
            std::string how;
            // Has to come before captured.text(): the comparison below expects everything the
            // child wrote to have been passed on once the wait succeeds.
            CPPUNIT_ASSERT_MESSAGE(c.script, child->waitForEnd(TestSupport::kWaitMs, how));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(
                c.script, "child process " + std::to_string(child->getProcessId()) + " (/bin/sh)" + c.how, how);
            const std::string written = captured.text();
            // Sizes are compared first and the contents with a plain ==, because an equality
            // assertion would print both strings on failure, up to 1 MiB each.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.script, c.written.size(), written.size());
            CPPUNIT_ASSERT_MESSAGE(c.script, c.written == written);
            child->stop();
        }

        // A child that runs has not ended, and looking does not wait.
        Common::SmartPtr<TULK::IChildProcess> running = startPeer(*core, new StartInfo({TULK_TEST_PEER, "child"}));
        // A marker value: when waitForEnd returns false it must leave the text alone.
        std::string how = "untouched";
        CPPUNIT_ASSERT(!running->waitForEnd(0, how));
        CPPUNIT_ASSERT_EQUAL(std::string("untouched"), how);
        core->shutdown(0);
    }

    // A child that starts a helper and ends before it greeted, the helper
    // holding the child's end of the connection: the lookup that waits for
    // the greeting ends at once, as when the child took its end along, and
    // the child says how it ended.
    void testChildEndingBeforeItGreets()
    {
        // Declared first and so destroyed last: the helper keeps its end of the connection open
        // through all the checks, and is killed even when one of them throws.
        HelperPidFile helper;
        Common::SmartPtr<TULK::ICore> core = makeCore("{}", 10000, TestSupport::kWaitMs);
        TestSupport::CapturedStandardError captured;
        // The shell writes the id of the background sleep to the file before it exits, so the id
        // is there for the destructor. The sleep inherits standard error as well, so end-of-file
        // there does not come with the shell's exit, and waitForEnd must not depend on it.
        Common::SmartPtr<TULK::IChildProcess> child = startPeer(
            *core, new StartInfo({"/bin/sh", "-c",
                                  "sleep 60 & echo $! > " + helper.path() + "; echo 'fatal: no licence' >&2; exit 3"}));
        const std::string text = lookupFailure(*child);
        CPPUNIT_ASSERT_MESSAGE(text, text.find("lost: the process ended before it greeted") != std::string::npos);
        std::string how;
        CPPUNIT_ASSERT(child->waitForEnd(TestSupport::kWaitMs, how));
        CPPUNIT_ASSERT_EQUAL("child process " + std::to_string(child->getProcessId()) +
                                 " (/bin/sh) exited with status 3; its first line on standard error: fatal: no licence",
                             how);
        core->shutdown(0);
    }

    void testMissingExecutableIsNamed()
    {
        Common::SmartPtr<TULK::ICore> core = makeCore();
        const std::string missing = "/nonexistent/tulk-no-such-peer";
        try {
            startPeer(*core, new StartInfo({missing, "child"}));
            // CPPUNIT_FAIL throws CppUnit's own exception type, which the handler below does not
            // catch, so the failure is not swallowed.
            CPPUNIT_FAIL("a missing executable was started");
        } catch (const TULK::RuntimeException& e) {
            CPPUNIT_ASSERT(std::string(e.what()).find(missing) != std::string::npos);
        }
        // An empty argument list names no program at all, which counts as wrong use and not as a
        // failure at run time.
        CPPUNIT_ASSERT_THROW(startPeer(*core, new StartInfo({})), TULK::InvalidUseException);
        core->shutdown(0);
    }

    void testHostListeningInAnotherProcess()
    {
        Common::SmartPtr<TULK::ICore> core = makeCore();
        const std::string url = tempSocketUrl();
        Common::SmartPtr<TULK::IChildProcess> child =
            startPeer(*core, new StartInfo({TULK_TEST_PEER, "listen", url}));
        Common::SmartPtr<TULK::IObjectRegister> reg;
        // The start returns without saying whether the host listens yet, so connecting is retried.
        // Only a lost connection counts as too early; any other exception leaves the lambda.
        CPPUNIT_ASSERT(waitFor([&] {
            try {
                reg = core->connect(url.c_str(), 0);
                return true;
            } catch (const TULK::ConnectionLostException&) {
                return false;
            }
        }));
        Common::SmartPtr<EchoProxy> server = serverOf(*reg);
        CPPUNIT_ASSERT_EQUAL(11, server->sleepMs(11));
        // The host closes its end: the connection is seen as lost.
        server->shutdownCore();
        CPPUNIT_ASSERT(waitFor([&] { return !server->remote()->getConnection()->isConnected(); }));
        CPPUNIT_ASSERT_THROW(server->heartbeat(), TULK::ConnectionLostException);
        // The host must end on its own after shutdownCore(); nothing here calls stop() before this
        // check.
        CPPUNIT_ASSERT(waitFor([&] { return !child->isRunning(); }));
        core->shutdown(0);
    }

    void testShutdownStopsChildren()
    {
        Common::SmartPtr<TULK::ICore> core = makeCore();
        Common::SmartPtr<TULK::IChildProcess> child = startPeer(*core, new StartInfo({TULK_TEST_PEER, "child"}));
        const int pid = child->getProcessId();
        core->shutdown(0);
        // Passes only if shutdown() itself waited for the child, as no stop() was called.
        CPPUNIT_ASSERT(reaped(pid));
        CPPUNIT_ASSERT(!child->isRunning());
        CPPUNIT_ASSERT_THROW(startPeer(*core, new StartInfo({TULK_TEST_PEER, "child"})), TULK::InvalidUseException);
    }

    void testEnvironmentModes()
    {
        using Mode = TULK::IProcessStartInfo::EnvVarMode;
        // One variable V: its value in the parent, the change asked for, and the result. Prepend
        // and append drop empty pieces, so "::x::y" with ":a" in front gives "a:x:y", and an empty
        // parent value adds no stray colon. Replace takes the value as it is: "a::" stays, and an
        // empty value gives "V=", set but empty.
        struct Case {
            const char* parent; // null: unset
            const char* value;
            Mode mode;
            const char* expected;
        } cases[] = {
            {nullptr, "a:b:", TULK::IProcessStartInfo::EnvVarMode_Prepend, "a:b"},
            {"x", "a:b:", TULK::IProcessStartInfo::EnvVarMode_Prepend, "a:b:x"},
            {"::x::y", ":a", TULK::IProcessStartInfo::EnvVarMode_Prepend, "a:x:y"},
            {"x", "", TULK::IProcessStartInfo::EnvVarMode_Prepend, "x"},
            {"x", "a", TULK::IProcessStartInfo::EnvVarMode_Append, "x:a"},
            {"", "a:", TULK::IProcessStartInfo::EnvVarMode_Append, "a"},
            {"x", "a::", TULK::IProcessStartInfo::EnvVarMode_Replace, "a::"},
            {nullptr, "", TULK::IProcessStartInfo::EnvVarMode_Replace, ""},
        };
        for (const Case& c : cases) {
            // The parent already carries a descriptor variable with 99. The result must hold it
            // once, with the 3 passed to build(), and not as a second entry.
            std::vector<std::string> parentEnv = {"OTHER=1", "TULK_PARENT_FD=99"};
            if (c.parent)
                parentEnv.push_back(std::string("V=") + c.parent);
            // Filled only after parentEnv is complete, since a later push_back could move the
            // strings these pointers refer to. The closing null marks the end, as in environ.
            std::vector<const char*> parent;
            for (auto& e : parentEnv)
                parent.push_back(e.c_str());
            parent.push_back(nullptr);
            StartInfo info({"x"});
            info.add("V", c.value, c.mode);
            std::vector<std::string> env = TULK::impl::ProcessEnvironment::build(info, parent.data(), 3);
            std::vector<std::string> expected = {"OTHER=1", "TULK_PARENT_FD=3", std::string("V=") + c.expected};
            // Sorted so that the test does not depend on the order build() produces; the expected
            // list is written in sorted order already.
            std::sort(env.begin(), env.end());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.expected, expected.size(), env.size());
            CPPUNIT_ASSERT_MESSAGE(c.expected, expected == env);
        }
        StartInfo bad({"x"});
        // An entry "A=B=v" would be read back as the variable A with the value "B=v", so a key
        // containing an equals sign has to be refused.
        bad.add("A=B", "v", TULK::IProcessStartInfo::EnvVarMode_Replace);
        CPPUNIT_ASSERT_THROW(TULK::impl::ProcessEnvironment::build(bad, nullptr, 3), TULK::InvalidUseException);
        StartInfo badMode({"x"});
        // The cast makes a mode that build() must refuse and not treat as one of the three used
        // above.
        badMode.add("A", "v", static_cast<Mode>(3));
        CPPUNIT_ASSERT_THROW(TULK::impl::ProcessEnvironment::build(badMode, nullptr, 3), TULK::InvalidUseException);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ProcessTest);
