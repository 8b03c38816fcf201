// A process forked from one that opened a session (a worker an application
// starts with fork, without exec) holds a copy of the session, not its
// connection: every use of it there is refused, close too, and nothing the
// child does reaches the parent's connection or host, its exit with an
// atexit clean-up that closes the session included.
#include "Common/Sanitizers.h"
#include "AttachedHost.h"
#include "HostProcess.h"
#include "TestSupport.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include "Common/Time.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if COMMON_ADDRESS_SANITIZER
// The forked child's copy of the test program holds what the parent's
// threads held, which no thread of the child refers to: its exit is no
// place for the leak check. Asked at the exit only; the parent keeps it.
// (Visible to the sanitizer's runtime, whatever the build hides.)
namespace {
bool g_inForkedChild = false;
}
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off()
{
    return g_inForkedChild ? 1 : 0;
}
#endif

namespace {

const char* const kProject = "demo";

// The forked child's end of the report pipe and its session, for the atexit
// clean-up (a plain function, as applications register them).
int g_report = -1;
varnu::ISession* g_childSession = nullptr;

void report(const std::string& line)
{
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(g_report, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// "<what>: <code> <text>" of the exception a use throws (the default
// call-back raises every refusal), or "<what>: no failure".
void reportUse(const char* what, const std::function<void()>& use)
{
    try {
        use();
        report(std::string(what) + ": no failure");
    } catch (const varnu::Exception& e) {
        report(std::string(what) + ": " + std::to_string(e.which()) + " " + e.what());
    } catch (const std::exception& e) {
        report(std::string(what) + ": another exception: " + e.what());
    }
}

void closeAtExit()
{
    reportUse("close at exit", [] { g_childSession->close(); });
}

varnu::Tuple oneUnoEn()
{
    return varnu::Tuple().add("one").add("uno").add("en");
}

// Reads what the child wrote until it closed its end (it ended), or until
// the tests' generous wait passed (ended false: the child hangs).
std::vector<std::string> readReport(int fd, bool& ended)
{
    std::string text;
    char buffer[4096];
    const Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(TestSupport::kWaitMs);
    ended = false;
    for (;;) {
        const int64_t left = (deadline - Common::Time::Now()).InMilliseconds();
        if (left <= 0)
            break;
        pollfd readable = {fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', at)) {
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

} // namespace

class ForkedChildE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ForkedChildE2eTest);
    CPPUNIT_TEST(testForkedChildLeavesTheSessionAlone);
    CPPUNIT_TEST_SUITE_END();

public:
    // On both roads, with a value and a new label buffered at the fork: the
    // child's every use of the session, and of an identifier it opened, is
    // refused with code 4 naming both processes, and changes nothing; the
    // child ends normally, its atexit clean-up refused as well. The parent's
    // session goes on: its buffered writes land, read back anew from the
    // host, and it closes cleanly.
    void testForkedChildLeavesTheSessionAlone()
    {
        const struct {
            const char* what;
            bool startRoad;
        } rows[] = {{"start road", true}, {"attach road", false}};
        for (const auto& row : rows) {
            std::unique_ptr<E2e::AttachedHost> attached;
            varnu::ISession* session = nullptr;
            if (row.startRoad) {
                std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
                config->setInitLogger(false);
                config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
                session = varnu::openSession(VARNU_STANDIN_INSTALLATION, kProject, config.get());
            } else {
                attached.reset(new E2e::AttachedHost());
                session = attached->open("UTF-8", nullptr);
            }
            CPPUNIT_ASSERT_MESSAGE(row.what, session);
            varnu::IMultiDimData* p = session->openMultiDim("P");
            varnu::ISetData* t0 = session->openSet("T0");
            CPPUNIT_ASSERT_MESSAGE(row.what, p && t0);
            p->setValue(oneUnoEn(), 11.5);
            t0->add("forked");

            int pipeEnds[2];
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, 0, ::pipe(pipeEnds));
            const pid_t parent = ::getpid();
            const pid_t child = ::fork();
            CPPUNIT_ASSERT_MESSAGE(row.what, child >= 0);
            if (child == 0) {
#if COMMON_ADDRESS_SANITIZER
                g_inForkedChild = true;
#endif
                ::close(pipeEnds[0]);
                g_report = pipeEnds[1];
                g_childSession = session;
                reportUse("updateData", [&] { session->updateData(0); });
                reportUse("openSet", [&] { session->openSet("T1"); });
                reportUse("getDouble", [&] { p->getDouble(varnu::Tuple().add("two").add("dos").add("tre")); });
                reportUse("closeAllData", [&] { session->closeAllData(); });
                reportUse("close", [&] { session->close(); });
                std::atexit(closeAtExit);
                std::exit(0);
            }
            ::close(pipeEnds[1]);
            bool ended = false;
            const std::vector<std::string> lines = readReport(pipeEnds[0], ended);
            ::close(pipeEnds[0]);
            if (!ended)
                ::kill(child, SIGKILL);
            int status = 0;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, child, ::waitpid(child, &status, 0));
            CPPUNIT_ASSERT_MESSAGE(row.what + std::string(": the child hung"), ended);
            CPPUNIT_ASSERT_MESSAGE(row.what + std::string(": the child did not end normally"),
                                   WIFEXITED(status) && WEXITSTATUS(status) == 0);

            const std::string refused = "The session belongs to process " + std::to_string(parent) +
                                        ", which opened it; process " + std::to_string(child) + " cannot use it.";
            const std::string notSent = "the connection to ";
            const std::string owner = " belongs to process " + std::to_string(parent) + "; process " +
                                      std::to_string(child) + " sends nothing on it";
            const std::vector<std::string> expected = {
                "updateData: 4 Session: " + refused,
                "openSet: 4 Session: " + refused,
                "closeAllData: 4 Session: " + refused,
                "close: 4 Session: " + refused,
                "close at exit: 4 Session: " + refused,
            };
            std::vector<std::string> sessionLines;
            std::string read;
            for (const std::string& line : lines) {
                if (line.compare(0, 10, "getDouble:") == 0)
                    read = line;
                else
                    sessionLines.push_back(line);
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, expected.size(), sessionLines.size());
            for (size_t i = 0; i < expected.size(); ++i)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, expected[i], sessionLines[i]);
            // The identifier's own read is refused by the transport, named by
            // the identifier.
            CPPUNIT_ASSERT_MESSAGE(row.what + std::string(": ") + read, read.compare(0, 15, "getDouble: 4 P.") == 0);
            CPPUNIT_ASSERT_MESSAGE(row.what + std::string(": ") + read, read.find(notSent) != std::string::npos);
            CPPUNIT_ASSERT_MESSAGE(row.what + std::string(": ") + read, read.find(owner) != std::string::npos);

            // The parent's session goes on, with what it buffered before
            // the fork.
            session->updateData(0);
            session->closeAllData();
            p = session->openMultiDim("P");
            t0 = session->openSet("T0");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(row.what, 11.5, p->getDouble(oneUnoEn()));
            CPPUNIT_ASSERT_MESSAGE(row.what, t0->contains("forked"));
            if (attached)
                attached->close(session);
            else
                session->close();
            CPPUNIT_ASSERT_MESSAGE(row.what, E2e::childProcesses().empty() || attached);
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ForkedChildE2eTest);
