// The start road with hosts that are shell scripts in a host folder of the
// test's own, beside the stand-in installation: a host whose helper floods
// standard error, one that floods it and ends, one that ends and leaves a
// helper holding its end of the connection, one that writes a line once the
// session runs. Each runs in an application of its own (start_road_probe)
// whose standard error is a pipe that nobody reads, as under a supervisor
// that reads it only once the program ended, or whose standard descriptors
// are closed, as some supervisors and daemons start programs.
#include "HostProcess.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using E2e::HostProcess;
using E2e::TempFolder;

namespace {

// The probe's wait for a helper to have written, plus room for a close or a
// failed open on a loaded machine: a probe that has not reported by then
// hangs.
const int kProbeWaitMs = 3 * TestSupport::kWaitMs;
// The connect time-out of the probes whose host ends before it serves, and
// the bound of a report that comes "at once": a report that waited for the
// time-out comes no sooner than it, one at once far sooner than the bound,
// however loaded the machine.
const int kEndedHostConnectTimeoutS = 40;
const long long kAtOnceMs = TestSupport::kWaitMs;

// A host folder whose varnusdk_e8host is a shell script; $FOLDER in the
// script is the folder. Helpers the script leaves behind write their process
// ids into helper.pid there, one a line; they are killed when this goes.
class ScriptHost {
public:
    explicit ScriptHost(std::string script)
    {
        for (std::string::size_type at = script.find("$FOLDER"); at != std::string::npos;
             at = script.find("$FOLDER", at))
            script.replace(at, 7, m_folder.path());
        std::ofstream(executable()) << "#!/bin/sh\n" << script;
        CPPUNIT_ASSERT_EQUAL(0, ::chmod(executable().c_str(), 0755));
    }
    ~ScriptHost()
    {
        std::ifstream pids(m_folder.path() + "/helper.pid");
        int pid;
        while (pids >> pid)
            if (pid > 0)
                ::kill(pid, SIGKILL);
    }
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    const std::string& folder() const { return m_folder.path(); }
    std::string executable() const { return m_folder.path() + "/varnusdk_e8host"; }

private:
    TempFolder m_folder;
};

// What a probe run reported.
struct ProbeReport {
    std::string line;         // its report
    long long ms = -1;        // the time it reported
    std::string text;         // after the time: the failure's text
    std::string errorOutput;  // what its standard error held
    std::string log;          // what the library logged
    std::string what() const { return line + "\nstandard error: " + errorOutput.substr(0, 2000); }
};

// Runs the probe on the stand-in installation with the script host; waitFor:
// a file the probe waits for before it closes a session it opened.
ProbeReport runProbe(const ScriptHost& host, int connectTimeoutS, const std::string& waitFor = "")
{
    TempFolder logs;
    const std::string logFile = logs.path() + "/probe.log";
    const std::string logConfig = logs.path() + "/probe-log.xml";
    std::ofstream(logConfig) << "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                                "<log4j:configuration xmlns:log4j=\"http://jakarta.apache.org/log4j/\">\n"
                                "  <appender name=\"file\" class=\"org.apache.log4j.FileAppender\">\n"
                                "    <param name=\"File\" value=\""
                             << logFile
                             << "\"/>\n"
                                "    <layout class=\"org.apache.log4j.PatternLayout\">\n"
                                "      <param name=\"ConversionPattern\" value=\"%p %c %m%n\"/>\n"
                                "    </layout>\n"
                                "  </appender>\n"
                                "  <root><priority value=\"warn\"/><appender-ref ref=\"file\"/></root>\n"
                                "</log4j:configuration>\n";
    std::vector<std::string> arguments = {VARNU_STANDIN_INSTALLATION, host.folder(), std::to_string(connectTimeoutS),
                                          logConfig};
    if (!waitFor.empty())
        arguments.push_back(waitFor);
    HostProcess probe(START_ROAD_PROBE, arguments, HostProcess::kErrorToUnreadPipe);
    ProbeReport report;
    const bool reported = probe.readLine(report.line, kProbeWaitMs);
    report.errorOutput = probe.errorOutput();
    CPPUNIT_ASSERT_MESSAGE("the probe did not report: " + report.what(), reported);
    CPPUNIT_ASSERT_MESSAGE(report.what(), probe.waitForExit());
    CPPUNIT_ASSERT_MESSAGE(probe.describeExit() + ": " + report.what(), probe.exitedWith(0));
    std::ifstream in(logFile);
    report.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::string::size_type after = report.line.find(" after ");
    CPPUNIT_ASSERT_MESSAGE(report.line, after != std::string::npos);
    report.ms = std::atoll(report.line.c_str() + after + 7);
    const std::string::size_type colon = report.line.find(" ms: ");
    if (colon != std::string::npos)
        report.text = report.line.substr(colon + 5);
    return report;
}

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::string::size_type at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The failure of a host that ended before the session was open, whatever
// its process id.
void checkEndedHost(const ProbeReport& report, const ScriptHost& host, const std::string& how)
{
    const std::string start = "the host ended before the session was open: child process ";
    const std::string end = " (" + host.executable() + ")" + how;
    CPPUNIT_ASSERT_MESSAGE(report.what(), report.text.compare(0, start.size(), start) == 0);
    CPPUNIT_ASSERT_MESSAGE(report.what(), report.text.size() > start.size() + end.size() &&
                                              report.text.compare(report.text.size() - end.size(), end.size(),
                                                                  end) == 0);
}

} // namespace

