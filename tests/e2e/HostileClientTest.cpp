// The stand-in host process under clients that write the wire themselves:
// calls behind a close in one write, connections closed in the middle of a
// call, clients that hardly read their blocks, names with a NUL, filters of
// another root, frames left unfinished, more clients than the host serves,
// blocks asked for right before the end of the stream, more new labels in
// one request than one answer carries numbers for.
// The host must survive every one of them and go on serving the others.
#include "Common/Sanitizers.h"
#include "HostProcess.h"
#include "HostWire.h"
#include "TempFolder.h"
#include "TestSupport.h"

#include "duveIds.h"

#include <cppunit/extensions/HelperMacros.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fstream>

#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

using E2e::HostProcess;
using E2e::HostWire;
using E2e::TempFolder;
using E2e::WireBody;
using E2e::WireFields;

namespace {

namespace Data = DUVE::DataIds::Method::Info;
namespace Session = DUVE::SessionIds::Method::Info;
namespace Procedure = DUVE::ProcedureIds::Method::Info;
namespace Iterator = DUVE::IteratorIds::Method::Info;
namespace IteratorCallBack = DUVE::IteratorCallBackIds::Method::Info;
namespace ElementSpace = DUVE::ElementSpaceIds::Method::Info;
namespace ElementSpaceCallBack = DUVE::ElementSpaceCallBackIds::Method::Info;
namespace wire = TULK::impl::wire;

const int kFree = static_cast<int>(0xBAC4E102u);

// A call that hands out an object, sent right behind its session's close.
struct HandOut {
    const char* what;
    // The call on the handle (data: the identifier "P"; procedure:
    // "SumInto"); the field of the reply that carries the object and the one
    // that carries the status.
    std::string (*frame)(HostWire& wire, int data, int procedure, uint64_t* callId);
    uint32_t objectField;
    uint32_t statusField;
};

WireBody allFree()
{
    return WireBody()
        .add(0, std::vector<std::string>(3, std::string()))
        .add(1, std::vector<int>(3, kFree));
}

const HandOut kHandOuts[] = {
    {"openIterator",
     [](HostWire& wire, int data, int, uint64_t* id) {
         return wire.call(data, Data::openIterator,
                          WireBody().add(0, HostWire::kCallBack).add(1, 16).add(2, 0).status(3), id);
     },
     3, 2},
    {"openFilteredIterator",
     [](HostWire& wire, int data, int, uint64_t* id) {
         return wire.call(data, Data::openFilteredIterator,
                          WireBody().add(0, HostWire::kCallBack).add(1, allFree()).add(2, 16).add(3, 0).status(4),
                          id);
     },
     3, 2},
    {"openDataView",
     [](HostWire& wire, int data, int, uint64_t* id) {
         return wire.call(data, Data::openDataView, WireBody().add(0, allFree()).add(1, HostWire::kCallBack).status(2),
                          id);
     },
     1, 0},
    {"getArgument",
     [](HostWire& wire, int, int procedure, uint64_t* id) {
         return wire.call(procedure, Procedure::getArgument,
                          WireBody().add(0, 0).add(1, 0).add(2, std::string()).status(3), id);
     },
     3, 2},
};

// A session of demo with the identifier "P" (initialised, as a client does
// before it iterates) and the procedure "SumInto" handed out.
struct Handles {
    explicit Handles(HostWire& wire) : session(wire.openSession())
    {
        data = wire.getData(session, "P");
        CPPUNIT_ASSERT(data > 0);
        wire.invoke(data, Data::initData, WireBody().add(0, HostWire::kCallBack).status(1));
        WireFields got = wire.invoke(session, Session::getProcedure, WireBody().add(0, std::string("SumInto")).status(1));
        procedure = got.integer(2);
        CPPUNIT_ASSERT(procedure > 0);
    }
    int session;
    int data = 0;
    int procedure = 0;
};

} // namespace

class HostileClientTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(HostileClientTest);
    CPPUNIT_TEST(testHandOutBehindCloseInOneWrite);
    CPPUNIT_TEST(testHandOutThenConnectionClosed);
    CPPUNIT_TEST(testClientsThatHardlyReadHoldUpNoOther);
    CPPUNIT_TEST(testNamesAreTakenWholeAndFiltersChecked);
    CPPUNIT_TEST(testUnfinishedFrameDropped);
    CPPUNIT_TEST(testBlocksAskedBeforeTheEndOfTheStreamAreSent);
    CPPUNIT_TEST(testNewLabelsBeyondOneAnswerAreRefused);
