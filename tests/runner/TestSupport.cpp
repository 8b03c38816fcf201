/*
 * Lets tests observe what does not come back as a return value: log events, standard error, the
 * number of threads, and conditions another thread makes true. The two capture classes work by
 * lifetime: the constructor diverts the logger or the descriptor, the destructor puts it back, and
 * in between the captured text can be read repeatedly. KeptLines is the appender behind
 * CapturedLog, held by both it and the logger; its mutex separates the logging threads from the
 * reading one.
 */
#include "TestSupport.h"

#include "Common/PlatformThread.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace {

// The log4cxx object macros expect log4cxx's names in scope.
using namespace log4cxx;

// Keeps "<LEVEL> <message>" of every event it receives.
class KeptLines : public AppenderSkeleton {
public:
    DECLARE_LOG4CXX_OBJECT(KeptLines)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(KeptLines)
    LOG4CXX_CAST_ENTRY_CHAIN(AppenderSkeleton)
    END_LOG4CXX_CAST_MAP()

    void close() override {}
    bool requiresLayout() const override { return false; }

    std::vector<std::string> lines(bool take)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<std::string> lines;
        // The swap hands over and empties in one step under the lock, so an event logged meanwhile
        // is neither lost nor returned twice.
        if (take)
            lines.swap(m_lines);
        else
            lines = m_lines;
        return lines;
    }

protected:
    void append(const spi::LoggingEventPtr& event, helpers::Pool&) override
    {
        std::string level;
        std::string message;
        // log4cxx's own string type depends on how it was built, hence the conversion. It is done
        // before locking, so that the lock covers only the push.
        helpers::Transcoder::encode(event->getLevel()->toString(), level);
        helpers::Transcoder::encode(event->getRenderedMessage(), message);
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.push_back(level + " " + message);
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

} // namespace

IMPLEMENT_LOG4CXX_OBJECT(KeptLines)

namespace TestSupport {

struct CapturedLog::State {
    LoggerPtr logger;
    // The level set on the logger itself, null when it inherits one; putting null back restores
    // the inheritance.
    LevelPtr level;
    std::shared_ptr<KeptLines> lines;
};

CapturedLog::CapturedLog(const std::string& logger, int level) : m_state(new State)
{
    m_state->logger = Logger::getLogger(logger);
    m_state->level = m_state->logger->getLevel();
    m_state->lines = std::make_shared<KeptLines>();
    // Set before the appender is added, and put back after it is removed, so that no event below
    // the wanted level is kept.
    m_state->logger->setLevel(Level::toLevel(level));
    m_state->logger->addAppender(m_state->lines);
}

CapturedLog::~CapturedLog()
{
    m_state->logger->removeAppender(m_state->lines);
    m_state->logger->setLevel(m_state->level);
}

std::vector<std::string> CapturedLog::lines() const
{
    return m_state->lines->lines(false);
}

std::vector<std::string> CapturedLog::take()
{
    return m_state->lines->lines(true);
}

bool waitFor(const std::function<bool()>& cond, int timeoutMs)
{
    Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
    while (!cond()) {
        // cond gets one last look after the deadline, since it may have become true during the
        // sleep.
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
    // Stays 0 when /proc cannot be opened.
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
    // Close-on-exec keeps this descriptor and the saved one out of started programs; dup2 does not
    // pass the flag on, so their standard error still reaches the file.
    m_file = ::mkostemp(name, O_CLOEXEC);
    if (m_file < 0)
        throw std::runtime_error("cannot make a file for standard error");
    ::unlink(name);
    // Buffered text from before the capture must leave while descriptor 2 still points to the old
    // place.
    std::fflush(stderr);
    // Asks for 3 or higher, so the copy cannot take the place of a closed standard descriptor.
    m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // The destructor does not run after a throwing constructor, so both descriptors are closed
    // here.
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
    // pread leaves the file offset alone. Descriptor 2 shares that offset, so seeking back to read
    // would make later output overwrite earlier text. A file of 5000 bytes comes in as 4096, 904
    // and then 0.
    while ((n = ::pread(m_file, block, sizeof block, at)) > 0) {
        text.append(block, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

} // namespace TestSupport
