#include "TestSupport.h"

#include "Common/PlatformThread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace TestSupport {

bool waitFor(const std::function<bool()>& cond, int timeoutMs)
{
    Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
    while (!cond()) {
        if (Common::Time::Now() >= deadline)
            return cond();
        Common::PlatformThread::Sleep(2);
    }
    return true;
}

std::string tempSocketUrl()
{
    static std::atomic<int> counter{0};
    // The process's start joins its id: a run killed before it removed its
    // socket files leaves names that a later process with the same id (ids
    // wrap quickly on a busy machine) would otherwise find taken.
    static const long long started =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return "unix:///tmp/varnu-test-" + std::to_string(::getpid()) + "-" + std::to_string(started) + "-" +
           std::to_string(++counter) + ".sock";
}

int threadCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
    }
    return n;
}

CapturedStandardError::CapturedStandardError() : m_saved(-1), m_file(-1)
{
    char name[] = "/tmp/varnu-test-stderr-XXXXXX";
    m_file = ::mkostemp(name, O_CLOEXEC);
    if (m_file < 0)
        throw std::runtime_error("cannot make a file for standard error");
    ::unlink(name);
    std::fflush(stderr);
    m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_saved < 0 || ::dup2(m_file, STDERR_FILENO) < 0) {
        if (m_saved >= 0)
            ::close(m_saved);
        ::close(m_file);
        throw std::runtime_error("cannot redirect standard error");
    }
}

CapturedStandardError::~CapturedStandardError()
{
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    ::close(m_file);
}

std::string CapturedStandardError::text() const
{
    std::fflush(stderr);
    std::string text;
    char block[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = ::pread(m_file, block, sizeof block, at)) > 0) {
        text.append(block, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

} // namespace TestSupport
