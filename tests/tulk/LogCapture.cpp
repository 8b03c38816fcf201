/*
 * An appender on log4cxx's root logger copies the events of loggers whose name begins with "TULK."
 * into one process-wide queue, and the static functions copy, count or empty that queue. The queue
 * is touched only under one mutex, as events can come from several threads. install() has to run
 * before the events of interest are logged, and clear() keeps one check's events out of the next.
 */
#include "LogCapture.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/helpers/transcoder.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <deque>
#include <mutex>

namespace {

// The log4cxx object macros expect log4cxx's names in scope.
using namespace log4cxx;

std::mutex g_lock;
std::deque<TulkTest::LogCapture::Event> g_events;
const size_t kKept = 20000;

class CaptureAppender : public AppenderSkeleton {
public:
    DECLARE_LOG4CXX_OBJECT(CaptureAppender)
    BEGIN_LOG4CXX_CAST_MAP()
    LOG4CXX_CAST_ENTRY(CaptureAppender)
    LOG4CXX_CAST_ENTRY_CHAIN(AppenderSkeleton)
    END_LOG4CXX_CAST_MAP()

    void close() override {}
    bool requiresLayout() const override { return false; }

protected:
    void append(const spi::LoggingEventPtr& event, helpers::Pool&) override
    {
        std::string logger;
        std::string message;
        helpers::Transcoder::encode(event->getLoggerName(), logger);
        helpers::Transcoder::encode(event->getMessage(), message);
        // compare() clips the range to the name's length, so a name of under five characters
        // merely differs and does not throw.
        if (logger.compare(0, 5, "TULK.") != 0)
            return;
        std::lock_guard<std::mutex> lock(g_lock);
        g_events.push_back(TulkTest::LogCapture::Event{logger, event->getLevel()->toInt(), message});
        // Bounds the memory: the 20001st event pushes out the oldest, and count() no longer sees
        // it.
        if (g_events.size() > kKept)
            g_events.pop_front();
    }
};

} // namespace

IMPLEMENT_LOG4CXX_OBJECT(CaptureAppender)

namespace TulkTest {

void LogCapture::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        LoggerPtr root = Logger::getRootLogger();
        root->addAppender(AppenderPtr(new CaptureAppender));
        root->setLevel(Level::getDebug());
    });
}

std::vector<LogCapture::Event> LogCapture::events()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return std::vector<Event>(g_events.begin(), g_events.end());
}

int LogCapture::count(int level, const std::string& text)
{
    std::lock_guard<std::mutex> lock(g_lock);
    int n = 0;
    for (const Event& e : g_events)
        if (e.level >= level && e.message.find(text) != std::string::npos)
            ++n;
    return n;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_events.clear();
}

} // namespace TulkTest