#if !COMMON_ADDRESS_SANITIZER
    // Under AddressSanitizer with UBSan a host out of descriptors fails the
    // sanitizer's own checks of dynamic types (each opens a pipe): the
    // thread sanitizer's build and the release build run it.
    CPPUNIT_TEST(testOutOfDescriptorsLoggedSeldom);
#endif
    CPPUNIT_TEST(testRefusalsLoggedSeldom);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_folder.reset(new TempFolder());
        m_url = "unix://" + m_folder->path() + "/host.sock";
        m_host.reset(new HostProcess({"--listen", m_url}));
        std::string url;
        CPPUNIT_ASSERT_MESSAGE(m_host->errorOutput(), m_host->readLine(url));
        CPPUNIT_ASSERT_EQUAL(m_url, url);
        // Keeps the host serving while the clients of a test come and go:
        // only a client with a session does.
        m_keeper.reset(new HostWire(m_url));
        CPPUNIT_ASSERT(m_keeper->createSession() > 0);
    }

    void tearDown() override
    {
        m_keeper.reset();
        m_host.reset();
        m_folder.reset();
    }

    // A client sends a session's close and, in the same write, a call on a
    // handle of that session that hands out an object: the host serves them
    // in that order, so the call finds its session closed. It hands out
    // nothing and says why (or, read after the close had run, the transport
    // refuses it: the handle is no longer served); the host lives on.
    void testHandOutBehindCloseInOneWrite()
    {
        int handledByTheHost = 0;
        for (const HandOut& h : kHandOuts) {
            for (int round = 0; round < 5; ++round) {
                const std::string what = std::string(h.what) + " round " + std::to_string(round);
                HostWire wire(m_url);
                Handles handles(wire);
                uint64_t closeId = 0;
                uint64_t handOutId = 0;
                std::string both = wire.call(handles.session, Session::close, WireBody().status(0), &closeId);
                both += h.frame(wire, handles.data, handles.procedure, &handOutId);
                CPPUNIT_ASSERT(wire.send(both));
                std::string body;
                CPPUNIT_ASSERT_MESSAGE(what + ": no answer to close\n" + m_host->errorOutput(),
                                       wire.answer(closeId, body));
                std::string failure;
                if (!wire.answer(handOutId, body, &failure)) {
                    CPPUNIT_ASSERT_MESSAGE(what + ": " + failure + "\n" + m_host->errorOutput(),
                                           failure.find("is not served to this connection") != std::string::npos);
                    continue;
                }
                const WireFields reply(body);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 0, reply.integer(h.objectField));
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, std::string("6 Incorrect Handle; "), reply.messages(h.statusField));
                ++handledByTheHost;
            }
        }
        CPPUNIT_ASSERT_MESSAGE("no call reached the host after its session's close", handledByTheHost > 0);
        assertServing();
    }

    // A client sends a call that hands out an object and closes its
    // connection at once: the session goes (on another thread of the host)
    // while the call may still be queued or running. Whichever comes first,
    // the host lives on.
    void testHandOutThenConnectionClosed()
    {
        for (const HandOut& h : kHandOuts) {
            for (int round = 0; round < 10; ++round) {
                HostWire wire(m_url);
                Handles handles(wire);
                CPPUNIT_ASSERT(wire.send(h.frame(wire, handles.data, handles.procedure, nullptr)));
                wire.peer().close();
            }
        }
        assertServing();
    }

    // Two clients ask for many blocks (250, about as many requests as the
    // host holds in flight for a client: it reads a client that asks for
    // more only as it takes its blocks) and then read them hardly at all (a
    // few hundred bytes now and then, so that the host never gives up on
    // them): the host's sending to them waits. Another client's iterator
    // is served at once all the same.
    void testClientsThatHardlyReadHoldUpNoOther()
    {
        HostWire innocent(m_url);
        const int innocentIterator = openIterator(innocent, 10);

        std::vector<std::unique_ptr<HostWire> > slow;
        std::vector<std::unique_ptr<SlowReader> > readers;
        for (int c = 0; c < 2; ++c) {
            slow.emplace_back(new HostWire(m_url));
            const int iterator = openIterator(*slow.back(), 1);
            std::string requests;
            for (int b = 0; b < 250; ++b)
                requests += slow.back()->call(iterator, Iterator::requestNextBlock, WireBody().add(0, 1), nullptr, false);
            CPPUNIT_ASSERT(slow.back()->send(requests));
            readers.emplace_back(new SlowReader(slow.back()->peer().fd()));
        }
        // Both are behind: their blocks wait in their sockets (a socket
        // counts the memory of many small writes, not their bytes, so a few
        // kilobytes of blocks fill it).
        CPPUNIT_ASSERT(TestSupport::waitFor([&]() {
            return pendingBytes(slow[0]->peer().fd()) > 4096 && pendingBytes(slow[1]->peer().fd()) > 4096;
        }));

        CPPUNIT_ASSERT(innocent.send(innocent.call(innocentIterator, Iterator::requestNextBlock, WireBody().add(0, 1),
                                                   nullptr, false)));
        std::string block;
        CPPUNIT_ASSERT_MESSAGE("a block waited for other clients that do not read\n" + m_host->errorOutput(),
                               innocent.callBack(IteratorCallBack::onDoubleData, block));
        readers.clear();
        slow.clear();
        assertServing();
    }

    // Names are taken whole (one with a NUL names nothing), and a filter
    // may restrict a position only to a set of its domain's root.
    void testNamesAreTakenWholeAndFiltersChecked()
    {
        HostWire wire(m_url);
        const int session = wire.createSession();
        const std::string demoNul("demo\0evil", 9);
        WireBody options;
        options.add(0, std::string()).add(1, 1048576);
        CPPUNIT_ASSERT_EQUAL(std::string("5 project 'demo\\0evil' not found: this host serves 'demo', 'bench', 'bench100k' and 'bench10m'; "),
                             wire.invoke(session, Session::openProject, WireBody().add(0, demoNul).add(1, options).status(2))
                                 .messages(0));
        CPPUNIT_ASSERT_EQUAL(
            std::string(),
            wire.invoke(session, Session::openProject, WireBody().add(0, std::string("demo")).add(1, options).status(2))
                .messages(0));

        const WireFields data =
            wire.invoke(session, Session::getData, WireBody().add(0, std::string("P\0xyz", 5)).add(1, 1).status(2));
        CPPUNIT_ASSERT_EQUAL(0, data.integer(3));
        CPPUNIT_ASSERT_EQUAL(std::string("4 identifier not found; "), data.messages(2));
        const WireFields space = wire.invoke(
            session, Session::getElementSpace,
            WireBody().add(0, std::string("S0\0x", 4)).add(1, HostWire::kCallBack).status(2));
        CPPUNIT_ASSERT_EQUAL(0, space.integer(1));
        CPPUNIT_ASSERT_EQUAL(std::string("4 identifier not found; "), space.messages(0));

        // "P" lies over T0 x T1 x T2, subsets of S0, S1 and S2.
        const int p = wire.getData(session, "P");
        const struct {
            std::vector<std::string> domains;
            std::string messages;
        } filters[] = {
            {{"S0", "", "T2"}, ""},
            {{"S1", "", ""}, "4 the set 'S1' cannot restrict position 0: it is not a set of S0; "},
            {{"Integers", "", ""}, "4 the set 'Integers' cannot restrict position 0: it is not a set of S0; "},
            {{"", "", "T0"}, "4 the set 'T0' cannot restrict position 2: it is not a set of S2; "},
        };
        for (const auto& f : filters) {
            WireBody filter;
            filter.add(0, f.domains).add(1, std::vector<int>(3, kFree));
            const WireFields view =
                wire.invoke(p, Data::openDataView, WireBody().add(0, filter).add(1, HostWire::kCallBack).status(2));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(f.domains[0] + f.domains[2], f.messages, view.messages(0));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(f.domains[0] + f.domains[2], f.messages.empty(), view.integer(1) != 0);
        }
    }

    // A client that sends part of a large frame and stops is dropped once
    // the host's time-out has passed, instead of keeping the frame's memory
    // for good.
    void testUnfinishedFrameDropped()
    {
        TulkTest::RawPeer peer = TulkTest::RawPeer::connectTo(m_url);
        CPPUNIT_ASSERT(peer.greet());
        // 1 MiB of a frame of 60 MiB.
        CPPUNIT_ASSERT(peer.send(TulkTest::raw::u32(60u << 20) + std::string(1u << 20, '\0')));
        CPPUNIT_ASSERT_MESSAGE(m_host->errorOutput(), peer.closedByPeer(6 * TestSupport::kWaitMs));
        assertServing();
    }

    // A host out of descriptors cannot accept the clients that wait in its
    // listener's backlog: it says so in its log, but not ten times a second.
    void testOutOfDescriptorsLoggedSeldom()
    {
        const std::string url = "unix://" + m_folder->path() + "/few.sock";
        HostProcess host({"--listen", url, "--logcfg", warningsToStandardError()});
        std::string line;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(line));
        // The listener takes its descriptors after the URL is out (bounded
        // before, it would fail once and never accept again): once it has
        // served a client it holds them all.
        HostWire served(url);
        // The host may open no more descriptors: the next client stays in
        // the listener's backlog.
        rlimit few;
        CPPUNIT_ASSERT_EQUAL(0, ::prlimit(host.pid(), RLIMIT_NOFILE, nullptr, &few));
        few.rlim_cur = E2e::descriptorLimit(host.pid(), 0);
        CPPUNIT_ASSERT_EQUAL(0, ::prlimit(host.pid(), RLIMIT_NOFILE, &few, nullptr));
        TulkTest::RawPeer waiting = TulkTest::RawPeer::connectTo(url);
        CPPUNIT_ASSERT(waiting.send(TulkTest::raw::hello()));
        auto logged = [&]() { return count(host.errorOutput(), "TULK.Listener cannot accept on " + url + ": "); };
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), TestSupport::waitFor([&]() { return logged() > 0; }));
        // The listener tries again ten times a second all the while.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), logged() <= 2);
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), !host.hasExited());
    }

    // A client asks for blocks (one by one, or a search) and shuts down its
    // sending side at once, as a script that is done sending does: the host
    // sends every block it was asked for before it closes the connection,
    // also those it makes only once the client has taken the ones before
    // (the search's blocks of 1 MiB, which no socket takes all at once).
    void testBlocksAskedBeforeTheEndOfTheStreamAreSent()
    {
        const struct {
            const char* what;
            const char* project;
            const char* identifier;
            int blockSize;
            // A search of up to this many blocks; 0: two next blocks.
            int search;
            // The blocks that come: the search's last is the empty one past
            // the end.
            int blocks;
            // The positions of a tuple.
            size_t positions;
        } cases[] = {
            {"two next blocks of P", "demo", "P", 1, 0, 2, 3},
            {"a search of X in blocks of 65,536 tuples", "bench", "X", 65536, 1000, 17, 2},
        };
        for (const auto& c : cases) {
            HostWire client(m_url);
            const int data = client.getData(client.openSession(c.project, 10 * TestSupport::kWaitMs), c.identifier);
            CPPUNIT_ASSERT(data > 0);
            const WireFields opened = client.invoke(
                data, Data::openIterator, WireBody().add(0, HostWire::kCallBack).add(1, c.blockSize).add(2, 0).status(3));
            const int iterator = opened.integer(3);
            CPPUNIT_ASSERT_MESSAGE(c.what, iterator > 0);
            std::string requests;
            if (c.search > 0) {
                requests = client.call(iterator, Iterator::requestSearchBlocks,
                                       WireBody().add(0, 1).add(1, c.search).add(2, std::vector<int>()), nullptr,
                                       false);
            } else {
                for (int b = 0; b < c.blocks; ++b)
                    requests += client.call(iterator, Iterator::requestNextBlock, WireBody().add(0, 1), nullptr, false);
            }
            CPPUNIT_ASSERT(client.send(requests));
            CPPUNIT_ASSERT(::shutdown(client.peer().fd(), SHUT_WR) == 0);
            std::string received;
            CPPUNIT_ASSERT_MESSAGE(c.what, client.peer().closedByPeer(6 * TestSupport::kWaitMs, &received));
            std::vector<int> seqNrs;
            size_t tuples = 0;
            for (size_t at = 0; at + 4 <= received.size();) {
                const uint8_t* frame = reinterpret_cast<const uint8_t*>(received.data()) + at;
                const uint32_t length = wire::getU32(frame);
                CPPUNIT_ASSERT_MESSAGE(c.what, at + 4 + length <= received.size());
                if (length >= wire::kRequestHeader && frame[4] == wire::kRequest &&
                    wire::getI32(frame + 4 + 14) == IteratorCallBack::onDoubleData.id) {
                    const WireFields block(std::string(reinterpret_cast<const char*>(frame) + 4 + wire::kRequestHeader,
                                                       length - wire::kRequestHeader));
                    seqNrs.push_back(block.integer(1));
                    tuples += block.integers(2).size() / c.positions;
                }
                at += 4 + length;
            }
            std::vector<int> expected;
            for (int b = 0; b < c.blocks; ++b)
                expected.push_back(b);
            CPPUNIT_ASSERT_MESSAGE(std::string(c.what) + ": " + std::to_string(seqNrs.size()) + " blocks\n" +
                                       m_host->errorOutput(),
                                   seqNrs == expected);
            // Every tuple of X (a million) once; one in each block of P.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.search > 0 ? size_t(1000000) : size_t(c.blocks), tuples);
        }
        assertServing();
    }

    // The numbers of new labels go in one answer (the client renumbers the
    // labels of a request from it): a client whose greeting says 4 KiB
    // frames gets the numbers of as many labels as one such answer carries
    // (768, the frame less the 1 KiB an answer's own part may take), and is
    // refused, with a message that says how many fit, when it sends one
    // more, or far more; the labels of a refused request are not numbered.
    void testNewLabelsBeyondOneAnswerAreRefused()
    {
        HostWire client(m_url, 4);
        const int session = client.openSession();
        const WireFields got =
            client.invoke(session, Session::getElementSpace,
                          WireBody().add(0, std::string("S0")).add(1, HostWire::kCallBack).status(2));
        const int space = got.integer(1);
        CPPUNIT_ASSERT(space > 0);
        auto labels = [](const std::string& prefix, int count) {
            std::vector<std::string> made;
            for (int k = 0; k < count; ++k)
                made.push_back(prefix + std::to_string(k));
            return made;
        };
        // Sends labels as request requestNr; the answer's numbers and
        // messages.
        auto realise = [&](int requestNr, const std::vector<std::string>& sent, std::vector<int>& numbers) {
            CPPUNIT_ASSERT(client.send(client.call(space, ElementSpace::sendNewLabels,
                                                   WireBody().add(0, requestNr).add(1, sent), nullptr, false)));
            std::string body;
            CPPUNIT_ASSERT_MESSAGE("no numbers for request " + std::to_string(requestNr) + "\n" +
                                       m_host->errorOutput(),
                                   client.callBack(ElementSpaceCallBack::newElementNumbers, body));
            const WireFields answer(body);
            CPPUNIT_ASSERT_EQUAL(requestNr, answer.integer(0));
            numbers = answer.integers(1);
            return answer.messages(2);
        };
        std::vector<int> fitting;
        CPPUNIT_ASSERT_EQUAL(std::string(), realise(1, labels("fits", 768), fitting));
        CPPUNIT_ASSERT_EQUAL(size_t(768), fitting.size());
        for (size_t k = 1; k < fitting.size(); ++k)
            CPPUNIT_ASSERT_EQUAL(fitting[k - 1] + 1, fitting[k]);
        std::vector<int> refused;
        CPPUNIT_ASSERT_EQUAL(std::string("5 769 new labels in one request: their numbers would not fit the 3072 "
                                         "bytes one answer can carry to this client; send at most 768 at a time.; "),
                             realise(2, labels("more", 769), refused));
        CPPUNIT_ASSERT(refused.empty());
        // Far more than one frame's worth: refused the same way, not left
        // unanswered.
        CPPUNIT_ASSERT_EQUAL(std::string("5 5000 new labels in one request: their numbers would not fit the 3072 "
                                         "bytes one answer can carry to this client; send at most 768 at a time.; "),
                             realise(3, labels("many", 5000), refused));
        CPPUNIT_ASSERT(refused.empty());
        // Had the refused request been numbered, its last label would have
        // the 769th number after the first request's.
        std::vector<int> again;
        CPPUNIT_ASSERT_EQUAL(std::string(), realise(4, {"more768"}, again));
        CPPUNIT_ASSERT_EQUAL(size_t(1), again.size());
        CPPUNIT_ASSERT_EQUAL(fitting.back() + 1, again[0]);
        assertServing();
    }

    // A host that serves as many clients as it may refuses the next ones,
    // each with a message; its log says so, but not once for every client.
    // When the host ends (its last client gone) within the ten seconds the
    // refusals held back wait for their line, their count is written then.
    void testRefusalsLoggedSeldom()
    {
        const std::string url = "unix://" + m_folder->path() + "/one.sock";
        HostProcess host({"--listen", url, "--logcfg", warningsToStandardError(), "--max-clients", "1"});
        std::string line;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(line));
        // Holding a session: no newcomer takes its place.
        HostWire served(url);
        CPPUNIT_ASSERT(served.createSession() > 0);
        for (int refused = 0; refused < 30; ++refused) {
            TulkTest::RawPeer client = TulkTest::RawPeer::connectTo(url);
            std::string answer;
            CPPUNIT_ASSERT(client.send(TulkTest::raw::hello()) && client.readFrame(answer));
            CPPUNIT_ASSERT_EQUAL(std::string("it serves at most 1 client at once and has no room now; try again later"),
                                 answer.substr(18));
        }
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), count(host.errorOutput(), "TULK.Listener refused a client of ") <= 2);
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), !host.hasExited());
        served.peer().close();
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.waitForExit());
        CPPUNIT_ASSERT_MESSAGE(host.describeExit() + "\n" + host.errorOutput(), host.exitedWith(0));
        const std::string why = ": it serves at most 1 client at once and has no room now; try again later";
        CPPUNIT_ASSERT_EQUAL_MESSAGE(host.errorOutput(), 30,
                                     timesWarned(host.errorOutput(), "TULK.Listener refused a client of " + url + why,
                                                 "TULK.Listener refused clients of " + url + why));
    }

