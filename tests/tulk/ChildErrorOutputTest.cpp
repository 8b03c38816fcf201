// The copy of a child's standard error: it never waits for where it copies
// to, ends within one pass over the pipe, and tells when the child has ended.
#include "ChildErrorOutput.h"
#include "LogCapture.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <log4cxx/level.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using TestSupport::waitFor;
using TULK::impl::ChildErrorOutput;
using TulkTest::LogCapture;

namespace {

const int kWarn = log4cxx::Level::WARN_INT;

void closeQuietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Where the copy goes, and the other end, which the test reads (or not).
struct Target {
    int write = -1;
    int read = -1;
    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target()
    {
        closeQuietly(write);
        closeQuietly(read);
    }
};

void makePipe(Target& t)
{
    int ends[2];
    CPPUNIT_ASSERT_EQUAL(0, ::pipe2(ends, O_CLOEXEC));
    t.read = ends[0];
    t.write = ends[1];
}

void makeSocket(Target& t)
{
    int ends[2];
    CPPUNIT_ASSERT_EQUAL(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends));
    t.read = ends[0];
    t.write = ends[1];
}

// A terminal in raw mode (no line-end translation) whose output is not read.
void makeTerminal(Target& t)
{
    t.read = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    CPPUNIT_ASSERT(t.read >= 0);
    CPPUNIT_ASSERT_EQUAL(0, ::grantpt(t.read));
    CPPUNIT_ASSERT_EQUAL(0, ::unlockpt(t.read));
    t.write = ::open(::ptsname(t.read), O_RDWR | O_NOCTTY | O_CLOEXEC);
    CPPUNIT_ASSERT(t.write >= 0);
    termios raw;
    CPPUNIT_ASSERT_EQUAL(0, ::tcgetattr(t.write, &raw));
    ::cfmakeraw(&raw);
    CPPUNIT_ASSERT_EQUAL(0, ::tcsetattr(t.write, TCSANOW, &raw));
}

// Everything the other end holds now, without waiting.
size_t drain(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t total = 0;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return total;
        total += static_cast<size_t>(n);
    }
}

// What the other end holds now, added to text.
void readInto(int fd, std::string& text)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    char block[4096];
    ssize_t n;
    while ((n = ::read(fd, block, sizeof block)) > 0)
        text.append(block, static_cast<size_t>(n));
}

// /bin/sh running script, its standard error the copy's pipe, its standard
// output out and its standard input in (when given).
pid_t spawnShell(const std::string& script, int errorFd, int out = -1, int in = -1)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    std::string shell = "/bin/sh", dashC = "-c", body = script;
    char* argv[] = {&shell[0], &dashC[0], &body[0], nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    CPPUNIT_ASSERT_EQUAL(0, rc);
    return pid;
}

// A child of the test, killed and reaped when the test leaves it running.
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child() { kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Whether it ended (and was reaped) within the test's wait.
    bool ended()
    {
        return waitFor([this] {
            if (m_reaped)
                return true;
            m_reaped = ::waitpid(m_pid, &m_status, WNOHANG) == m_pid;
            return m_reaped;
        });
    }
    int status() const { return m_status; }
    void kill()
    {
        if (m_reaped)
            return;
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }

private:
    const pid_t m_pid;
    bool m_reaped = false;
    int m_status = 0;
};

// Runs stop() on a thread of its own: true when it returned within the
// test's wait; otherwise unblock() is called (to let a copy that hangs end)
// before the thread is joined.
bool stopsInTime(ChildErrorOutput& output, const std::function<void()>& unblock)
{
    std::atomic<bool> stopped(false);
    std::thread stopper([&] {
        output.stop();
        stopped = true;
    });
    const bool inTime = waitFor([&] { return stopped.load(); });
    if (!inTime)
        unblock();
    stopper.join();
    return inTime;
}

} // namespace

