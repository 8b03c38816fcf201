// The stand-in host's bounds that keep clients from locking each other out:
// clients that hold no session and send nothing make room for newcomers and
// are dropped after a while, unfinished frames share one budget of memory
// that what a client announces does not take, a descriptor reserve sets up
// a newcomer's connection when the process has none to spare, the host
// serves from its first session until no client is connected, a host
// stopped for a while keeps the clients that kept up with it, and a client
// that asks for blocks ahead holds no more of the host than its bound.
#include "Common/Sanitizers.h"
#include "HostProcess.h"
#include "HostWire.h"
#include "RawPeer.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include "duveIds.h"

#include <cppunit/extensions/HelperMacros.h>

#include "Common/PlatformThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <linux/sockios.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using E2e::HostProcess;
using E2e::HostWire;
using E2e::TempFolder;
using E2e::WireBody;
using E2e::WireFields;
using TulkTest::RawPeer;

namespace {

namespace Session = DUVE::SessionIds::Method::Info;
namespace Data = DUVE::DataIds::Method::Info;
namespace Iterator = DUVE::IteratorIds::Method::Info;
namespace IteratorCallBack = DUVE::IteratorCallBackIds::Method::Info;
namespace DataCallBack = DUVE::DataCallBackIds::Method::Info;
namespace ElementSpace = DUVE::ElementSpaceIds::Method::Info;
namespace ElementSpaceCallBack = DUVE::ElementSpaceCallBackIds::Method::Info;
namespace wire = TULK::impl::wire;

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
    CPPUNIT_TEST(testOutOfBandByteIsNothingSent);
    CPPUNIT_TEST(testRequestsBehindAMarkOrADescriptorAreRead);
    CPPUNIT_TEST(testUnfinishedFramesShareOneBudget);
    CPPUNIT_TEST(testAnnouncedFramesDoNotHoldTheBudget);
    CPPUNIT_TEST(testPeerThatGreetsAndLeavesDoesNotEndTheHost);
    CPPUNIT_TEST(testClientOpeningItsSessionKeepsTheHost);
    CPPUNIT_TEST(testLateGreeterKeepsTheHost);
    CPPUNIT_TEST(testDescriptorReserveServesANewcomer);
    CPPUNIT_TEST(testStoppedHostKeepsTheClientsThatKeptUp);
    CPPUNIT_TEST(testPipelinedBlockRequestsStayWithinTheBound);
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
            RawPeer newcomer = TulkTest::servedNewcomer(url, kMaxClients);
            CPPUNIT_ASSERT_MESSAGE(url, idle.front().closedByPeer());
            CPPUNIT_ASSERT_MESSAGE(url, newcomer.lookUpAgain("Server") > 0);
            CPPUNIT_ASSERT_MESSAGE(url, idle.back().lookUpAgain("Server") > 0);
            CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), !host.hasExited());
        }
    }

    // With --idle-timeout, a client without a session that sends nothing is
    // dropped; a client with one is not, however quiet. Once that client has
    // closed its session and been quiet for as long, it is dropped too, and
    // with no client connected any more the host ends.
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

    // A client that sends an out-of-band byte, which the host never reads,
    // has sent nothing for all that: at the connection limit a newcomer
    // takes the place of the first such client once it has been quiet for a
    // second; the other one, which sends such a byte every half second
    // (each wakes the host's reader, whose read takes nothing), is dropped
    // at the idle time-out all the same, and the host, its last session
    // gone, ends.
    void testOutOfBandByteIsNothingSent()
    {
        const std::string url = socketUrl();
        std::unique_ptr<HostProcess> started = listeningHost(
            {"--max-clients", "3", "--idle-timeout", "3", "--logcfg", E2e::writeLogConfig(m_folder->path(), "debug")});
        HostProcess& host = *started;
        std::unique_ptr<HostWire> holder(new HostWire(url));
        const int session = holder->openSession();
        std::vector<RawPeer> quiet;
        for (int k = 0; k < 2; ++k) {
            quiet.push_back(RawPeer::connectTo(url));
            CPPUNIT_ASSERT(quiet.back().greet());
            CPPUNIT_ASSERT_EQUAL(ssize_t(1), ::send(quiet.back().fd(), "x", 1, MSG_OOB | MSG_NOSIGNAL));
        }
        // Refused until the first has been quiet a second.
        RawPeer newcomer = TulkTest::servedNewcomer(url, 3);
        CPPUNIT_ASSERT(newcomer.lookUpAgain("Server") > 0);
        CPPUNIT_ASSERT(quiet.front().closedByPeer());
        newcomer.close();
        RawPeer& other = quiet.back();
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), TestSupport::waitFor([&]() {
            ::send(other.fd(), "x", 1, MSG_OOB | MSG_NOSIGNAL);
            return other.closedByPeer(500);
        }));
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), TestSupport::waitFor([&]() {
            return count(host.errorOutput(), ": idle: it held no object") == 1;
        }));
        CPPUNIT_ASSERT(holder->getData(session, "P") > 0);
        CPPUNIT_ASSERT_EQUAL(std::string(), holder->invoke(session, Session::close, WireBody().status(0)).messages(0));
        holder.reset();
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));
    }

    // Clients that each send a request, then an out-of-band byte (or, on a
    // Unix socket, send their first request with a descriptor attached) and
    // then a second request, all before the host reads any of it (it is
    // stopped meanwhile): a read stops at the out-of-band mark, or right
    // after the bytes that carried the descriptor, with the second request
    // still in the socket. The host answers both requests of every client,
    // does not keep the descriptor, and drops each client at the idle
    // time-out once it has sent nothing more; the host, its last session
    // gone, then ends.
    void testRequestsBehindAMarkOrADescriptorAreRead()
    {
        namespace raw = TulkTest::raw;
        enum Between { kOutOfBandByte, kDescriptor };
        const struct {
            const char* what;
            std::string listen;
            Between between;
        } cases[] = {
            {"unix, an out-of-band byte between", socketUrl(), kOutOfBandByte},
            {"tcp, an out-of-band byte between", "tcp://127.0.0.1:0", kOutOfBandByte},
            {"unix, a descriptor with the first request", socketUrl(), kDescriptor},
        };
        const int kClients = 3;
        for (const auto& c : cases) {
            const std::string what = c.what;
            HostProcess host({"--listen", c.listen, "--idle-timeout", "2", "--logcfg",
                              E2e::writeLogConfig(m_folder->path(), "debug")});
            std::string url;
            CPPUNIT_ASSERT_MESSAGE(what + ": " + host.errorOutput(), host.readLine(url));
            std::unique_ptr<HostWire> holder(new HostWire(url));
            const int session = holder->openSession();
            // Each has been read once (a call answered): the host has found
            // its socket empty.
            std::vector<RawPeer> clients;
            for (int k = 0; k < kClients; ++k) {
                clients.push_back(RawPeer::connectTo(url));
                CPPUNIT_ASSERT_MESSAGE(what, clients.back().lookUp("Server") > 0);
            }
            // The write end of a pipe goes to the host; the read end shows
            // (without blocking) when nobody holds it any more.
            int pipe[2];
            CPPUNIT_ASSERT_EQUAL(0, ::pipe2(pipe, O_CLOEXEC | O_NONBLOCK));
            host.signal(SIGSTOP);
            CPPUNIT_ASSERT_MESSAGE(what, TestSupport::waitFor([&]() { return host.isStopped(); }));
            for (RawPeer& client : clients) {
                const std::string first = raw::lookup(1, "Server");
                if (c.between == kDescriptor) {
                    CPPUNIT_ASSERT_MESSAGE(what, TulkTest::sendWithDescriptor(client.fd(), first, pipe[1]));
                } else {
                    CPPUNIT_ASSERT_MESSAGE(what, client.send(first));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what, ssize_t(1),
                                                 ::send(client.fd(), "x", 1, MSG_OOB | MSG_NOSIGNAL));
                }
                CPPUNIT_ASSERT_MESSAGE(what, client.send(raw::lookup(2, "Server")));
            }
            ::close(pipe[1]);
            host.signal(SIGCONT);
            for (int k = 0; k < kClients; ++k) {
                for (uint64_t callId = 1; callId <= 2; ++callId) {
                    const std::string which = what + ", client " + std::to_string(k) + ", call " +
                                              std::to_string(callId);
                    std::string payload;
                    CPPUNIT_ASSERT_MESSAGE(which + ": no answer", clients[k].readFrame(payload, 10000));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(which, size_t(13), payload.size());
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(which, int(TULK::impl::wire::kLookupReply),
                                                 int(static_cast<uint8_t>(payload[0])));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(
                        which, callId, TULK::impl::wire::getU64(reinterpret_cast<const uint8_t*>(payload.data()) + 1));
                }
            }
            if (c.between == kDescriptor) {
                char byte;
                CPPUNIT_ASSERT_MESSAGE(what + ": the host holds the descriptor it was sent",
                                       TestSupport::waitFor([&]() { return ::read(pipe[0], &byte, 1) == 0; }));
            }
            ::close(pipe[0]);
            // Dropped at the idle time-out, while the holder keeps the host.
            for (RawPeer& client : clients)
                CPPUNIT_ASSERT_MESSAGE(what + ": " + host.errorOutput(), client.closedByPeer());
            CPPUNIT_ASSERT_MESSAGE(what + ": " + host.errorOutput(), TestSupport::waitFor([&]() {
                                       return count(host.errorOutput(), ": idle: it held no object") == kClients;
                                   }));
            CPPUNIT_ASSERT(holder->getData(session, "P") > 0);
            CPPUNIT_ASSERT_EQUAL(std::string(), holder->invoke(session, Session::close, WireBody().status(0)).messages(0));
            holder.reset();
            CPPUNIT_ASSERT_MESSAGE(what, host.waitForExit());
            CPPUNIT_ASSERT_MESSAGE(what + ": " + host.describeExit(), host.exitedWith(0));
        }
    }

    // 63 clients each announce a frame of 63 MiB and send up to 12 MiB of
    // it, 756 MiB in all: the host reads of them at once no more than its
    // budget for unfinished frames (256 MiB), and far more than one frame's
    // worth (it takes memory as bytes come, not by what a frame announces);
    // its memory grows by less than twice the budget (without one it read
    // all of it; under AddressSanitizer, whose quarantine keeps the memory
    // each frame gave up as it grew, three times). A client with a session
    // is served all the while.
    void testUnfinishedFramesShareOneBudget()
    {
        const std::string url = socketUrl();
        std::unique_ptr<HostProcess> started = listeningHost();
        HostProcess& host = *started;
        HostWire innocent(url);
        const int session = innocent.openSession();
        CPPUNIT_ASSERT(innocent.getData(session, "P") > 0);
        const int64_t before = peakResident(host.pid());

        const size_t frameBytes = size_t(63) << 20;
        const size_t sentBytes = size_t(12) << 20;
        const std::string chunk(size_t(1) << 20, '\0');
        std::vector<RawPeer> senders;
        std::vector<size_t> sent;
        for (int k = 0; k < kMaxClients - 1; ++k) {
            senders.push_back(RawPeer::connectTo(url));
            CPPUNIT_ASSERT(senders.back().greet());
            CPPUNIT_ASSERT(senders.back().send(TulkTest::raw::u32(static_cast<uint32_t>(frameBytes))));
            sent.push_back(0);
        }
        // What the clients the host has not dropped sent: what it holds of
        // their frames, and what their sockets hold unread (far less than
        // 1 MiB a client). The host's frame time-out drops those that stall
        // for long (on a loaded machine maybe every one before the sending
        // ends), and their memory goes to others, never before their
        // sockets are shut: the most the host held at once is the largest
        // of these sums, taken after every round.
        auto held = [&]() {
            int64_t total = 0;
            for (size_t k = 0; k < senders.size(); ++k)
                total += senders[k].isOpen() ? static_cast<int64_t>(sent[k]) : 0;
            return total;
        };
        const int64_t bound = kFrameBudget + int64_t(senders.size() << 20);
        int64_t most = 0;
        // Round and round without blocking, until no client's socket has
        // taken anything for two seconds once the host has held far more
        // than one frame's worth (or for twenty seconds: a loaded machine
        // may hold the host up for a while), or it holds more than its
        // budget.
        const Common::Time giveUp = Common::Time::Now() + Common::TimeDelta::FromSeconds(60);
        Common::Time lastProgress = Common::Time::Now();
        auto quiet = [&](int seconds) {
            return Common::Time::Now() - lastProgress >= Common::TimeDelta::FromSeconds(seconds);
        };
        while (Common::Time::Now() < giveUp && !quiet(20) && !(quiet(2) && most >= int64_t(64) << 20) &&
               most <= bound) {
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
            most = std::max(most, held());
            if (progress)
                lastProgress = Common::Time::Now();
            else
                Common::PlatformThread::Sleep(5);
        }
        const int64_t grown = peakResident(host.pid()) - before;
        // The innocent's calls wait for none of them.
        CPPUNIT_ASSERT(innocent.getData(session, "P") > 0);
        const std::string what = "the host held at most " + std::to_string(most >> 20) +
                                 " MiB of the clients' frames at once; it grew by " + std::to_string(grown >> 20) +
                                 " MiB";
        CPPUNIT_ASSERT_MESSAGE(what, most <= bound);
        CPPUNIT_ASSERT_MESSAGE(what, most >= int64_t(64) << 20);
#if COMMON_ADDRESS_SANITIZER
        CPPUNIT_ASSERT_MESSAGE(what, grown < 3 * kFrameBudget);
#elif !COMMON_THREAD_SANITIZER
        // (The thread sanitizer's shadow of the frames outgrows them.)
        CPPUNIT_ASSERT_MESSAGE(what, grown < 2 * kFrameBudget);
#endif

        senders.clear();
        CPPUNIT_ASSERT(innocent.getData(session, "P") > 0);
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), !host.hasExited());
    }

    // Forty clients each announce a frame of the frame limit (64 MiB) and
    // send its head only (22 bytes): a call of 1 MiB of another client is
    // answered while all of them are still connected (each is dropped only
    // after the host's frame time-out of 10 s), within that time-out and
    // room.
    void testAnnouncedFramesDoNotHoldTheBudget()
    {
        namespace raw = TulkTest::raw;
        const std::string url = socketUrl();
        std::unique_ptr<HostProcess> started = listeningHost();
        HostProcess& host = *started;
        HostWire innocent(url);
        const int session = innocent.openSession();
        std::vector<RawPeer> heads;
        for (int k = 0; k < 40; ++k) {
            heads.push_back(RawPeer::connectTo(url));
            CPPUNIT_ASSERT(heads.back().greet());
            CPPUNIT_ASSERT(heads.back().send(raw::u32(64 << 20) + raw::u8(TULK::impl::wire::kRequest) + raw::u8(1) +
                                             raw::u64(1) + raw::u32(1) + raw::u32(1)));
        }
        uint64_t callId = 0;
        const std::string call = innocent.call(
            session, Session::getData, WireBody().add(0, std::string(1 << 20, 'x')).add(1, 1).status(2), &callId);
        // Sent on a thread of its own: a host that does not read it holds
        // the send up, and the answer is waited for all the same.
        std::thread sender([&]() { innocent.send(call); });
        std::string reply;
        std::string failure;
        const bool answered = innocent.answer(callId, reply, &failure, 12000);
        if (!answered)
            ::shutdown(innocent.peer().fd(), SHUT_RDWR); // frees the sender
        sender.join();
        CPPUNIT_ASSERT_MESSAGE(failure + host.errorOutput(), answered);
        CPPUNIT_ASSERT_EQUAL(0, E2e::WireFields(reply).integer(3));
        for (RawPeer& head : heads)
            CPPUNIT_ASSERT(head.isOpen());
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
        // With the default greeting time-out and with none (0).
        for (const std::vector<std::string>& greeting :
             {std::vector<std::string>{}, std::vector<std::string>{"--greeting-timeout", "0"}}) {
            std::vector<std::string> args{"--listen", url, "--logcfg", E2e::writeLogConfig(m_folder->path(), "debug")};
            args.insert(args.end(), greeting.begin(), greeting.end());
            const std::string what = greeting.empty() ? "default greeting time-out" : "no greeting time-out";
            HostProcess host(args);
            std::string line;
            CPPUNIT_ASSERT_MESSAGE(what + ": " + host.errorOutput(), host.readLine(line));
            CPPUNIT_ASSERT_MESSAGE(what, RawPeer::connectTo(url).greet());
            // The host has seen it go.
            CPPUNIT_ASSERT_MESSAGE(what, TestSupport::waitFor([&]() {
                return host.hasExited() ||
                       count(host.errorOutput(), "closed the connection to a client of " + url) >= 1;
            }));
            // Well past the moment a host that took it for its client ended.
            const bool ended = host.waitForExit(2000);
            CPPUNIT_ASSERT_MESSAGE(what + ": " + host.describeExit(), !ended);
            {
                HostWire client(url);
                client.openSession();
            }
            CPPUNIT_ASSERT_MESSAGE(what, host.waitForExit());
            CPPUNIT_ASSERT_MESSAGE(what + ": " + host.describeExit(), host.exitedWith(0));
        }
    }

    // Two applications on one host: the first holds the only session, the
    // second has connected (and looked the server up) to open its own when
    // the first leaves. The host goes on serving the second, and ends once
    // no client is connected.
    void testClientOpeningItsSessionKeepsTheHost()
    {
        const std::string url = socketUrl();
        std::unique_ptr<HostProcess> started =
            listeningHost({"--logcfg", E2e::writeLogConfig(m_folder->path(), "debug")});
        HostProcess& host = *started;
        std::unique_ptr<HostWire> first(new HostWire(url));
        first->openSession();
        HostWire second(url);
        first.reset();
        // The host has seen the first go.
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
            return host.hasExited() || count(host.errorOutput(), "closed the connection to a client of " + url) >= 1;
        }));
        // Well past the moment a host that waited for the first alone ended.
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), !host.waitForExit(2000));
        const int session = second.openSession();
        CPPUNIT_ASSERT(second.getData(session, "P") > 0);
        second.peer().close();
        CPPUNIT_ASSERT(host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));
    }

    // An application that connected while the last session was open, and
    // greets a moment after that session has gone (half a second here), is
    // served: the host does not end under a client on its way. It ends once
    // that client leaves.
    void testLateGreeterKeepsTheHost()
    {
        const std::string url = socketUrl();
        std::unique_ptr<HostProcess> started =
            listeningHost({"--logcfg", E2e::writeLogConfig(m_folder->path(), "debug")});
        HostProcess& host = *started;
        std::unique_ptr<HostWire> first(new HostWire(url));
        first->openSession();
        RawPeer late = RawPeer::connectTo(url);
        first.reset();
        // The host has seen the first go.
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
            return host.hasExited() || count(host.errorOutput(), "closed the connection to a client of " + url) >= 1;
        }));
        // Half a second on (a host that ended with its last session has
        // done so by then), it greets.
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), !host.waitForExit(500));
        HostWire second(std::move(late));
        const int session = second.openSession();
        CPPUNIT_ASSERT(second.getData(session, "P") > 0);
        second.peer().close();
        CPPUNIT_ASSERT(host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));
    }

    // A host that may open hardly any more descriptors, its listener full of
    // clients that have not greeted: a newcomer that greets is served, on
    // descriptors the listener keeps in reserve for setting up its
    // connection, and gets a session. The clients dropped to make room are
    // logged now and then, not each.
    void testDescriptorReserveServesANewcomer()
    {
        const std::string url = "unix://" + m_folder->path() + "/host.sock";
#ifdef E2E_DESCRIPTOR_RESERVE_HOST
        const std::string executable = E2E_DESCRIPTOR_RESERVE_HOST;
#else
        const std::string executable = E2e::hostExecutable();
#endif
        HostProcess host(executable, {"--listen", url, "--logcfg", E2e::writeLogConfig(m_folder->path(), "warn")},
                         HostProcess::kErrorToFile);
        std::string line;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(line));
        // The listener takes its descriptors (its reserve among them) after
        // the URL is out: once it has served a client it holds them all.
        HostWire served(url);
        // Twelve more than it holds, whatever numbers those have.
        rlimit few;
        CPPUNIT_ASSERT_EQUAL(0, ::prlimit(host.pid(), RLIMIT_NOFILE, nullptr, &few));
        few.rlim_cur = E2e::descriptorLimit(host.pid(), 12);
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

    // The host is stopped (SIGSTOP: Ctrl-Z in a terminal, a debugger) for
    // longer than its time-out (10 s), and continued, while it is in the
    // middle of a frame with four clients that keep up with it all the
    // while: it sends one a block of a search, another a 4 MiB answer (their
    // sockets full, the rest waiting in the host's queue) and a third a
    // label table of 4 MB (its worker waiting for room), and it has read the
    // first MiB of a fourth one's flush of 8 MiB (the rest waiting in that
    // client's socket). Meanwhile the first three read all that came. The
    // delay was the host's: it keeps all four, each gets all it asked for,
    // and the flush is applied.
    void testStoppedHostKeepsTheClientsThatKeptUp()
    {
        const std::string url = socketUrl();
        std::unique_ptr<HostProcess> started =
            listeningHost({"--logcfg", E2e::writeLogConfig(m_folder->path(), "warn")});
        HostProcess& host = *started;

        // A search of X in blocks of 65,536 tuples: 16 blocks (1 MiB
        // each) and the empty one past the end.
        HostWire blocks(url);
        const int x = blocks.getData(blocks.openSession("bench", 10 * TestSupport::kWaitMs), "X");
        const WireFields opened = blocks.invoke(
            x, Data::openIterator, WireBody().add(0, HostWire::kCallBack).add(1, 65536).add(2, 0).status(3));
        CPPUNIT_ASSERT(opened.integer(3) > 0);
        const std::string search = blocks.call(opened.integer(3), Iterator::requestSearchBlocks,
                                               WireBody().add(0, 1).add(1, 1000).add(2, std::vector<int>()), nullptr,
                                               false);

        // Three reads of a text scalar of 4 MiB.
        HostWire answers(url);
        const int title = answers.getData(answers.openSession(), "title");
        CPPUNIT_ASSERT(title > 0);
        const std::string text(size_t(4) << 20, 't');
        WireBody value;
        value.add(0, 5).add(3, text);
        CPPUNIT_ASSERT_EQUAL(std::string(),
                             answers.invoke(title, Data::setScalarValue, WireBody().add(0, value).status(1))
                                 .messages(0));
        std::string finds;
        for (int k = 0; k < 3; ++k)
            finds += answers.call(title, Data::find,
                                  WireBody().add(0, std::vector<int>()).add(1, WireBody().add(0, 0)).status(2));

        // A flush of 8 MiB on demo's "id2d" (a write of X would end the
        // search: it iterates one data version), of which the host has read
        // the first MiB: its one tuple written again and again.
        HostWire flush(url);
        const int flushed = flush.getData(flush.openSession(), "id2d");
        flush.invoke(flushed, Data::initData, WireBody().add(0, HostWire::kCallBack).status(1));
        const int reading = flush.invoke(flushed, Data::openIterator,
                                         WireBody().add(0, HostWire::kCallBack).add(1, 1).add(2, 0).status(3))
                                .integer(3);
        CPPUNIT_ASSERT(
            flush.send(flush.call(reading, Iterator::requestNextBlock, WireBody().add(0, 1), nullptr, false)));
        std::string first;
        CPPUNIT_ASSERT(flush.callBack(IteratorCallBack::onDoubleData, first));
        const std::vector<int> tuple = WireFields(first).integers(2);
        CPPUNIT_ASSERT_EQUAL(size_t(2), tuple.size());
        std::vector<int> tuples;
        std::vector<double> values;
        for (int k = 0; k < 600000; ++k) {
            tuples.insert(tuples.end(), tuple.begin(), tuple.end());
            values.push_back(k);
        }
        const std::string frame = flush.call(flushed, Data::flushDoubles,
                                             WireBody().add(0, 7).add(1, tuples).add(2, values), nullptr, false);
        CPPUNIT_ASSERT(frame.size() > (size_t(8) << 20));
        const size_t head = size_t(1) << 20;
        const int flushFd = flush.peer().fd();
        // The label table of demo's "S2" with 4,096 labels of 1,000 bytes
        // more: two calls of the host's, the first of 4,096 labels (4 MB),
        // which a worker of the host sends one after the other, each waited
        // for.
        HostWire contents(url);
        const int space = contents
                              .invoke(contents.openSession(), Session::getElementSpace,
                                      WireBody().add(0, std::string("S2")).add(1, HostWire::kCallBack).status(2))
                              .integer(1);
        CPPUNIT_ASSERT(space > 0);
        std::vector<std::string> labels;
        for (int k = 0; k < 4096; ++k)
            labels.push_back(std::to_string(k) + std::string(1000 - std::to_string(k).size(), 'L'));
        CPPUNIT_ASSERT(contents.send(
            contents.call(space, ElementSpace::sendNewLabels, WireBody().add(0, 1).add(1, labels), nullptr, false)));
        std::string numbered;
        CPPUNIT_ASSERT(contents.callBack(ElementSpaceCallBack::newElementNumbers, numbered));
        CPPUNIT_ASSERT_EQUAL(std::string(), WireFields(numbered).messages(2));

        // All at once, once everything is set up: from here to the stop the
        // clients read nothing, which the host's time-out allows for 10 s.
        CPPUNIT_ASSERT(blocks.send(search));
        CPPUNIT_ASSERT(answers.send(finds));
        CPPUNIT_ASSERT(
            contents.send(contents.call(space, ElementSpace::getLabels, WireBody().add(0, 2), nullptr, false)));
        CPPUNIT_ASSERT(flush.send(frame.substr(0, head)));
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
            int unread = -1;
            return ::ioctl(flushFd, SIOCOUTQ, &unread) == 0 && unread == 0;
        }));
        // The host waits for room in the sockets of the three that read.
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
            return unreadBytes(blocks.peer().fd()) > (64 << 10) && unreadBytes(answers.peer().fd()) > (64 << 10) &&
                   unreadBytes(contents.peer().fd()) > (64 << 10);
        }));

        host.signal(SIGSTOP);
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() { return host.isStopped(); }));
        struct Continue {
            HostProcess& host;
            ~Continue() { host.signal(SIGCONT); }
        } resume{host};
        // The rest of the flush waits in its socket; the first two read
        // what came, and go on reading at full speed.
        std::thread sender([&]() { flush.send(frame.substr(head)); });
        struct Joined {
            std::thread& thread;
            int fd;
            ~Joined()
            {
                if (!thread.joinable())
                    return;
                // A failed check: the send may wait for a host that reads
                // no more.
                ::shutdown(fd, SHUT_RDWR);
                thread.join();
            }
        } joined{sender, flushFd};
        Collector blocksRead(blocks.peer().fd());
        Collector answersRead(answers.peer().fd());
        Collector contentsRead(contents.peer().fd());
        // Longer than the host's time-out: the pause itself, not a wait.
        std::this_thread::sleep_for(std::chrono::seconds(12));
        host.signal(SIGCONT);

        CPPUNIT_ASSERT_MESSAGE("the search\n" + host.errorOutput(), TestSupport::waitFor([&]() {
                                   return blocksRead.count(wire::kRequest, IteratorCallBack::onDoubleData.id) == 17;
                               }));
        CPPUNIT_ASSERT_MESSAGE("the answers\n" + host.errorOutput(),
                               TestSupport::waitFor([&]() { return answersRead.count(wire::kReply, -1) == 3; }));
        // Each answer carries the text whole.
        CPPUNIT_ASSERT(answersRead.bytes() > 3 * text.size());
        CPPUNIT_ASSERT_MESSAGE("the label table\n" + host.errorOutput(), TestSupport::waitFor([&]() {
                                   return contentsRead.count(wire::kRequest,
                                                             ElementSpaceCallBack::onElementNames.id) == 2;
                               }));
        CPPUNIT_ASSERT(contentsRead.bytes() > 1000 * labels.size());
        sender.join();
        std::string body;
        CPPUNIT_ASSERT_MESSAGE("the flush\n" + host.errorOutput(), flush.callBack(DataCallBack::flushComplete, body));
        CPPUNIT_ASSERT_EQUAL(7, WireFields(body).integer(0));
        CPPUNIT_ASSERT_EQUAL(std::string(), WireFields(body).messages(1));
        CPPUNIT_ASSERT(blocks.peer().isOpen() && answers.peer().isOpen() && flush.peer().isOpen() &&
                       contents.peer().isOpen());
        CPPUNIT_ASSERT_EQUAL_MESSAGE(host.errorOutput(), std::string::npos,
                                     host.errorOutput().find("dropped the connection"));
    }

    // A client reads its blocks of X (65,536 tuples, about 786 KB each) at
    // 64 KB/s and asks for blocks ahead as fast as the host takes its
    // requests: first 40 searches, each with a start tuple of 16 MiB (the
    // host keeps of it the two numbers a tuple of X has), then three million
    // requests of the next block. The host keeps for a client at most its
    // bound (256 requests in flight, and 64 MiB of them with its answers)
    // and one block, and reads no more of it until some of that is sent:
    // the client's socket soon takes no more requests, and the host's
    // memory grows by little more than the bound, while the client reads on.
    // (Without the bound the host kept each search's tuple, 640 MiB, and
    // every request it read: all three million, 354 MB.) Measured: the
    // requests the host took in, and its peak memory, against its memory
    // before.
    void testPipelinedBlockRequestsStayWithinTheBound()
    {
        namespace raw = TulkTest::raw;
        const std::string url = socketUrl();
        std::unique_ptr<HostProcess> started =
            listeningHost({"--logcfg", E2e::writeLogConfig(m_folder->path(), "warn")});
        HostProcess& host = *started;
        HostWire wire(url);
        const int x = wire.getData(wire.openSession("bench", 10 * TestSupport::kWaitMs), "X");
        const WireFields opened = wire.invoke(
            x, Data::openIterator, WireBody().add(0, HostWire::kCallBack).add(1, 65536).add(2, 0).status(3));
        const int iterator = opened.integer(3);
        CPPUNIT_ASSERT(iterator > 0);
        const int64_t before = peakResident(host.pid());

        TulkTest::PacedReader reader(wire.peer().fd(), 6554, 100);
        const std::vector<int> start(size_t(4) << 20, 0x3FFFFFFF);
        std::string search;
        for (int r = 1; r <= 40; ++r) {
            search = wire.call(iterator, Iterator::requestSearchBlocks,
                               WireBody().add(0, r).add(1, 1000000).add(2, start), nullptr, false);
            CPPUNIT_ASSERT_MESSAGE("search " + std::to_string(r) + "\n" + host.errorOutput(), wire.send(search));
        }
        search.clear();
        // The requests of the next block, as far as the host takes them:
        // until its socket has taken nothing for three seconds.
        const std::string next = raw::request(0, iterator, Iterator::requestNextBlock.id,
                                              raw::field(wire::kInt, 0, raw::u32(41)), 0);
        const uint64_t requests = 3000000;
        uint64_t pushed = 0;
        size_t partial = 0;
        Common::Time lastProgress = Common::Time::Now();
        while (pushed < requests && Common::Time::Now() - lastProgress < Common::TimeDelta::FromSeconds(3)) {
            // Many at once: one frame's rest, then whole frames.
            std::string batch = next.substr(partial);
            for (int k = 0; k < 1000; ++k)
                batch += next;
            const size_t n = wire.peer().sendSome(batch);
            if (n == 0) {
                pollfd p{wire.peer().fd(), POLLOUT, 0};
                ::poll(&p, 1, 50);
                continue;
            }
            lastProgress = Common::Time::Now();
            const size_t whole = n + partial;
            pushed += whole / next.size();
            partial = whole % next.size();
        }
        const int64_t grown = peakResident(host.pid()) - before;
        const std::string what = "the host took " + std::to_string(pushed) + " requests of the next block, and grew by " +
                                 std::to_string(grown >> 20) + " MiB\n" + host.errorOutput();
        // The client reads on, and is served all the while.
        const size_t read = reader.count();
        CPPUNIT_ASSERT_MESSAGE(what, TestSupport::waitFor([&]() { return reader.count() > read + (64u << 10); }));
        CPPUNIT_ASSERT_MESSAGE(what, !reader.ended() && !wire.peer().hungUp(0));
        // 256 in flight, and what the sockets hold (some tens of
        // thousands, for the memory they take, not their bytes).
        CPPUNIT_ASSERT_MESSAGE(what, pushed < 100000);
#if COMMON_ADDRESS_SANITIZER
        // (Its quarantine keeps the memory of the frames the host read, and
        // let go of, up to 256 MiB.)
        CPPUNIT_ASSERT_MESSAGE(what, grown < (int64_t(512) << 20));
#elif !COMMON_THREAD_SANITIZER
        CPPUNIT_ASSERT_MESSAGE(what, grown < (int64_t(256) << 20));
#endif
    }