private:
    // Reads a few hundred bytes of a socket now and then, until it goes.
    class SlowReader {
    public:
        explicit SlowReader(int fd) : m_fd(fd), m_thread([this]() { run(); }) {}
        ~SlowReader()
        {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_stop = true;
            }
            m_wake.notify_all();
            m_thread.join();
        }

    private:
        void run()
        {
            std::unique_lock<std::mutex> lock(m_lock);
            while (!m_wake.wait_for(lock, std::chrono::milliseconds(100), [this]() { return m_stop; })) {
                char bytes[512];
                (void)::recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT);
            }
        }
        const int m_fd;
        std::mutex m_lock;
        std::condition_variable m_wake;
        bool m_stop = false;
        std::thread m_thread;
    };

    // A log configuration that writes warnings and worse to standard error,
    // each as "<logger> <message>".
    std::string warningsToStandardError() { return E2e::writeLogConfig(m_folder->path(), "warn"); }

    // How often text is in log.
    static int count(const std::string& log, const std::string& text)
    {
        int found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++found;
        return found;
    }

    // How many times a warning was raised, by the lines of log: its own
    // lines (line, each with " (N more since the last of these)" when it
    // held N back) and the lines of their own that count those held back
    // (summary, "<summary>: N more since the last of these").
    static int timesWarned(const std::string& log, const std::string& line, const std::string& summary)
    {
        const std::string heldBack = " more since the last of these)";
        int times = 0;
        std::istringstream lines(log);
        for (std::string l; std::getline(lines, l);) {
            if (l.compare(0, summary.size() + 2, summary + ": ") == 0) {
                times += std::atoi(l.c_str() + summary.size() + 2);
            } else if (l.compare(0, line.size(), line) == 0) {
                ++times;
                if (l.size() > heldBack.size() &&
                    l.compare(l.size() - heldBack.size(), heldBack.size(), heldBack) == 0)
                    times += std::atoi(l.c_str() + l.rfind('(') + 1);
            }
        }
        return times;
    }

    // Bytes waiting to be read in a socket.
    static int pendingBytes(int fd)
    {
        int bytes = 0;
        return ::ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
    }

    // A session of demo and an iterator over "P" in blocks of blockSize;
    // the iterator's id.
    static int openIterator(HostWire& wire, int blockSize)
    {
        Handles handles(wire);
        const WireFields opened = wire.invoke(
            handles.data, Data::openIterator, WireBody().add(0, HostWire::kCallBack).add(1, blockSize).add(2, 0).status(3));
        CPPUNIT_ASSERT_EQUAL(std::string(), opened.messages(2));
        CPPUNIT_ASSERT(opened.integer(3) > 0);
        return opened.integer(3);
    }

    // The host still runs and serves a new client to the end of a session.
    void assertServing()
    {
        CPPUNIT_ASSERT_MESSAGE(m_host->describeExit() + "\n" + m_host->errorOutput(), !m_host->hasExited());
        HostWire wire(m_url);
        Handles handles(wire);
        const WireFields closed = wire.invoke(handles.session, Session::close, WireBody().status(0));
        CPPUNIT_ASSERT_EQUAL(std::string(), closed.messages(0));
        CPPUNIT_ASSERT_MESSAGE(m_host->describeExit() + "\n" + m_host->errorOutput(), !m_host->hasExited());
    }

    std::unique_ptr<TempFolder> m_folder;
    std::string m_url;
    std::unique_ptr<HostProcess> m_host;
    std::unique_ptr<HostWire> m_keeper;
};

CPPUNIT_TEST_SUITE_REGISTRATION(HostileClientTest);