namespace TULK {
namespace impl {

// Reaches ChildErrorOutput's wake-up.
class ChildErrorOutputTestAccess {
public:
    // Asks the copy to stop, as stop() does, without joining its thread;
    // false when that could not be done.
    static bool askToStop(ChildErrorOutput& output)
    {
        const uint64_t one = 1;
        return ::write(output.m_wake, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
    }
};

} // namespace impl
} // namespace TULK

using TULK::impl::ChildErrorOutputTestAccess;

class ChildErrorOutputTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ChildErrorOutputTest);
    CPPUNIT_TEST(testNeverWaitsForItsTarget);
    CPPUNIT_TEST(testStopsWhileThePipeNeverRunsDry);
    CPPUNIT_TEST(testStopCopiesWhatThePipeHolds);
    CPPUNIT_TEST(testFollowsARedirection);
    CPPUNIT_TEST(testTellsWhenTheChildHasEnded);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override { LogCapture::install(); }

    // A child writes far more than its target takes, with nobody reading the
    // target: the child is not held up, what the target did not take is
    // dropped and counted once, and the first line is kept.
    void testNeverWaitsForItsTarget()
    {
        const size_t flood = 300000;
        const std::string first = "first line";
        const struct {
            const char* what;
            void (*make)(Target&);
            bool exact; // what the target took can be read back whole
        } cases[] = {
            {"pipe", makePipe, true},
            {"socket", makeSocket, true},
            // The terminal hands its output on in steps of its own: only
            // part of what it took may be readable at once.
            {"terminal", makeTerminal, false},
        };
        for (const auto& c : cases) {
            Target target;
            c.make(target);
            const std::string name = "child process of " + std::string(c.what);
            const int logged = LogCapture::count(kWarn, name + ": ");
            ChildErrorOutput output(target.write);
            output.open(2);
            Child child(spawnShell("echo '" + first + "' >&2; head -c " + std::to_string(flood) +
                                       " /dev/zero | tr '\\0' x >&2; exit 4",
                                   output.writeEnd()));
            output.start(this, 0, name, nullptr);

            const bool ended = child.ended();
            // A copy that waits for its target is let go before the end of
            // the test: the target's reader goes away.
            CPPUNIT_ASSERT_MESSAGE(c.what, stopsInTime(output, [&] { closeQuietly(target.read); }));
            CPPUNIT_ASSERT_MESSAGE(std::string(c.what) + ": the child was held up by its standard error", ended);
            CPPUNIT_ASSERT_MESSAGE(c.what, WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 4);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, first, output.firstLine());

            const size_t written = first.size() + 1 + flood;
            const size_t taken = drain(target.read);
            CPPUNIT_ASSERT_MESSAGE(c.what, output.dropped() > 0);
            if (c.exact)
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, written, taken + output.dropped());
            else
                CPPUNIT_ASSERT_MESSAGE(c.what, taken + output.dropped() <= written);
            // One line with the count, once the copy has ended.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, logged + 1, LogCapture::count(kWarn, name + ": "));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(
                c.what, 1,
                LogCapture::count(kWarn, name + ": " + std::to_string(output.dropped()) +
                                             " bytes of its standard error were dropped"));
        }
    }

    // The target feeds the pipe again, so the pipe is never empty, as with a
    // descendant of the child that writes without pause: stop() still ends
    // the copy, after at most a pipe's worth.
    void testStopsWhileThePipeNeverRunsDry()
    {
        // The target's number is fixed before the pipe exists; it becomes
        // the pipe's write end once there is one.
        Target target;
        target.write = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        CPPUNIT_ASSERT(target.write >= 0);
        ChildErrorOutput output(target.write);
        output.open(2);
        CPPUNIT_ASSERT_EQUAL(target.write, ::dup3(output.writeEnd(), target.write, O_CLOEXEC));
        const std::string line = "loop\n" + std::string(8000, 'l');
        CPPUNIT_ASSERT_EQUAL(static_cast<ssize_t>(line.size()), ::write(target.write, line.data(), line.size()));
        output.start(this, 0, "loop", nullptr);
        // Once the target is gone, what the copy reads is dropped and the
        // pipe runs dry: a copy that waited for that ends then.
        CPPUNIT_ASSERT(stopsInTime(output, [&] { closeQuietly(target.write); }));
        CPPUNIT_ASSERT_EQUAL(std::string("loop"), output.firstLine());
        CPPUNIT_ASSERT_EQUAL(uint64_t(0), output.dropped());
    }

    // The child has ended, and the copy is asked to stop before it has read
    // a byte of what the child wrote last: stop() still copies all of it.
    // The call-back that tells of the child's end, on the copying thread,
    // writes those bytes and asks for the stop, so that the copy finds both
    // at its next look, whatever the machine's load.
    void testStopCopiesWhatThePipeHolds()
    {
        Target target;
        makePipe(target);
        ChildErrorOutput output(target.write);
        output.open(2);
        // The child's last words, several blocks of the copy's, go through a
        // write end of the test's own.
        int words = ::fcntl(output.writeEnd(), F_DUPFD_CLOEXEC, 3);
        CPPUNIT_ASSERT(words >= 0);
        const std::string last = "last words\n" + std::string(3 * 4096, 'w') + "\nthe end\n";
        const pid_t pid = spawnShell("exit 0", output.writeEnd());
        Child child(pid);
        std::atomic<int> endings(0);
        std::atomic<bool> done(false);
        output.start(this, pid, "child", [&] {
            done = ::write(words, last.data(), last.size()) == static_cast<ssize_t>(last.size()) &&
                   ChildErrorOutputTestAccess::askToStop(output);
            ++endings;
        });
        CPPUNIT_ASSERT(waitFor([&] { return endings.load() == 1; }));
        CPPUNIT_ASSERT(done.load());
        CPPUNIT_ASSERT(stopsInTime(output, [] {}));
        closeQuietly(words);
        std::string copied;
        readInto(target.read, copied);
        CPPUNIT_ASSERT_EQUAL(last.size(), copied.size());
        CPPUNIT_ASSERT(last == copied);
        CPPUNIT_ASSERT_EQUAL(std::string("last words"), output.firstLine());
        CPPUNIT_ASSERT_EQUAL(uint64_t(0), output.dropped());
        CPPUNIT_ASSERT(child.ended());
    }

    // The application points its standard error elsewhere while the copy
    // runs: what the child writes from then on goes there.
    void testFollowsARedirection()
    {
        Target first;
        makePipe(first);
        Target second;
        makePipe(second);
        Target go;
        makePipe(go);
        const int slot = ::fcntl(first.write, F_DUPFD_CLOEXEC, 3);
        CPPUNIT_ASSERT(slot >= 0);
        Target target; // closes slot
        target.write = slot;
        ChildErrorOutput output(slot);
        output.open(2);
        Child child(spawnShell("echo one >&2; read x; echo two >&2", output.writeEnd(), -1, go.read));
        output.start(this, 0, "child", nullptr);
        std::string before;
        CPPUNIT_ASSERT(waitFor([&] {
            readInto(first.read, before);
            return before == "one\n";
        }));
        CPPUNIT_ASSERT_EQUAL(slot, ::dup3(second.write, slot, O_CLOEXEC));
        CPPUNIT_ASSERT_EQUAL(ssize_t(1), ::write(go.write, "\n", 1));
        std::string after;
        CPPUNIT_ASSERT(waitFor([&] {
            readInto(second.read, after);
            return after == "two\n";
        }));
        CPPUNIT_ASSERT(child.ended());
        output.stop();
        readInto(first.read, before);
        CPPUNIT_ASSERT_EQUAL(std::string("one\n"), before);
    }

    // The child ends while a process it started still holds its standard
    // error: the copy says so at once, before anyone reaped the child; a
    // child that still runs when the copy stops is never reported.
    void testTellsWhenTheChildHasEnded()
    {
        Target helperPid;
        makePipe(helperPid);
        Target nowhere;
        nowhere.write = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        std::atomic<int> endings(0);
        ChildErrorOutput output(nowhere.write);
        output.open(2);
        const pid_t pid = spawnShell("sleep 30 & echo $!; echo 'fatal: cannot go on' >&2; exit 3", output.writeEnd(),
                                     helperPid.write);
        Child child(pid);
        closeQuietly(helperPid.write);
        output.start(this, pid, "child", [&] { ++endings; });
        CPPUNIT_ASSERT(waitFor([&] { return endings.load() > 0; }));
        // Not reaped: the process is still there to be waited for.
        siginfo_t info{};
        CPPUNIT_ASSERT_EQUAL(0, ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT));
        CPPUNIT_ASSERT_EQUAL(pid, info.si_pid);
        CPPUNIT_ASSERT(child.ended());
        // The helper holds the pipe open: stop() does not wait for it.
        CPPUNIT_ASSERT(stopsInTime(output, [] {}));
        CPPUNIT_ASSERT_EQUAL(std::string("fatal: cannot go on"), output.firstLine());
        CPPUNIT_ASSERT_EQUAL(1, endings.load());
        char digits[32] = {0};
        CPPUNIT_ASSERT(::read(helperPid.read, digits, sizeof digits - 1) > 0);
        ::kill(static_cast<pid_t>(std::atoi(digits)), SIGKILL);

        std::atomic<int> laterEndings(0);
        ChildErrorOutput running(nowhere.write);
        running.open(2);
        const pid_t sleeper = spawnShell("exec sleep 30", running.writeEnd());
        Child stillRunning(sleeper);
        running.start(this, sleeper, "sleeper", [&] { ++laterEndings; });
        running.stop();
        stillRunning.kill();
        CPPUNIT_ASSERT_EQUAL(0, laterEndings.load());
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ChildErrorOutputTest);
