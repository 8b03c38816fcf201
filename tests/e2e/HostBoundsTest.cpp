// The stand-in host's bounds that keep clients from locking each other out:
// clients that hold no session and send nothing make room for newcomers and
// are dropped after a while, unfinished frames share one budget of memory,
// a descriptor reserve sets up a newcomer's connection when the process has
// none to spare, and only a client that opened a session keeps the host
// serving or ends it by leaving.
#include "HostProcess.h"
#include "HostWire.h"
#include "RawPeer.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include "duveIds.h"

#include <cppunit/extensions/HelperMacros.h>

#include "Common/PlatformThread.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <vector>

using E2e::HostProcess;
using E2e::HostWire;
using E2e::TempFolder;
using E2e::WireBody;
using TulkTest::RawPeer;

namespace {

namespace Session = DUVE::SessionIds::Method::Info;

// The host's defaults, as its README states them.
const int kMaxClients = 64;
const int64_t kFrameBudget = int64_t(256) << 20;


// The most memory the process has had resident so far (VmHWM), in bytes.
int64_t peakResident(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        int64_t kib = 0;
        if (key == "VmHWM:" && status >> kib)
            return kib << 10;
        status.ignore(1 << 20, '\n');
    }
    CPPUNIT_FAIL("no VmHWM for process " + std::to_string(pid));
    return 0;
}

// How often text is in log.
int count(const std::string& log, const std::string& text)
{
    int found = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++found;
    return found;
}

} // namespace

class HostBoundsTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(HostBoundsTest);
    CPPUNIT_TEST(testIdleClientsDoNotKeepANewcomerOut);
    CPPUNIT_TEST(testIdleClientWithoutSessionDropped);
    CPPUNIT_TEST(testUnfinishedFramesShareOneBudget);
    CPPUNIT_TEST(testPeerThatGreetsAndLeavesDoesNotEndTheHost);
#ifndef __SANITIZE_ADDRESS__
    // Under AddressSanitizer with UBSan a host out of descriptors fails the
    // sanitizer's own checks of dynamic types (each opens a pipe): the
    // thread sanitizer's build and the release build run it.
    CPPUNIT_TEST(testDescriptorReserveServesANewcomer);
