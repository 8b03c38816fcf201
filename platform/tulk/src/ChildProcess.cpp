#include "ChildProcess.h"

#include "ChildErrorOutput.h"
#include "Connection.h"
#include "Descriptor.h"
#include "CoreImpl.h"
#include "ProcessEnvironment.h"
#include "Socket.h"

#include "TULK/Exceptions.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TULK {
namespace impl {

namespace {

// Owns the posix_spawn attribute objects for one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Whether a child started now inherits descriptor fd: open here, and not
// close-on-exec.
bool passedOn(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

} // namespace

Common::SmartPtr<ChildProcess> ChildProcess::start(CoreImpl* core, IProcessStartInfo* info)
{
    if (!info)
        throw InvalidUseException("startProcess without a start description");
    size_t argc = info->getNumberOfArguments();
    if (argc == 0)
        throw InvalidUseException("startProcess: the start description names no executable");
    std::vector<std::string> args;
    for (size_t i = 0; i < argc; ++i) {
        const char* arg = info->getArgument(i);
        if (!arg)
            throw InvalidUseException("startProcess: argument " + std::to_string(i) + " is null");
        args.push_back(arg);
    }
    const std::string& executable = args[0];
    std::vector<std::string> env = ProcessEnvironment::build(*info, environ, kChildFd);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    int pair[2];
    // Both ends above the standard descriptors: ours carries the
    // connection, and in a process started without a standard error it
    // would otherwise become one.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || !Descriptor::pairAboveStandard(pair))
        throw RuntimeException("cannot start process '" + executable + "': " + Socket::errorText(errno));
    int parentEnd = pair[0];
    int childEnd = pair[1];
    if (childEnd == kChildFd) {
        // dup2 onto itself would keep close-on-exec set.
        int moved = ::fcntl(childEnd, F_DUPFD_CLOEXEC, kChildFd + 1);
        ::close(childEnd);
        childEnd = moved;
        if (childEnd < 0) {
            closeQuietly(parentEnd);
            throw RuntimeException("cannot start process '" + executable + "': " + Socket::errorText(errno));
        }
    }

    std::unique_ptr<ChildErrorOutput> errors(new ChildErrorOutput);
    try {
        errors->open(kChildFd);
    } catch (...) {
        closeQuietly(parentEnd);
        closeQuietly(childEnd);
        throw;
    }

    SpawnSetup setup;
    // The child gets its end as kChildFd (dup2 clears close-on-exec) and the
    // pipe's write end, which lies above kChildFd, as its standard error;
    // every other descriptor of ours is close-on-exec, and above kChildFd all
    // are closed in the child anyway.
    posix_spawn_file_actions_adddup2(&setup.actions, childEnd, kChildFd);
    posix_spawn_file_actions_adddup2(&setup.actions, errors->writeEnd(), STDERR_FILENO);
    // Standard input and output as this process has them, or /dev/null
    // where it has none to pass on (an application started with them
    // closed): a host may rely on having both, and a file the child opened
    // first would otherwise become one. Opened in the child alone; this
    // process's descriptors are not touched.
    if (!passedOn(STDIN_FILENO))
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!passedOn(STDOUT_FILENO))
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, kChildFd + 1);
#endif
    // A clean signal state: threads of this process may block signals, and
    // the child must be able to receive SIGTERM.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (rc != 0) {
        closeQuietly(childEnd);
        closeQuietly(parentEnd);
        throw RuntimeException("cannot start process '" + executable + "': " + Socket::errorText(rc));
    }

    // Our copy of the child's end stays open until the greeting is sent: a
    // child that ends at once then shows as a lost connection once the
    // connection runs, not as a failed start, so that the caller can ask how
    // it ended (waitForEnd).
    const std::string name = "child process " + std::to_string(pid) + " (" + executable + ")";
    Common::SmartPtr<Connection> connection;
    try {
        connection = core->adopt(parentEnd, name, false);
        // A child that ends before it greeted loses its connection then,
        // also when a descendant (a helper a wrapper script left behind)
        // still holds the child's end: nobody else will greet on it, and
        // whoever waits for the greeting learns at once.
        errors->start(core, pid, name, [connection]() {
            if (!connection->greeted())
                connection->fail("the process ended before it greeted");
        });
    } catch (...) {
        if (connection)
            connection->close();
        closeQuietly(childEnd);
        ::kill(pid, SIGKILL);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errors->stop();
        throw;
    }
    closeQuietly(childEnd);
    return Common::SmartPtr<ChildProcess>(new ChildProcess(pid, name, connection, std::move(errors)));
}

