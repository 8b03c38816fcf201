/*
 * Starts a child program with its standard streams redirected and lets a test follow it: reading
 * its output lines, signalling it, reaping it and collecting its error text. The main constructor
 * builds the pipes or temporary file, spawns the program and keeps just the parent's ends, which
 * the destructor closes. The exit queries share one reaped flag and wait status, filled by
 * hasExited or the destructor, so an exit must be reaped before its code can be checked. The free
 * functions read /proc to find children and count descriptors, and write a logging configuration.
 */
#include "HostProcess.h"

#include "Common/Time.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace E2e {

std::string hostExecutable()
{
    return std::string(VARNU_STANDIN_HOST_FOLDER) + "/varnusdk_e8host";
}

std::vector<int> childProcesses()
{
    std::vector<int> children;
    const int self = static_cast<int>(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc)
        throw std::runtime_error("cannot read /proc");
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps the purely numeric names, which are the process folders: "self" leaves end on its
        // first letter, and "1a" leaves it on the "a".
        if (*end != '\0' || pid <= 0)
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            continue; // gone meanwhile
        // "<pid> (<name>) <state> <ppid> ...": the name may hold anything, so
        // the fields are read after its last ')'.
        size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 1));
        std::string state;
        int parent = 0;
        if (fields >> state >> parent && parent == self)
            children.push_back(static_cast<int>(pid));
    }
    ::closedir(proc);
    return children;
}

std::string writeLogConfig(const std::string& folder, const std::string& level)
{
    const std::string path = folder + "/" + level + ".xml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. The file is named after the level: another level gets its own file in
    // the folder, the same level overwrites it.
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                           "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n"
                           "  <appender name=\"console\" class=\"org.apache.log4j.ConsoleAppender\">\n"
                           "    <param name=\"Target\" value=\"System.err\"/>\n"
                           "    <layout class=\"org.apache.log4j.PatternLayout\">\n"
                           "      <param name=\"ConversionPattern\" value=\"%c %m%n\"/>\n"
                           "    </layout>\n"
                           "  </appender>\n"
                           "  <root><priority value=\""
                        << level
                        << "\"/><appender-ref ref=\"console\"/></root>\n"
                           "</log4j:configuration>\n";
    return path;
}

unsigned long descriptorLimit(int pid, unsigned long more)
{
    std::set<unsigned long> open;
    DIR* fds = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!fds)
        throw std::runtime_error("cannot read the descriptors of process " + std::to_string(pid));
    while (dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] != '.')
            open.insert(std::stoul(entry->d_name));
    }
    ::closedir(fds);
    // The process opens the lowest free numbers first: below the limit lie
    // the `more` lowest free ones (with none, the limit is the lowest).
    unsigned long limit = 0;
    // Walks up from 0, counting free numbers and stepping over held ones. Holding 0, 1, 2 and 5
    // with `more` 2, it counts 3 and 4 as spare, passes the held 5 and returns 6; with `more` 0 it
    // stops at 3.
    for (unsigned long spare = 0; spare < more || open.count(limit); ++limit) {
        if (!open.count(limit))
            ++spare;
    }
    return limit;
}

HostProcess::HostProcess(const std::vector<std::string>& arguments)
    : HostProcess(hostExecutable(), arguments, kErrorToFile)
{
}

HostProcess::HostProcess(const std::string& program, const std::vector<std::string>& arguments, ErrorOutput errors,
                         const std::vector<int>& closed, Output output)
    : m_pid(-1), m_out(-1), m_err(-1), m_errors(errors), m_reaped(false), m_status(0), m_buffer(), m_outEnded(false)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (output == kOutputReaderGone) {
        // Nobody reads it, from before the process starts.
        ::close(out[0]);
        // The -1 ends up in m_out, where it marks the output as ended from the start and keeps the
        // destructor from closing it.
        out[0] = -1;
    }
    // Stays -1 for kErrorClosed, which later selects the close action for descriptor 2.
    int errorEnd = -1; // the process's
    if (errors == kErrorToUnreadPipe) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        m_err = ends[0];
        errorEnd = ends[1];
    } else if (errors == kErrorToFile) {
        // The name is removed as soon as the file is open, so the file lives just as long as a
        // descriptor refers to it and needs no cleanup. Parent and process share this one open
        // file.
        char errName[] = "/tmp/varnu-e2e-stderr-XXXXXX";
        m_err = ::mkostemp(errName, O_CLOEXEC);
        if (m_err < 0) {
            ::close(out[0]);
            ::close(out[1]);
            throw std::runtime_error(std::string("mkostemp: ") + std::strerror(errno));
        }
        ::unlink(errName);
        errorEnd = m_err;
    }

    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of args, so args must not change or go away before the
    // spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // The process gets its standard output and error, if any (dup2 clears
    // close-on-exec) and, as the library starts its hosts, nothing above
    // them: whatever runs the tests may hold descriptors of its own (a lock
    // file, say) that are not close-on-exec, and a host holding them would
    // hold its lock and have fewer descriptors than a test bounds it by.
    posix_spawn_file_actions_t actions;
    // The process carries out these actions in the order they are added, before the program
    // starts.
    posix_spawn_file_actions_init(&actions);
    auto isClosed = [&closed](int fd) { return std::find(closed.begin(), closed.end(), fd) != closed.end(); };
    if (isClosed(STDOUT_FILENO))
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (errorEnd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errorEnd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    // Standard input is /dev/null, whatever the test runs with (CI runs it
    // with none); last, as one of the ends above may have been given 0.
    if (isClosed(STDIN_FILENO))
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // glibc has this action since 2.34; elsewhere close-on-exec alone decides what the process
    // does not inherit.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    pid_t pid = 0;
    // The error comes back as the return value, not in errno, which is why the message below uses
    // rc.
    int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent must drop its copies of the write ends, or reading would never see the end of the
    // output. With a file both names are the same descriptor, which errorOutput still needs; with
    // kErrorClosed both are -1.
    if (errorEnd != m_err)
        ::close(errorEnd);
    if (rc != 0) {
        ::close(out[0]);
        if (m_err >= 0)
            ::close(m_err);
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    m_pid = pid;
    m_out = out[0];
    m_outEnded = m_out < 0;
}

HostProcess::~HostProcess()
{
    // A reaped id may already belong to another process, so the kill is sent only while this one
    // is unreaped.
    if (!hasExited()) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }
    if (m_out >= 0)
        ::close(m_out);
    if (m_err >= 0)
        ::close(m_err);
}