#endif
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override { m_folder.reset(new TempFolder()); }
    void tearDown() override { m_folder.reset(); }

    // As many clients as the host serves greet and then send nothing: a
    // newcomer is let in, in place of the one idle longest, as soon as that
    // one has been idle for a second (well before the idle time-out of 30 s
    // would drop it); refused until then, it is told to try again.
    void testIdleClientsDoNotKeepANewcomerOut()
    {
        for (const std::string& listen : {"unix://" + m_folder->path() + "/host.sock", std::string("tcp://127.0.0.1:0")}) {
            HostProcess host({"--listen", listen});
            std::string url;
            CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(url));
            std::vector<RawPeer> idle;
            for (int k = 0; k < kMaxClients; ++k) {
                idle.push_back(RawPeer::connectTo(url));
                CPPUNIT_ASSERT_MESSAGE(url + ": client " + std::to_string(k), idle.back().greet());
            }
            // Tried again and again, for less than the idle time-out.
            RawPeer newcomer;
            std::string refusal;
            CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
                newcomer = RawPeer::connectTo(url);
                const RawPeer::Answer answer = newcomer.greetOrRefused(refusal);
                CPPUNIT_ASSERT(answer != RawPeer::kNoAnswer);
                if (answer == RawPeer::kServed)
                    return true;
                CPPUNIT_ASSERT_EQUAL_MESSAGE(
                    url, std::string("it serves at most 64 clients at once and has no room now; try again later"),
                    refusal);
                return false;
            }));
            CPPUNIT_ASSERT_MESSAGE(url, idle.front().closedByPeer());
            CPPUNIT_ASSERT_MESSAGE(url, newcomer.lookUpAgain("Server") > 0);
            CPPUNIT_ASSERT_MESSAGE(url, idle.back().lookUpAgain("Server") > 0);
            CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), !host.hasExited());
        }
    }

    // With --idle-timeout, a client without a session that sends nothing is
    // dropped; a client with one is not, however quiet. Once that client has
    // closed its session and been quiet for as long, it is dropped too, and
    // as the last client that opened a session it ends the host.
    void testIdleClientWithoutSessionDropped()
    {
        const std::string url = "unix://" + m_folder->path() + "/host.sock";
        HostProcess host({"--listen", url, "--idle-timeout", "2"});
        std::string line;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(line));
        HostWire client(url);
        const int session = client.openSession();
        RawPeer idle = RawPeer::connectTo(url);
        CPPUNIT_ASSERT(idle.greet());
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), idle.closedByPeer());
        // Quiet for longer than the one dropped, but holding a session.
        CPPUNIT_ASSERT(client.getData(session, "P") > 0);
        CPPUNIT_ASSERT_EQUAL(std::string(), client.invoke(session, Session::close, WireBody().status(0)).messages(0));
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), client.peer().closedByPeer());
        CPPUNIT_ASSERT(host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));
    }

    // 63 clients each announce a frame of 63 MiB and send up to 6 MiB of it:
    // the host reads only as many of them at once as its budget for
    // unfinished frames (256 MiB) holds, and its memory grows by less than
    // that budget (without one it read all of them, 378 MiB and more). A
    // client with a session is served all the while.
    void testUnfinishedFramesShareOneBudget()
    {
        const std::string url = "unix://" + m_folder->path() + "/host.sock";
        HostProcess host({"--listen", url});
        std::string line;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(line));
        HostWire innocent(url);
        const int session = innocent.openSession();
        CPPUNIT_ASSERT(innocent.getData(session, "P") > 0);
        const int64_t before = peakResident(host.pid());

        const size_t frameBytes = size_t(63) << 20;
        const size_t sentBytes = size_t(6) << 20;
        const std::string chunk(size_t(1) << 20, '\0');
        std::vector<RawPeer> senders;
        std::vector<size_t> sent;
        for (int k = 0; k < kMaxClients - 1; ++k) {
            senders.push_back(RawPeer::connectTo(url));
            CPPUNIT_ASSERT(senders.back().greet());
            CPPUNIT_ASSERT(senders.back().send(TulkTest::raw::u32(static_cast<uint32_t>(frameBytes))));
            sent.push_back(0);
        }
        // Round and round without blocking, until the host has read from
        // some and no client's socket has taken anything for two seconds.
        // What a socket takes without the host reading stays far below
        // readMark.
        const size_t readMark = size_t(2) << 20;
        auto readFrom = [&]() {
            int count = 0;
            for (size_t s : sent)
                count += s > readMark ? 1 : 0;
            return count;
        };
        const Common::Time giveUp = Common::Time::Now() + Common::TimeDelta::FromSeconds(60);
        Common::Time lastProgress = Common::Time::Now();
        while (Common::Time::Now() < giveUp &&
               (readFrom() == 0 || Common::Time::Now() - lastProgress < Common::TimeDelta::FromSeconds(2))) {
            bool progress = false;
            for (size_t k = 0; k < senders.size(); ++k) {
                if (sent[k] == sentBytes)
                    continue;
                const size_t at = sent[k] % chunk.size();
                const size_t wanted = std::min(chunk.size() - at, sentBytes - sent[k]);
                const ssize_t n = ::send(senders[k].fd(), chunk.data() + at, wanted, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    sent[k] += static_cast<size_t>(n);
                    progress = true;
                }
            }
            if (progress)
                lastProgress = Common::Time::Now();
            else
                Common::PlatformThread::Sleep(5);
        }
        const int read = readFrom();
        const int64_t grown = peakResident(host.pid()) - before;
        // The innocent's calls wait for none of them.
        CPPUNIT_ASSERT(innocent.getData(session, "P") > 0);
        const std::string what = "the host read from " + std::to_string(read) + " clients and grew by " +
                                 std::to_string(grown >> 20) + " MiB";
        CPPUNIT_ASSERT_MESSAGE(what, read >= 1);
        // Four frames fit the budget; another four may have had their turn
        // if those four were dropped for their time-out meanwhile.
        CPPUNIT_ASSERT_MESSAGE(what, read <= 8);
