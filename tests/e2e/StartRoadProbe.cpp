// An application of its own for start-road tests that need its standard
// error on a pipe nobody reads (the test that starts it holds the other end
// and does not read it), or its standard descriptors closed.
//
//   start_road_probe <installation> <host folder> <connect time-out s>
//                    <log configuration> [<file>]
//
// opens the project "demo" on the start road and reports on standard output
// how that went and how long it took. The library's logging is set up from
// the log configuration (log4cxx XML). When the open fails: "open failed
// after <ms> ms: <text>". When it succeeds: once the file (if named) exists,
// it closes the session: "closed after <ms> ms" (the close alone).
//
//   start_road_probe --rounds <installation> <host folder> <own file>
//                    <ready file> <written file> <report file>
//                    [<close-on-exec descriptors>]
//
// is an application started with some of its standard descriptors closed,
// or open but close-on-exec (the numbers of the last argument, separated by
// spaces, are made so first, as some supervisors leave them): it opens
// "demo" (no logging), opens a file of its own (<own file>), which
// takes the lowest free descriptor, creates <ready file>, waits for
// <written file> (the host has written on its standard output and error by
// then) and writes and reads a value of "P" in rounds, at least 30 and for
// at least 1 s after that, then closes the session. It writes one line into
// <report file> (its standard output may be closed):
//   "<n> rounds: <outcome>; closed at start: <numbers|none>;
//    library descriptors below 3: <numbers|none>; not closed on exec:
//    <numbers|none>; own file at <descriptor>"
// (one line, fields in this order) where the outcome is "ok" or the failure
// of the first round that failed (or of the open), the descriptors closed
// are those of 0, 1 and 2, and the library's descriptors are those the
// open made.
//
// Exit status 0 either way, 2 for a wrong command line.
#include "Varnu.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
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

// The descriptors open in this process.
std::set<int> openDescriptors()
{
    std::set<int> open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return open;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own)
            open.insert(fd);
    }
    ::closedir(dir);
    return open;
}

std::string listOrNone(const std::set<int>& numbers)
{
    if (numbers.empty())
        return "none";
    std::ostringstream text;
    for (int n : numbers)
        text << (n == *numbers.begin() ? "" : " ") << n;
    return text.str();
}

// The --rounds mode (see above).
int rounds(char** argv)
{
    const char* installation = argv[2];
    const char* hostFolder = argv[3];
    const char* ownFile = argv[4];
    const char* ready = argv[5];
    const char* written = argv[6];
    const char* reportFile = argv[7];
    if (argv[8]) {
        std::istringstream numbers(argv[8]);
        int fd;
        while (numbers >> fd)
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    std::set<int> closedAtStart;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (::fcntl(fd, F_GETFD) == -1)
            closedAtStart.insert(fd);
    auto report = [&](const std::string& line) {
        // Opened only now: any earlier, it would take a closed standard
        // descriptor's place.
        std::ofstream(reportFile) << line << std::endl;
    };

    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setHostFolder(hostFolder);
    config->setConnectTimeout(20);
    const std::set<int> before = openDescriptors();
    varnu::ISession* session = nullptr;
    try {
        session = varnu::openSession(installation, "demo", config.get());
    } catch (const std::exception& e) {
        report(std::string("0 rounds: open failed: ") + e.what());
        return 0;
    }
    std::set<int> low;
    std::set<int> inherited;
    for (int fd : openDescriptors()) {
        if (before.count(fd))
            continue;
        if (fd < 3)
            low.insert(fd);
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags != -1 && (flags & FD_CLOEXEC) == 0)
            inherited.insert(fd);
    }
    const int own = ::open(ownFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::ofstream(ready).close();
    waitForFile(written);

    const int kRounds = 30;
    const Clock::time_point start = Clock::now();
    int done = 0;
    std::string outcome = "ok";
    varnu::IMultiDimData* p = nullptr;
    try {
        p = session->openMultiDim("P");
        varnu::Tuple first;
        first.add("one").add("uno").add("en");
        while (done < kRounds || Clock::now() - start < std::chrono::seconds(1)) {
            const double value = 100.0 + done;
            p->setValue(first, value);
            const double back = p->getDouble(first);
            ++done;
            if (back != value) {
                outcome = "round " + std::to_string(done) + " read " + std::to_string(back);
                break;
            }
        }
    } catch (const std::exception& e) {
        outcome = "round " + std::to_string(done + 1) + " failed: " + e.what();
    }
    try {
        if (p)
            p->close();
        session->close();
    } catch (const std::exception& e) {
        if (outcome == "ok")
            outcome = std::string("the close failed: ") + e.what();
    }
    std::ostringstream line;
    line << done << " rounds: " << outcome << "; closed at start: " << listOrNone(closedAtStart)
         << "; library descriptors below 3: " << listOrNone(low) << "; not closed on exec: " << listOrNone(inherited)
         << "; own file at " << own;
    report(line.str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 8 || argc == 9) && std::string(argv[1]) == "--rounds")
        return rounds(argv);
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
