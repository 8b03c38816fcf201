#ifndef E2E_HOSTPROCESS_H
#define E2E_HOSTPROCESS_H

#include "TestSupport.h"

#include <string>
#include <vector>

namespace E2e {

// The stand-in host executable the build made.
std::string hostExecutable();

// The ids of this process's child processes, running or not yet reaped.
std::vector<int> childProcesses();

// Writes a host log configuration into folder that logs at level and above
// ("warn", "debug", ...) to standard error, each line as "<logger>
// <message>"; its path.
std::string writeLogConfig(const std::string& folder, const std::string& level);

// The limit of descriptors (RLIMIT_NOFILE) under which process pid, as it is
// now, can open exactly `more` descriptors: counted from what it holds,
// whatever numbers those have (a descriptor it holds at or above the limit
// stays open, and takes nothing of the `more`). With `more` 0, its lowest
// free descriptor number.
unsigned long descriptorLimit(int pid, unsigned long more);

// A host process (or another program) started by a test: its standard
// output comes through a pipe (readLine), its standard error goes to a file or
// a pipe (errorOutput), its standard input is /dev/null; it inherits no
// other descriptor of the test's. The destructor kills and reaps a process that is
// still there, so no test leaves one behind.
class HostProcess {
public:
    // Where the process's standard error goes.
    enum ErrorOutput {
        kErrorToFile,
        // A pipe that nobody reads while the process runs (what it does not
        // take, the process waits with or drops): errorOutput() gives what
        // it holds.
        kErrorToUnreadPipe,
        // None: the process starts with descriptor 2 closed (errorOutput()
        // is empty).
        kErrorClosed
    };
    // Where the process's standard output goes.
    enum Output {
        // A pipe that readLine reads.
        kOutputRead,
        // A pipe whose read end is closed before the process starts, as a
        // launcher that has gone leaves it: every write to it fails (or
        // raises SIGPIPE), and readLine finds the output ended.
        kOutputReaderGone
    };

    // Starts the stand-in host with these arguments (after the executable).
    explicit HostProcess(const std::vector<std::string>& arguments);
    // closed: standard input (0) and output (1) the process starts without,
    // as an application a supervisor started with them closed (without its
    // standard output readLine finds the output ended; kErrorClosed closes
    // 2). output: where standard output goes when it is not closed.
    HostProcess(const std::string& program, const std::vector<std::string>& arguments, ErrorOutput errors,
                const std::vector<int>& closed = {}, Output output = kOutputRead);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    int pid() const { return m_pid; }
    // The next line of standard output, without its line end; false when the
    // output ended or nothing came within the time.
    bool readLine(std::string& line, int timeoutMs = TestSupport::kWaitMs);
    // Sends the signal (while the process has not been reaped).
    void signal(int signalNumber);
    // Whether every thread of the process is stopped (as SIGSTOP stops
    // them, one by one after kill returns).
    bool isStopped() const;
    // Reaps the process if it has ended; true once it has.
    bool hasExited();
    bool waitForExit(int timeoutMs = TestSupport::kWaitMs);
    // After the exit: whether it ended normally with this code.
    bool exitedWith(int code) const;
    // How it ended, for messages.
    std::string describeExit() const;
    // Everything written to standard error so far (of an unread pipe: what
    // it holds, read only now).
    std::string errorOutput() const;

private:
    int m_pid;
    int m_out;
    int m_err;
    const ErrorOutput m_errors;
    mutable std::string m_errorText; // what errorOutput() read from the pipe
    bool m_reaped;
    int m_status;
    std::string m_buffer;
    bool m_outEnded;
};

} // namespace E2e

#endif