#ifndef __SANITIZE_THREAD__
        // (The thread sanitizer's shadow of each frame's whole allocation
        // outgrows the frames themselves.)
        CPPUNIT_ASSERT_MESSAGE(what, grown < kFrameBudget);
#endif

        senders.clear();
        CPPUNIT_ASSERT(innocent.getData(session, "P") > 0);
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), !host.hasExited());
    }

    // A peer that greets and leaves, or looks up "Server" and leaves, is not
    // the client the host waits for: the host does not end when it goes,
    // and ends by the greeting time-out when no client opens a session. A
    // client that opens one after such a peer has gone is served, and ends
    // the host as it leaves.
    void testPeerThatGreetsAndLeavesDoesNotEndTheHost()
    {
        const std::string url = "unix://" + m_folder->path() + "/host.sock";
        {
            HostProcess host({"--listen", url, "--greeting-timeout", "5"});
            std::string line;
            CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(line));
            CPPUNIT_ASSERT(RawPeer::connectTo(url).greet());
            CPPUNIT_ASSERT(RawPeer::connectTo(url).lookUp("Server") > 0);
            CPPUNIT_ASSERT(host.waitForExit());
            CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(4));
            CPPUNIT_ASSERT_EQUAL(std::string("varnusdk_e8host: no client opened a session within 5 seconds at " + url +
                                             "; ending\n"),
                                 host.errorOutput());
        }
        HostProcess host({"--listen", url, "--logcfg", E2e::writeLogConfig(m_folder->path(), "debug")});
        std::string line;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(line));
        CPPUNIT_ASSERT(RawPeer::connectTo(url).greet());
        // The host has seen it go.
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
            return host.hasExited() || count(host.errorOutput(), "closed the connection to a client of " + url) >= 1;
        }));
        CPPUNIT_ASSERT_MESSAGE(host.describeExit(), !host.hasExited());
        {
            HostWire client(url);
            client.openSession();
        }
        CPPUNIT_ASSERT(host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit(), host.exitedWith(0));
    }

    // A host that may open hardly any more descriptors, its listener full of
    // clients that have not greeted: a newcomer that greets is served, on
    // descriptors the listener keeps in reserve for setting up its
    // connection, and gets a session. The clients dropped to make room are
    // logged now and then, not each.
    void testDescriptorReserveServesANewcomer()
    {
        const std::string url = "unix://" + m_folder->path() + "/host.sock";
        HostProcess host({"--listen", url, "--logcfg", E2e::writeLogConfig(m_folder->path(), "warn")});
        std::string line;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(line));
        rlimit few;
        CPPUNIT_ASSERT_EQUAL(0, ::prlimit(host.pid(), RLIMIT_NOFILE, nullptr, &few));
        few.rlim_cur = E2e::lowestFreeDescriptor(host.pid()) + 12;
        CPPUNIT_ASSERT_EQUAL(0, ::prlimit(host.pid(), RLIMIT_NOFILE, &few, nullptr));
        // More than the host can hold: it drops the oldest to accept the next.
        std::vector<RawPeer> silent;
        for (int k = 0; k < 40; ++k)
            silent.push_back(RawPeer::connectTo(url));
        {
            HostWire newcomer(url);
            const int session = newcomer.openSession();
            CPPUNIT_ASSERT(newcomer.getData(session, "P") > 0);
        }
        const std::string dropped = "that had not greeted yet: out of descriptors";
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), count(host.errorOutput(), dropped) >= 1);
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), count(host.errorOutput(), dropped) <= 2);
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), count(host.errorOutput(), "could not serve") == 0);
    }

private:
    std::unique_ptr<TempFolder> m_folder;
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostBoundsTest);