private:
    // Reads a socket at full speed on a thread of its own, until it goes,
    // and counts the frames it read whole.
    class Collector {
    public:
        explicit Collector(int fd) : m_fd(fd), m_thread([this]() { run(); }) {}
        ~Collector()
        {
            m_stop = true;
            m_thread.join();
        }
        size_t bytes()
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_bytes.size();
        }
        // Frames of kind (and, when not negative, of a request for method).
        int count(uint8_t kind, int method)
        {
            std::lock_guard<std::mutex> lock(m_lock);
            int found = 0;
            for (size_t at = 0; at + 4 <= m_bytes.size();) {
                const uint8_t* frame = reinterpret_cast<const uint8_t*>(m_bytes.data()) + at;
                const uint32_t length = wire::getU32(frame);
                if (at + 4 + length > m_bytes.size())
                    break;
                if (length > 0 && frame[4] == kind &&
                    (method < 0 || (length >= wire::kRequestHeader && wire::getI32(frame + 4 + 14) == method)))
                    ++found;
                at += 4 + length;
            }
            return found;
        }

    private:
        void run()
        {
            std::vector<char> chunk(1 << 20);
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::recv(m_fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
                if (n == 0)
                    return;
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_bytes.append(chunk.data(), static_cast<size_t>(n));
                }
            }
        }
        const int m_fd;
        std::atomic<bool> m_stop{false};
        std::mutex m_lock;
        std::string m_bytes;
        std::thread m_thread;
    };

    // Bytes waiting to be read in a socket.
    static int unreadBytes(int fd)
    {
        int bytes = 0;
        return ::ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
    }

    std::string socketUrl() const { return "unix://" + m_folder->path() + "/host.sock"; }

    // A host listening at socketUrl(), with these options more, once it has
    // written its URL.
    std::unique_ptr<HostProcess> listeningHost(const std::vector<std::string>& options = {})
    {
        std::vector<std::string> arguments{"--listen", socketUrl()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::unique_ptr<HostProcess> host(new HostProcess(arguments));
        std::string line;
        CPPUNIT_ASSERT_MESSAGE(host->errorOutput(), host->readLine(line));
        return host;
    }

    std::unique_ptr<TempFolder> m_folder;
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostBoundsTest);
