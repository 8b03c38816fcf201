#ifndef TULK_LOGCAPTURE_H
#define TULK_LOGCAPTURE_H

// Keeps what the layer logs (loggers "TULK.*") in memory, for tests that
// check what is logged and what is not. Installed once per process on the
// root logger; the other tests' logging then goes nowhere else.

#include <string>
#include <vector>

namespace TulkTest {

class LogCapture {
public:
    struct Event {
        std::string logger;
        int level; // log4cxx::Level::*_INT
        std::string message;
    };

    static void install();
    static std::vector<Event> events();
    // Events at or above the level whose message contains text.
    static int count(int level, const std::string& text);
    static void clear();

    LogCapture() = delete;
};

} // namespace TulkTest

#endif
