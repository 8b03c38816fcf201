#ifndef VARNU_TESTSUPPORT_H
#define VARNU_TESTSUPPORT_H

#include "Common/Time.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// Generous default for waits in tests: long enough for a loaded 2-core
// machine under a sanitizer, short enough that a hang fails the test.
const int kWaitMs = 20000;

// Polls cond until it holds or timeoutMs passes; returns its last value.
bool waitFor(const std::function<bool()>& cond, int timeoutMs = kWaitMs);

// A fresh Unix socket URL under /tmp (short enough for sockaddr_un).
std::string tempSocketUrl();

// Threads of this process, from /proc.
int threadCount();

// While it lives, this process's standard error goes into a file of its own;
// text() gives what was written there so far. Restores standard error when it
// goes.
class CapturedStandardError {
public:
    CapturedStandardError();
    ~CapturedStandardError();
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    std::string text() const;

private:
    int m_saved;
    int m_file;
};

// While it lives, what one logger (and those below it) writes at a level
// or above is kept, each event as "<LEVEL> <message>" ("WARN P: close
// failed"); the logger's level is set to that level meanwhile and put back
// when it goes. level: a log4cxx level's number (log4cxx::Level::WARN_INT).
// Any thread.
class CapturedLog {
public:
    CapturedLog(const std::string& logger, int level);
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // The events kept so far.
    std::vector<std::string> lines() const;
    // Hands them over; later ones are kept anew.
    std::vector<std::string> take();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace TestSupport

#endif