class StartRoadE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(StartRoadE2eTest);
    CPPUNIT_TEST(testCloseWhileStandardErrorIsUnread);
    CPPUNIT_TEST(testFloodingHostThatEndsIsReported);
    CPPUNIT_TEST(testHostLeavingAHelperBehind);
    CPPUNIT_TEST(testApplicationWithoutStandardDescriptors);
    CPPUNIT_TEST_SUITE_END();

public:
    // The host's helper writes 300 kB on standard error, far more than the
    // application's standard error takes: the session opens, and the close
    // (once the helper is done) is not held by the copy of it (which would
    // hold it until the probe is given up). What was dropped is counted in
    // one line of the log.
    void testCloseWhileStandardErrorIsUnread()
    {
        ScriptHost host("( head -c 300000 /dev/zero | tr '\\0' e; touch $FOLDER/written ) >&2 3>&- &\n"
                        "echo $! >> $FOLDER/helper.pid\n"
                        "exec '" +
                        E2e::hostExecutable() + "' \"$@\"\n");
        const ProbeReport report = runProbe(host, 30, host.folder() + "/written");
        CPPUNIT_ASSERT_MESSAGE(report.what(), report.line.compare(0, 13, "closed after ") == 0);
        CPPUNIT_ASSERT_MESSAGE(report.what(), report.ms < kAtOnceMs);
        CPPUNIT_ASSERT_EQUAL_MESSAGE(report.log, 1, count(report.log, "WARN TULK.ChildErrorOutput child process "));
        CPPUNIT_ASSERT_EQUAL_MESSAGE(report.log, 1, count(report.log, "bytes of its standard error were dropped"));
    }

    // A host that writes 8 MB on standard error and ends: reported as ended,
    // with its status and first line, well within the connect time-out.
    void testFloodingHostThatEndsIsReported()
    {
        ScriptHost host("echo 'fatal: flooding standard error' >&2\n"
                        "head -c 8000000 /dev/zero | tr '\\0' f >&2\n"
                        "exit 3\n");
        const ProbeReport report = runProbe(host, kEndedHostConnectTimeoutS);
        checkEndedHost(report, host, " exited with status 3; its first line on standard error: fatal: flooding "
                                     "standard error");
        CPPUNIT_ASSERT_MESSAGE(report.what(), report.ms < kAtOnceMs);
    }

    // A host (a wrapper script) that starts a helper in the background and
    // exits 3: the helper holds the host's end of the connection, yet the
    // host's end is reported at once, with its status and first line, not
    // as a host that does not answer.
    void testHostLeavingAHelperBehind()
    {
        ScriptHost host("echo 'fatal: cannot run here' >&2\n"
                        "sleep 60 &\n"
                        "echo $! >> $FOLDER/helper.pid\n"
                        "exit 3\n");
        const ProbeReport report = runProbe(host, kEndedHostConnectTimeoutS);
        checkEndedHost(report, host, " exited with status 3; its first line on standard error: fatal: cannot run here");
        CPPUNIT_ASSERT_MESSAGE(report.what(), report.ms < kAtOnceMs);
    }

    // An application started with some of its standard descriptors closed,
    // or open but close-on-exec (as supervisors and daemons start
    // programs), whose host writes a line on standard output and one on
    // standard error once the session runs: the host starts (it gets
    // /dev/null for what the application does not pass on), no descriptor
    // the library opened is 0, 1 or 2, or left to children, so the file the
    // application opens next takes the lowest one closed; the host's lines
    // go neither into that file nor into the connection, and the session
    // keeps writing and reading.
    void testApplicationWithoutStandardDescriptors()
    {
        const struct {
            std::vector<int> closed;
            std::string closedText;
            int ownFile; // -1: above the standard ones
            std::string closeOnExec;
        } cases[] = {
            {{2}, "2", 2, ""},       {{0}, "0", 0, ""},       {{1}, "1", 1, ""},
            {{0, 1}, "0 1", 0, ""}, {{1, 2}, "1 2", 1, ""}, {{0, 1, 2}, "0 1 2", 0, ""},
            {{}, "none", -1, "0 1"}, {{2}, "2", 2, "0 1"},
        };
        for (const auto& c : cases) {
            const std::string what = "closed: " + c.closedText + "; close-on-exec: " + c.closeOnExec;
            ScriptHost host("( while [ ! -e $FOLDER/ready ]; do sleep 0.02; done\n"
                            "  echo 'host: a line on standard output'\n"
                            "  echo 'host: a line on standard error' >&2; touch $FOLDER/written ) 3>&- &\n"
                            "echo $! >> $FOLDER/helper.pid\n"
                            "exec '" +
                            E2e::hostExecutable() + "' \"$@\"\n");
            TempFolder application;
            const std::string ownFile = application.path() + "/own.txt";
            const std::string reportFile = application.path() + "/report.txt";
            std::vector<int> closedBelowError;
            for (int fd : c.closed)
                if (fd != 2)
                    closedBelowError.push_back(fd);
            const bool errorClosed = closedBelowError.size() < c.closed.size();
            std::vector<std::string> arguments = {"--rounds", VARNU_STANDIN_INSTALLATION, host.folder(), ownFile,
                                                  host.folder() + "/ready", host.folder() + "/written", reportFile};
            if (!c.closeOnExec.empty())
                arguments.push_back(c.closeOnExec);
            HostProcess probe(START_ROAD_PROBE, arguments,
                              errorClosed ? HostProcess::kErrorClosed : HostProcess::kErrorToFile, closedBelowError);
            CPPUNIT_ASSERT_MESSAGE(what + ": the probe did not end", probe.waitForExit(kProbeWaitMs));
            CPPUNIT_ASSERT_MESSAGE(what + ": " + probe.describeExit(), probe.exitedWith(0));
            std::ifstream in(reportFile);
            std::string report;
            std::getline(in, report);
            const std::string::size_type colon = report.find(" rounds: ");
            CPPUNIT_ASSERT_MESSAGE(what + ": " + report, colon != std::string::npos && std::atoi(report.c_str()) >= 30);
            const std::string expected = "ok; closed at start: " + c.closedText +
                                         "; library descriptors below 3: none; not closed on exec: none; own file at ";
            const std::string outcome = report.substr(colon + 9);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, expected, outcome.substr(0, expected.size()));
            const int ownAt = std::atoi(outcome.c_str() + std::min(expected.size(), outcome.size()));
            CPPUNIT_ASSERT_MESSAGE(what + ": " + report, c.ownFile < 0 ? ownAt > 2 : ownAt == c.ownFile);
            CPPUNIT_ASSERT_MESSAGE(what + ": the host's helper did not write",
                                   ::access((host.folder() + "/written").c_str(), F_OK) == 0);
            std::ifstream ownIn(ownFile);
            const std::string own((std::istreambuf_iterator<char>(ownIn)), std::istreambuf_iterator<char>());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string(), own);
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(StartRoadE2eTest);