ChildProcess::ChildProcess(pid_t pid, const std::string& name, Common::SmartPtr<Connection> connection,
                           std::unique_ptr<ChildErrorOutput> errors)
    : m_pid(pid),
      m_name(name),
      m_connection(std::move(connection)),
      m_errors(std::move(errors)),
      m_reaped(false),
      m_statusKnown(false),
      m_status(0)
{
}

ChildProcess::~ChildProcess()
{
    // The core stops its children at shutdown; a child released before that
    // is stopped here so it never stays a zombie.
    stop();
}

IObjectRegister* ChildProcess::getObjectRegister()
{
    return m_connection->getObjectRegister();
}

IConnection* ChildProcess::getConnection()
{
    return m_connection.get();
}

int ChildProcess::getProcessId() const
{
    return static_cast<int>(m_pid);
}

bool ChildProcess::reapLocked(bool wait)
{
    while (!m_reaped) {
        int status;
        pid_t r = ::waitpid(m_pid, &status, wait ? 0 : WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            m_statusKnown = true;
            m_status = status;
        } else if (r < 0 && errno == ECHILD) {
            m_reaped = true; // reaped by someone else: its status is lost
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return m_reaped;
}

bool ChildProcess::isRunning()
{
    Common::ScopedLock lock(m_lock);
    return !reapLocked(false);
}

void ChildProcess::terminate()
{
    m_connection->close();
    Common::ScopedLock lock(m_lock);
    // Never signal a reaped pid: the number may belong to another process.
    if (!reapLocked(false))
        ::kill(m_pid, SIGTERM);
}

void ChildProcess::finish(Common::Time graceDeadline)
{
    for (;;) {
        {
            Common::ScopedLock lock(m_lock);
            if (reapLocked(false))
                break;
            if (Common::Time::Now() >= graceDeadline) {
                ::kill(m_pid, SIGKILL);
                reapLocked(true);
                break;
            }
        }
        ::usleep(5000);
    }
    m_errors->stop();
}

bool ChildProcess::waitForEnd(int64_t timeoutMs, std::string& how)
{
    const Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
    for (;;) {
        {
            Common::ScopedLock lock(m_lock);
            if (reapLocked(false))
                break;
            if (Common::Time::Now() >= deadline)
                return false;
        }
        ::usleep(5000);
    }
    // All it wrote is in the pipe now; the first line is complete once the
    // copy has stopped.
    m_errors->stop();
    std::string text = m_name;
    {
        Common::ScopedLock lock(m_lock);
        if (!m_statusKnown)
            text += " ended";
        else if (WIFEXITED(m_status))
            text += " exited with status " + std::to_string(WEXITSTATUS(m_status));
        else if (WIFSIGNALED(m_status))
            text += " was killed by signal " + std::to_string(WTERMSIG(m_status)) + " (" +
                    ::strsignal(WTERMSIG(m_status)) + ")";
        else
            text += " ended";
    }
    const std::string line = m_errors->firstLine();
    if (line.empty())
        text += ", writing nothing on standard error";
    else
        text += "; its first line on standard error: " + line;
    how = text;
    return true;
}

void ChildProcess::stop()
{
    terminate();
    finish(Common::Time::Now() + Common::TimeDelta::FromMilliseconds(kGraceMs));
}

ChildProcessFactory::ChildProcessFactory(CoreImpl* core) : m_core(core) {}

IChildProcess* ChildProcessFactory::startProcess(IProcessStartInfo* info)
{
    Common::SmartPtr<IProcessStartInfo> hold(info); // frees a description handed over uncounted
    // The core keeps a reference to its child; the caller adds its own.
    return m_core->startChild(info).get();
}

} // namespace impl
} // namespace TULK