// Serves lines from m_buffer first and reads more only when it holds no complete line, so lines
// already received are returned even with a timeout of 0 or after the output ended. Text after the
// last line end stays in the buffer and is not returned.
bool HostProcess::readLine(std::string& line, int timeoutMs)
{
    Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
    for (;;) {
        size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return true;
        }
        if (m_outEnded)
            return false;
        // Recomputed on each round, so partial lines and interrupted polls cannot stretch the
        // total wait.
        int64_t left = (deadline - Common::Time::Now()).InMilliseconds();
        if (left <= 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char chunk[512];
        // When the writers are gone, poll reports the hang-up as ready and this read returns 0,
        // which ends the output.
        ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n > 0)
            m_buffer.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            m_outEnded = true;
    }
}

void HostProcess::signal(int signalNumber)
{
    if (!hasExited())
        ::kill(m_pid, signalNumber);
}

bool HostProcess::isStopped() const
{
    const std::string tasks = "/proc/" + std::to_string(m_pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (!folder)
        return false;
    bool stopped = true;
    int seen = 0;
    while (dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            continue; // the thread ended meanwhile
        // "<tid> (<name>) <state> ...": the state follows the name's last ')'.
        const size_t close = text.rfind(')');
        // In "12 (a) T 1" the last ')' is at index 5 and the state at 7. A line too short for a
        // state gives '?', which counts as not stopped.
        const char state = close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
        stopped = stopped && state == 'T';
        ++seen;
    }
    ::closedir(folder);
    // Without the count, a folder in which no thread could be read would pass as stopped.
    return stopped && seen > 0;
}

bool HostProcess::hasExited()
{
    if (!m_reaped) {
        // Returns 0 while the process runs. A process can be waited for just once, so the flag
        // keeps later calls from asking again and m_status keeps the answer.
        pid_t r = ::waitpid(m_pid, &m_status, WNOHANG);
        if (r == m_pid)
            m_reaped = true;
    }
    return m_reaped;
}

bool HostProcess::waitForExit(int timeoutMs)
{
    return TestSupport::waitFor([this]() { return hasExited(); }, timeoutMs);
}

bool HostProcess::exitedWith(int code) const
{
    // Does not reap: it stays false for an ended process until hasExited or waitForExit has seen
    // the end.
    return m_reaped && WIFEXITED(m_status) && WEXITSTATUS(m_status) == code;
}

std::string HostProcess::describeExit() const
{
    if (!m_reaped)
        return "still running";
    if (WIFEXITED(m_status))
        return "exit code " + std::to_string(WEXITSTATUS(m_status));
    if (WIFSIGNALED(m_status))
        return "killed by signal " + std::to_string(WTERMSIG(m_status));
    return "status " + std::to_string(m_status);
}

std::string HostProcess::errorOutput() const
{
    // Non-blocking, as the read would otherwise wait for a process that is alive but silent.
    // Reading empties the pipe and makes room for further writes, so the text is gathered in
    // m_errorText and each call returns all of it.
    if (m_errors == kErrorToUnreadPipe) {
        ::fcntl(m_err, F_SETFL, ::fcntl(m_err, F_GETFL) | O_NONBLOCK);
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_err, chunk, sizeof chunk)) > 0)
            m_errorText.append(chunk, static_cast<size_t>(n));
        return m_errorText;
    }
    std::string text;
    if (m_errors == kErrorClosed)
        return text;
    char chunk[4096];
    off_t offset = 0;
    for (;;) {
        // The process writes through the same open file and thus the same file position; a plain
        // read would move the place of its next write. An explicit offset leaves it alone and lets
        // every call start from the beginning.
        ssize_t n = ::pread(m_err, chunk, sizeof chunk, offset);
        if (n <= 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}

} // namespace E2e
