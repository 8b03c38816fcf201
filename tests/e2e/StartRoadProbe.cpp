// An application of its own for start-road tests that need its standard
// error to be a pipe nobody reads (the test that starts it holds the other
// end and does not read it): it opens the project "demo" on the start road
// and reports on standard output how that went and how long it took.
//
//   start_road_probe <installation> <host folder> <connect time-out s>
//                    <log configuration> [<file>]
//
// The library's logging is set up from the log configuration (log4cxx XML). When the open fails: "open failed after
// <ms> ms: <text>". When it succeeds: once the file (if named) exists, it
// closes the session: "closed after <ms> ms" (the close alone). Exit status 0
// either way, 2 for a wrong command line.
#include "Varnu.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Waits for the file, at most 20 s (the tests' generous wait).
void waitForFile(const char* path)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (::access(path, F_OK) != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::cout << "usage: " << argv[0]
                  << " <installation> <host folder> <connect time-out s> <log configuration> [<file>]" << std::endl;
        return 2;
    }
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setHostFolder(argv[2]);
    config->setConnectTimeout(std::atoi(argv[3]));
    config->setLogConfigFileName(argv[4]);

    Clock::time_point start = Clock::now();
    varnu::ISession* session = nullptr;
    try {
        session = varnu::openSession(argv[1], "demo", config.get());
    } catch (const std::exception& e) {
        std::cout << "open failed after " << msSince(start) << " ms: " << e.what() << std::endl;
        return 0;
    }
    if (argc == 6)
        waitForFile(argv[5]);
    start = Clock::now();
    session->close();
    std::cout << "closed after " << msSince(start) << " ms" << std::endl;
    return 0;
}
