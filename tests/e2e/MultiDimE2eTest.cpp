// Multi-dimensional identifiers over the wire: "P" opened on the stand-in
// host, read, written and read again (the write goes out as a one-way flush,
// and the re-read waits until the host's flushComplete has come back from the
// other process, and answers the value written); "P" streamed by a value
// iterator with a search; "id2d" and "iX" written as whole arrays in both
// orders and streamed back. A host killed while a read, its flush, an
// iterator's block or a procedure run waits for it ends the wait at once.
// A client that takes none of its blocks for longer than the host's
// time-out loses its connection, never a block in the middle.
#include "HostProcess.h"
#include "SocketRelay.h"
#include "TempFolder.h"

#include "data/MultiDimAdmin.h"
#include "data/MultiDimIterator.h"
#include "session/Session.h"
#include "sets/Element.h"
#include "testhost/ConnectionWatchTestAccess.h"
#include "testhost/DataTestAccess.h"
#include "testhost/TestWorldTables.h"
#include "CollectingCallBack.h"
#include "Common/Time.h"
#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class MultiDimE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(MultiDimE2eTest);
    CPPUNIT_TEST(testReadWriteReread);
    CPPUNIT_TEST(testStringElementAndScalarViews);
    CPPUNIT_TEST(testUpdateDataReportsScalarAndMultiDim);
    CPPUNIT_TEST(testIterateWithASearch);
    CPPUNIT_TEST(testWholeArrayWrite);
    CPPUNIT_TEST(testWholeArrayThenIterate);
    CPPUNIT_TEST(testHostKilledMidCall);
    CPPUNIT_TEST(testHostGoneBeforeTheLabelsAreKnown);
    CPPUNIT_TEST(testClientPausedPastTheHostsTimeOut);
    CPPUNIT_TEST(testWritesAroundATupleOutsideTheDomainAreKept);
    CPPUNIT_TEST(testDefaultValuesAreNoEntries);
    CPPUNIT_TEST_SUITE_END();

public:
    // log4cxx stays unconfigured (InitLogger off); nothing is written.
    void setUp() override { log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff()); }

    // The stand-in host's demo project, log4cxx left unconfigured.
    static varnu::ISession* openDemo()
    {
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        config->setInitLogger(false);
        config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, "demo", config.get());
        CPPUNIT_ASSERT(session);
        return session;
    }

    // The demo project's "P": the standard test world's 90 tuples over
    // T0 x T1 x T2, row k holding k + 1; ("one", "uno", "en") holds 1.0,
    // ("two", "dos", "tre") 14.0 and ("two", "uno", "en") nothing (the
    // default 0.0).
    void testReadWriteReread()
    {
        varnu::ISession* session = openDemo();

        varnu::IMultiDimData* p = session->openMultiDim("P");
        duzo4rar::MultiDimAdmin* admin = dynamic_cast<duzo4rar::MultiDimAdmin*>(p);
        CPPUNIT_ASSERT(admin);
        CPPUNIT_ASSERT_EQUAL(3, p->getDimension());
        CPPUNIT_ASSERT_EQUAL(90, p->getCardinality());
        varnu::Tuple first;
        first.add("one").add("uno").add("en");
        varnu::Tuple other;
        other.add("two").add("dos").add("tre");
        varnu::Tuple absent;
        absent.add("two").add("uno").add("en");
        CPPUNIT_ASSERT_EQUAL(1.0, p->getDouble(first));
        CPPUNIT_ASSERT_EQUAL(14.0, p->getDouble(other));
        CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(absent));

        p->setValue(first, 2.5);
        const duzo4rar::BufferBase* buffer =
            duzo4rar::MultiDimViewTestAccess::buffer(*duzo4rar::MultiDimAdminTestAccess::main(*admin));
        CPPUNIT_ASSERT_EQUAL(1, buffer->getCard());

        // The re-read sends the entry and returns only once the host's answer
        // brought the identifier's outstanding flushes back to 0 (a wait
        // that ran out would have raised code 7).
        CPPUNIT_ASSERT_EQUAL(2.5, p->getDouble(first));
        CPPUNIT_ASSERT_EQUAL(0, buffer->getCard());
        CPPUNIT_ASSERT_EQUAL(0, duzo4rar::SharedMultiDimTestAccess::pending(admin->getShared()));
        CPPUNIT_ASSERT(!duzo4rar::MultiDimAdminTestAccess::currentFlusher(*admin));

        // The host reports the written identifier as changed.
        std::vector<varnu::IData*> changed;
        session->updateData(changed, 0);
        CPPUNIT_ASSERT(std::find(changed.begin(), changed.end(), static_cast<varnu::IData*>(p)) != changed.end());

        p->close();
        session->close();
        CPPUNIT_ASSERT(E2e::childProcesses().empty());
    }

    // A tuple whose setLabel was refused (a label of the root set S0 that
    // the domain set T0 does not hold) keeps the refused number, and a write
    // through it is buffered between two good ones. The host refuses that
    // one entry, says so once, naming its label, and keeps the writes around
    // it.
    void testWritesAroundATupleOutsideTheDomainAreKept()
    {
        varnu::ISession* session = openDemo();
        TestSupport::CollectingCallBack messages;
        session->setCallBack(&messages);
        varnu::IMultiDimData* p = session->openMultiDim("P");
        varnu::ITuple* outside = p->createTuple();
        outside->getElement(0)->setLabel("eleven");
        outside->getElement(1)->setLabel("uno");
        outside->getElement(2)->setLabel("en");
        CPPUNIT_ASSERT_EQUAL(size_t(1), messages.received.size());
        messages.received.clear();

        varnu::Tuple a;
        a.add("one").add("uno").add("en");
        varnu::Tuple b;
        b.add("two").add("dos").add("tre");
        p->setValue(a, 101.0);
        p->setValue(outside, 102.0);
        p->setValue(b, 103.0);
        p->sync();
        const std::vector<varnu::VarnuMessage> refused = messages.received;
        messages.received.clear();
        CPPUNIT_ASSERT_EQUAL(101.0, p->getDouble(a));
        CPPUNIT_ASSERT_EQUAL(103.0, p->getDouble(b));
        CPPUNIT_ASSERT_EQUAL(90, p->getCardinality());
        CPPUNIT_ASSERT(messages.received.empty());
        CPPUNIT_ASSERT_EQUAL(size_t(1), refused.size());
        // Named by the label the application wrote, not by its number.
        CPPUNIT_ASSERT_EQUAL(std::string("P: 1 of 3 entries refused; the first: 'eleven' at position 0 is not in the set T0"),
                             refused[0].text);
        outside->close();
        p->close();
        session->close();
    }

    // "sP" and "EP" read by tuple; a filter fixing every position of "P"
    // gives a scalar view of (one, dos, tre), holding 3.0, written
    // synchronously and read back.
    void testStringElementAndScalarViews()
    {
        varnu::ISession* session = openDemo();

        varnu::Tuple twoDos;
        twoDos.add("two").add("dos");
        varnu::IMultiDimData* sp = session->openMultiDim("sP");
        CPPUNIT_ASSERT(sp);
        CPPUNIT_ASSERT_EQUAL(varnu::ValueType_String, sp->getValueType());
        CPPUNIT_ASSERT_EQUAL(std::string("cab"), std::string(sp->getString(twoDos)));
        varnu::IMultiDimData* ep = session->openMultiDim("EP");
        CPPUNIT_ASSERT(ep);
        CPPUNIT_ASSERT_EQUAL(varnu::ValueType_Element, ep->getValueType());
        const varnu::IElement* element = ep->getElement(twoDos);
        CPPUNIT_ASSERT(element);
        CPPUNIT_ASSERT_EQUAL(std::string("nio"), std::string(element->getLabel()));
        CPPUNIT_ASSERT_EQUAL(std::string("nio"), std::string(ep->getString(twoDos)));

        varnu::IMultiDimData* p = session->openMultiDim("P");
        varnu::IFilter* filter = p->createFilter();
        filter->restrict(0, "one");
        filter->restrict(1, "dos");
        filter->restrict(2, "tre");
        varnu::IScalarDataView* view = dynamic_cast<varnu::IScalarDataView*>(p->openView(filter));
        filter->close();
        CPPUNIT_ASSERT(view);
        CPPUNIT_ASSERT_EQUAL(0, view->getDimension());
        CPPUNIT_ASSERT_EQUAL(3.0, view->asDouble());
        view->setValue(3.14);
        CPPUNIT_ASSERT_EQUAL(3.14, view->asDouble());
        CPPUNIT_ASSERT_EQUAL(1, view->getCardinality());
        view->close();

        sp->close();
        ep->close();
        p->close();
        session->close();
        CPPUNIT_ASSERT(E2e::childProcesses().empty());
    }

    // A scalar written at once and a value of "P" still in its buffer: the
    // session's flush sends the buffer and waits for its answer, and both
    // come back as changed, each once; a second updateData reports nothing.
    void testUpdateDataReportsScalarAndMultiDim()
    {
        varnu::ISession* session = openDemo();
        varnu::IScalarData* scalar = session->openScalar("scalar");
        varnu::IMultiDimData* p = session->openMultiDim("P");
        CPPUNIT_ASSERT(scalar && p);

        scalar->setValue(6.0);
        varnu::Tuple first;
        first.add("one").add("uno").add("en");
        p->setValue(first, 3.5);
        duzo4rar::MultiDimAdmin* admin = dynamic_cast<duzo4rar::MultiDimAdmin*>(p);
        CPPUNIT_ASSERT_EQUAL(
            1, duzo4rar::MultiDimViewTestAccess::buffer(*duzo4rar::MultiDimAdminTestAccess::main(*admin))->getCard());

        std::vector<varnu::IData*> changed;
        session->updateData(changed, 0);
        std::vector<varnu::IData*> expected{scalar, p};
        std::sort(changed.begin(), changed.end());
        std::sort(expected.begin(), expected.end());
        CPPUNIT_ASSERT(expected == changed);
        CPPUNIT_ASSERT_EQUAL(0, duzo4rar::SharedMultiDimTestAccess::pending(admin->getShared()));

        changed.clear();
        session->updateData(changed, 0);
        CPPUNIT_ASSERT(changed.empty());

        p->close();
        scalar->close();
        session->close();
        CPPUNIT_ASSERT(E2e::childProcesses().empty());
    }

    // The host is killed while a call waits for it, and the session's
    // connection goes with it: whatever the call waits for ends at once with
    // code 9 and the transport's text, in every order of the call's last
    // request and the loss. Request first: the relay between them keeps the
    // request back, so the host never answers it, and the host is killed
    // once the call waits (for one-way requests: once its wait for their
    // answers has begun) -- a read's two-way call, a read that waits for its
    // buffered write's flush, an iterator's first block, a procedure run.
    // Loss first: the host is killed before the call, and the call begins
    // once the client knows; its request then fails as it leaves. Each way
    // the call ends within 2 s of the kill (its time-out, 20 s, is far off),
    // returns its neutral value, and the session still closes, leaving no
    // thread behind.
    void testHostKilledMidCall()
    {
        const int kTimeoutSeconds = TestSupport::kWaitMs / 1000;
        enum Call { BufferedRead, Read, Iterate, Run };
        const struct {
            const char* what;
            Call call;
            bool requestFirst;
            std::string text; // the message, up to the transport's text
        } cases[] = {
            {"flush, request first", BufferedRead, true,
             "P: Connection lost while waiting for flusher to finish flushing: "},
            {"flush, loss first", BufferedRead, false, "P.flushDoubles: "},
            {"read, request first", Read, true, "P.find: "},
            {"read, loss first", Read, false, "P.find: "},
            {"iterate, request first", Iterate, true, "P: Connection lost while waiting for data for the iterator: "},
            {"iterate, loss first", Iterate, false, "P.requestNextBlock: "},
            {"run, request first", Run, true, "Wait: Connection lost while waiting for procedure to finish: "},
            {"run, loss first", Run, false, "Wait.run: "},
        };
        for (const auto& c : cases) {
            E2e::TempFolder folder;
            E2e::HostProcess host({"--listen", "unix://" + folder.path() + "/host.sock"});
            std::string url;
            CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(url));
            E2e::SocketRelay relay(folder.path() + "/relay.sock", folder.path() + "/host.sock");
            const int threads = TestSupport::threadCount();

            std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
            config->setInitLogger(false);
            config->setTimeout(kTimeoutSeconds);
            varnu::ISession* session = varnu::openSession(relay.url().c_str(), "demo", config.get());
            CPPUNIT_ASSERT_MESSAGE(c.what, session);
            const duzo4rar::ConnectionWatch& watch = *dynamic_cast<duzo4rar::Session&>(*session).getConnectionWatch();
            TestSupport::CollectingCallBack callBack;
            session->setCallBack(&callBack);
            varnu::IMultiDimData* p = session->openMultiDim("P");
            varnu::Tuple first;
            first.add("one").add("uno").add("en");
            // The host answers, and the labels of P's domains are known.
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1.0, p->getDouble(first));
            varnu::IIterator* it = nullptr;
            varnu::IProcedure* proc = nullptr;
            varnu::IData* argument = nullptr;
            if (c.call == BufferedRead)
                p->setValue(first, 7.5);
            if (c.call == Iterate) {
                // 4 tuples a block, one block ahead; none asked for yet.
                it = p->createIterator(4);
                CPPUNIT_ASSERT_MESSAGE(c.what, it);
            }
            if (c.call == Run) {
                // "Wait" runs a minute unless its argument says otherwise;
                // the argument's write reaches the host now, so that the run
                // sends nothing but itself.
                proc = session->openProcedure("Wait");
                CPPUNIT_ASSERT_MESSAGE(c.what, proc);
                argument = proc->getArgument(0);
                varnu::IScalarData* ms = dynamic_cast<varnu::IScalarData*>(argument);
                CPPUNIT_ASSERT_MESSAGE(c.what, ms);
                ms->setValue(60000);
                session->updateData(0);
            }
            CPPUNIT_ASSERT_MESSAGE(c.what, callBack.received.empty());

            Common::Time killedAt;
            std::atomic<bool> killed(false);
            std::thread killer;
            if (c.requestFirst) {
                relay.holdClient();
                const bool waits = c.call != Read;
                killer = std::thread([&, waits] {
                    if (TestSupport::waitFor([&] {
                            return relay.held() > 0 &&
                                   (!waits || duzo4rar::ConnectionWatchTestAccess::waits(watch) > 0);
                        })) {
                        killedAt = Common::Time::Now();
                        host.signal(SIGKILL);
                        killed = true;
                    }
                });
            } else {
                killedAt = Common::Time::Now();
                host.signal(SIGKILL);
                killed = TestSupport::waitFor([&] { return watch.isLost(); });
            }
            switch (c.call) {
            case BufferedRead:
            case Read:
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0.0, p->getDouble(first));
                break;
            case Iterate:
                CPPUNIT_ASSERT_MESSAGE(c.what, !it->next());
                break;
            case Run:
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, proc->run(argument));
                break;
            }
            const Common::Time ended = Common::Time::Now();
            if (killer.joinable())
                killer.join();

            CPPUNIT_ASSERT_MESSAGE(c.what, killed);
            std::string texts;
            for (const varnu::VarnuMessage& m : callBack.received)
                texts += std::to_string(m.code) + " " + m.text + "; ";
            CPPUNIT_ASSERT_EQUAL_MESSAGE(texts, size_t(1), callBack.received.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(texts, varnu::InternalError, callBack.received[0].code);
            const std::string expected = c.text + "connection to " + relay.url() + " lost: ";
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, expected, callBack.received[0].text.substr(0, expected.size()));
            CPPUNIT_ASSERT_MESSAGE(c.what + std::string(": took ") + std::to_string((ended - killedAt).InMilliseconds()) +
                                       " ms",
                                   ended - killedAt < Common::TimeDelta::FromSeconds(2));

            if (it)
                it->close();
            if (proc)
                proc->close();
            p->close();
            session->close();
            CPPUNIT_ASSERT_MESSAGE(c.what, host.waitForExit());
            // (At most as many as before: a thread of an earlier test may
            // have been ending when they were counted.)
            CPPUNIT_ASSERT_MESSAGE(c.what, TestSupport::waitFor([&] { return TestSupport::threadCount() <= threads; }));
        }
    }

    // A client whose frames are 4 KiB iterates over bench's "X" with a
    // million tuples ahead (blocks of 192 tuples, 343 asked for at once)
    // and takes none of them for longer than the host's time-out (10 s), as
    // a process stopped in a debugger would: its relay reads nothing the host
    // sends, and the host's sends wait. A block the host cannot send within
    // its time-out ends the connection, rather than being dropped while the
    // next ones go: let go, the client reads every value that came before,
    // in order, with no block missing among them, and then code 9 for the
    // lost connection, once.
    void testClientPausedPastTheHostsTimeOut()
    {
        const int kAfterHostTimeOutMs = 10 * 10000;
        E2e::TempFolder folder;
        E2e::HostProcess host({"--listen", "unix://" + folder.path() + "/host.sock"});
        std::string url;
        CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(url));
        E2e::SocketRelay relay(folder.path() + "/relay.sock", folder.path() + "/host.sock");
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        config->setInitLogger(false);
        // Longer than the host's time-out and the test's wait for it.
        config->setTimeout(2 * kAfterHostTimeOutMs / 1000);
        config->setCommunicationConfig("{\"maxFrameSize\": 4096}");
        varnu::ISession* session = varnu::openSession(relay.url().c_str(), "bench", config.get());
        CPPUNIT_ASSERT(session);
        TestSupport::CollectingCallBack callBack;
        session->setCallBack(&callBack);
        varnu::IMultiDimData* x = session->openMultiDim("X");
        CPPUNIT_ASSERT(x);
        varnu::IIterator* it = x->createIterator(nullptr, 65536);
        CPPUNIT_ASSERT(it);

        relay.holdHost();
        std::vector<double> values;
        std::thread reader([&] {
            while (it->next())
                values.push_back(it->asDouble());
        });
        const bool dropped = relay.hostHungUp(kAfterHostTimeOutMs);
        relay.releaseHost();
        reader.join();
        CPPUNIT_ASSERT_MESSAGE("the host kept the connection of a client that took nothing", dropped);

        // (i, j) holds 1000 i + j, in order: the n-th value read is that of
        // the n-th tuple, whole blocks of them.
        CPPUNIT_ASSERT(!values.empty());
        CPPUNIT_ASSERT(values.size() < 1000000);
        CPPUNIT_ASSERT_EQUAL(size_t(0), values.size() % 192);
        for (size_t n = 0; n < values.size(); ++n) {
            if (values[n] != 1000.0 * static_cast<double>(n / 1000 + 1) + static_cast<double>(n % 1000 + 1))
                CPPUNIT_FAIL("value " + std::to_string(n) + " is " + std::to_string(values[n]));
        }
        // The wait for the next block, or the request for one more, meets
        // the lost connection, whichever comes first.
        CPPUNIT_ASSERT_EQUAL(size_t(1), callBack.received.size());
        const varnu::VarnuMessage& failure = callBack.received[0];
        CPPUNIT_ASSERT_EQUAL(varnu::InternalError, failure.code);
        CPPUNIT_ASSERT_MESSAGE(failure.text, failure.text.compare(0, 1, "X") == 0 &&
                                                 failure.text.find(": connection to " + relay.url() + " lost: ") !=
                                                     std::string::npos);
        it->close();
        x->close();
        session->close();
    }

    // The host is gone before a view has looked up a label in its domain
    // sets (or its range set): the look-up fails in the remote layer, on a
    // set the application did not use, yet the read or write reports it as
    // its own: one message, code 9, "<identifier>.<operation>: " and the
    // transport's text (after the wait it ended, where a set's request was
    // under way), never the set's name or the look-up's operation.
    // A view whose sets knew their labels before fails in its own remote
    // call or wait and names itself as before (testHostKilledMidCall).
    void testHostGoneBeforeTheLabelsAreKnown()
    {
        varnu::Tuple three;
        three.add("one").add("uno").add("en");
        varnu::Tuple two;
        two.add("one").add("uno");
        const std::vector<double> wholeArray(81, 1.0);
        const struct {
            const char* what;
            const char* identifier;
            const char* operation;
            std::function<void(varnu::IMultiDimData&)> call;
        } cases[] = {
            {"write", "P", "setValue", [&](varnu::IMultiDimData& d) { d.setValue(three, 7.5); }},
            {"read", "P", "getDouble", [&](varnu::IMultiDimData& d) { d.getDouble(three); }},
            {"insert", "P", "insert", [&](varnu::IMultiDimData& d) { d.insert(three, 7.5); }},
            {"integer read", "iP", "getInt", [&](varnu::IMultiDimData& d) { d.getInt(two); }},
            {"text write", "sP", "setValue", [&](varnu::IMultiDimData& d) { d.setValue(two, "abc"); }},
            {"text read", "sP", "getString", [&](varnu::IMultiDimData& d) { d.getString(two); }},
            {"element write by label", "EP", "setValue", [&](varnu::IMultiDimData& d) { d.setValue(two, "en"); }},
            {"element read", "EP", "getElement", [&](varnu::IMultiDimData& d) { d.getElement(two); }},
            {"whole array", "id2d", "setValues",
             [&](varnu::IMultiDimData& d) { d.setValues(wholeArray.data(), static_cast<int>(wholeArray.size())); }},
        };
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + " (" + c.identifier + ")";
            E2e::TempFolder folder;
            E2e::HostProcess host({"--listen", "unix://" + folder.path() + "/host.sock"});
            std::string url;
            CPPUNIT_ASSERT_MESSAGE(host.errorOutput(), host.readLine(url));
            std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
            config->setInitLogger(false);
            varnu::ISession* session = varnu::openSession(url.c_str(), "demo", config.get());
            CPPUNIT_ASSERT_MESSAGE(what, session);
            const duzo4rar::ConnectionWatch& watch = *dynamic_cast<duzo4rar::Session&>(*session).getConnectionWatch();
            TestSupport::CollectingCallBack callBack;
            session->setCallBack(&callBack);
            varnu::IMultiDimData* data = session->openMultiDim(c.identifier);
            CPPUNIT_ASSERT_MESSAGE(what, data);

            host.signal(SIGKILL);
            CPPUNIT_ASSERT_MESSAGE(what, TestSupport::waitFor([&] { return watch.isLost(); }));
            c.call(*data);

            const std::vector<std::string> texts = TestSupport::takeCodedTexts(callBack);
            std::string all;
            for (const std::string& t : texts)
                all += t + "; ";
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + all, size_t(1), texts.size());
            // The transport's text follows at once, or after the wait the
            // loss ended ("Connection lost while waiting for <what>: "),
            // where a set's request had left before the loss.
            const std::string head = "9 " + std::string(c.identifier) + "." + c.operation + ": ";
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": " + all, head, texts[0].substr(0, head.size()));
            const std::string transport = "connection to " + url + " lost: ";
            CPPUNIT_ASSERT_MESSAGE(what + ": " + all,
                                   texts[0].compare(head.size(), transport.size(), transport) == 0 ||
                                       (texts[0].compare(head.size(), 34, "Connection lost while waiting for ") == 0 &&
                                        texts[0].find(": " + transport, head.size()) != std::string::npos));

            data->close();
            session->close();
            TestSupport::takeCodedTexts(callBack);
            CPPUNIT_ASSERT_MESSAGE(what, host.waitForExit());
        }
    }

    // Every value of "P" in tuple order, blocks sent ahead by the host's own
    // threads: the world's 90 tuples, each holding its row number. A search
    // lands on the first tuple at or after its key, and next() goes on from
    // there.
    void testIterateWithASearch()
    {
        using duzo4rar::TestWorldTables;
        varnu::ISession* session = openDemo();
        varnu::IMultiDimData* p = session->openMultiDim("P");
        const int tuplesAhead[] = {10, 4};
        for (int ahead : tuplesAhead) {
            const std::string what = "TuplesAhead " + std::to_string(ahead);
            varnu::IIterator* it = p->createIterator(ahead);
            CPPUNIT_ASSERT_MESSAGE(what, it);
            int count = 0;
            while (it->next()) {
                CPPUNIT_ASSERT_MESSAGE(what, count < TestWorldTables::Rows3DCount);
                const varnu::ITuple* tuple = it->tuple();
                for (int i = 0; i < 3; ++i) {
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(what + " row " + std::to_string(count),
                                                 TestWorldTables::Tuples3D[count].elements[i],
                                                 elementNr(tuple->getElement(i)));
                }
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, count + 1.0, it->asDouble());
                ++count;
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, TestWorldTables::Rows3DCount, count);

            duzo4rar::MultiDimIterator* iterator = dynamic_cast<duzo4rar::MultiDimIterator*>(it);
            varnu::Tuple key;
            key.add("five").add("cinco").add("fyra"); // (5,5,4) is no tuple of P: (5,6,8) follows it
            CPPUNIT_ASSERT_MESSAGE(what, iterator->lowerBound(key));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 38.0, it->asDouble());
            CPPUNIT_ASSERT_MESSAGE(what, it->next());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 39.0, it->asDouble());
            it->close();
        }
        p->close();
        closeDemo(session);
    }

    // A whole array written row-major to "id2d" (T0 x T1, 81 values), then
    // sync(): read back by tuple, and updateData reports "id2d".
    void testWholeArrayWrite()
    {
        varnu::ISession* session = openDemo();
        varnu::IMultiDimData* id2d = session->openMultiDim("id2d");
        std::vector<double> values;
        for (int a = 1; a <= 9; ++a) {
            for (int b = 1; b <= 9; ++b)
                values.push_back(10.0 * a + b);
        }
        id2d->setValues(values.data(), static_cast<int>(values.size()));
        id2d->sync();
        std::vector<varnu::IData*> changed;
        session->updateData(changed, 0);
        CPPUNIT_ASSERT(std::find(changed.begin(), changed.end(), static_cast<varnu::IData*>(id2d)) != changed.end());
        varnu::Tuple tuple;
        tuple.add("four").add("nueve");
        CPPUNIT_ASSERT_EQUAL(49.0, id2d->getDouble(tuple));
        CPPUNIT_ASSERT_EQUAL(81, id2d->getCardinality());
        id2d->close();
        closeDemo(session);
    }

    // A whole array written to a 2-D identifier, row-major and then
    // column-major over the same entries, each followed by one iterator pass
    // that must give every tuple of the domain once, in the host's order, with
    // the value the array put there. "iX" is not square (6 x 9), so a
    // transposed order cannot pass for the right one; its first domain is an
    // integer subset, whose tuples the iterator gives by integer.
    void testWholeArrayThenIterate()
    {
        using duzo4rar::TestWorldTables;
        const std::vector<int> labels(TestWorldTables::DomainElements,
                                      TestWorldTables::DomainElements + TestWorldTables::DomainSize);
        const std::vector<int> integers(TestWorldTables::SubIntValues,
                                        TestWorldTables::SubIntValues + TestWorldTables::SubIntSize);
        const struct {
            const char* name;
            Domain first;
            Domain second;
        } identifiers[] = {
            {"id2d", {labels, false}, {labels, false}},
            {"iX", {integers, true}, {labels, false}},
        };
        varnu::ISession* session = openDemo();
        for (const auto& id : identifiers) {
            varnu::IMultiDimData* data = session->openMultiDim(id.name);
            CPPUNIT_ASSERT_MESSAGE(id.name, data);
            const size_t rows = id.first.keys.size();
            const size_t columns = id.second.keys.size();
            for (bool columnMajor : {false, true}) {
                const std::string what = std::string(id.name) + (columnMajor ? " column-major" : " row-major");
                std::vector<double> values(rows * columns);
                for (size_t k = 0; k < values.size(); ++k)
                    values[k] = (columnMajor ? 2000.0 : 1000.0) + static_cast<double>(k) + 0.25;
                if (columnMajor)
                    data->setValuesCMO(values.data(), static_cast<int>(values.size()));
                else
                    data->setValues(values.data(), static_cast<int>(values.size()));
                data->sync();

                // 7 tuples a block: the last block of either identifier is short.
                varnu::IIterator* it = data->createIterator(7);
                CPPUNIT_ASSERT_MESSAGE(what, it);
                size_t n = 0;
                while (it->next()) {
                    CPPUNIT_ASSERT_MESSAGE(what, n < values.size());
                    const size_t row = n / columns;
                    const size_t column = n % columns;
                    const std::string at = what + " tuple " + std::to_string(n);
                    const varnu::ITuple* tuple = it->tuple();
                    CPPUNIT_ASSERT_MESSAGE(at, tuple);
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(at, id.first.keys[row], id.first.key(tuple->getElement(0)));
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(at, id.second.keys[column], id.second.key(tuple->getElement(1)));
                    const size_t index = columnMajor ? column * rows + row : row * columns + column;
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(at, values[index], it->asDouble());
                    ++n;
                }
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, values.size(), n);
                it->close();
            }
            data->close();
        }
        closeDemo(session);
    }

    // A value written as its kind's default (0.0, 0, "", the empty element)
    // is no entry of the host's: written over an entry it removes it,
    // written to a tuple without one it adds none, whichever road takes it
    // there (the identifier's buffer, an opened view's buffer, a scalar
    // view, a whole array). The host's count and an iterator pass agree
    // after every road, and no default value is streamed.
    void testDefaultValuesAreNoEntries()
    {
        struct Kind {
            const char* name;
            // The labels of the tuples written: entries and tuples without
            // one, one of each per road; the whole array goes over the
            // positions after "three".
            std::vector<std::vector<const char*> > entries;
            std::vector<std::vector<const char*> > absent;
            std::function<void(varnu::IDataView&, const varnu::Tuple&)> writeDefault;
            std::function<void(varnu::IScalarData&)> scalarDefault;
            // A whole array of count values: the first one not the default.
            std::function<void(varnu::IDataView&, int count)> wholeArray;
            std::function<bool(varnu::IIterator&)> atDefault;
        };
        const std::vector<std::vector<const char*> > pairs = {{"one", "uno"}, {"one", "dos"}, {"one", "seis"}};
        const std::vector<std::vector<const char*> > absentPairs = {
            {"one", "tres"}, {"one", "cuatro"}, {"one", "cinco"}};
        const char* const noLabel = "";
        const Kind kinds[] = {
            {"P",
             {{"one", "uno", "en"}, {"one", "uno", "tvao"}, {"one", "dos", "tre"}},
             {{"one", "uno", "tre"}, {"one", "uno", "fyra"}, {"one", "uno", "fem"}},
             [](varnu::IDataView& view, const varnu::Tuple& t) { view.setValue(t, 0.0); },
             [](varnu::IScalarData& scalar) { scalar.setValue(0.0); },
             [](varnu::IDataView& view, int count) { wholeArray(view, count, 0.0, 7.5); },
             [](varnu::IIterator& it) { return it.asDouble() == 0.0; }},
            {"iP", pairs, absentPairs, [](varnu::IDataView& view, const varnu::Tuple& t) { view.setValue(t, 0); },
             [](varnu::IScalarData& scalar) { scalar.setValue(0); },
             [](varnu::IDataView& view, int count) { wholeArray(view, count, 0, 7); },
             [](varnu::IIterator& it) { return it.asInt() == 0; }},
            {"sP", pairs, absentPairs,
             [noLabel](varnu::IDataView& view, const varnu::Tuple& t) { view.setValue(t, noLabel); },
             [noLabel](varnu::IScalarData& scalar) { scalar.setValue(noLabel); },
             [noLabel](varnu::IDataView& view, int count) { wholeArray(view, count, noLabel, "text"); },
             [](varnu::IIterator& it) { return it.asString().empty(); }},
            {"EP", pairs, absentPairs,
             [noLabel](varnu::IDataView& view, const varnu::Tuple& t) { view.setValue(t, noLabel); },
             [noLabel](varnu::IScalarData& scalar) { scalar.setValue(noLabel); },
             [noLabel](varnu::IDataView& view, int count) { wholeArray(view, count, noLabel, "en"); },
             [](varnu::IIterator& it) { return it.asElement()->isEmpty(); }},
        };
        for (const Kind& kind : kinds) {
            varnu::ISession* session = openDemo();
            // A failed check leaves nothing open behind it.
            struct CloseAtEnd {
                varnu::ISession*& session;
                ~CloseAtEnd()
                {
                    if (session)
                        session->close();
                }
            } closeAtEnd{session};
            varnu::IMultiDimData* data = session->openMultiDim(kind.name);
            CPPUNIT_ASSERT_MESSAGE(kind.name, data);
            auto tupleOf = [](const std::vector<const char*>& labels, size_t from) {
                varnu::Tuple t;
                for (size_t i = from; i < labels.size(); ++i)
                    t.add(labels[i]);
                return t;
            };
            // A filter fixing the first `fixed` labels of labels.
            auto fixing = [&](const std::vector<const char*>& labels, size_t fixed) {
                varnu::IFilter* filter = data->createFilter();
                for (size_t i = 0; i < fixed; ++i)
                    filter->restrict(static_cast<int>(i), labels[i]);
                return filter;
            };
            // What the host holds: counted by an iterator, which must stream
            // no default, and by the host's count.
            auto hostEntries = [&](const std::string& what, varnu::IDataView& over) {
                std::vector<varnu::IData*> changed;
                session->updateData(changed, 0);
                varnu::IIterator* it = over.createIterator(50);
                CPPUNIT_ASSERT_MESSAGE(what, it);
                int n = 0;
                int defaults = 0;
                while (it->next()) {
                    defaults += kind.atDefault(*it) ? 1 : 0;
                    ++n;
                }
                it->close();
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": default values streamed", 0, defaults);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what + ": the host's count", n, over.getCardinality());
                return n;
            };
            const std::string name = kind.name;
            int expected = hostEntries(name + " at the start", *data);
            const size_t d = static_cast<size_t>(data->getDimension());

            // The identifier's own buffer.
            kind.writeDefault(*data, tupleOf(kind.entries[0], 0));
            kind.writeDefault(*data, tupleOf(kind.absent[0], 0));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name + ", buffer", --expected, hostEntries(name + ", buffer", *data));

            // An opened view's buffer: the first position fixed.
            varnu::IFilter* first = fixing(kind.entries[1], 1);
            varnu::IDataView* view = data->openView(first);
            first->close();
            CPPUNIT_ASSERT_MESSAGE(name + ", view", view);
            kind.writeDefault(*view, tupleOf(kind.entries[1], 1));
            kind.writeDefault(*view, tupleOf(kind.absent[1], 1));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name + ", view", --expected, hostEntries(name + ", view", *data));
            view->close();

            // Scalar views: every position fixed.
            for (const auto* labels : {&kind.entries[2], &kind.absent[2]}) {
                varnu::IFilter* all = fixing(*labels, d);
                varnu::IScalarDataView* scalar = dynamic_cast<varnu::IScalarDataView*>(data->openView(all));
                all->close();
                CPPUNIT_ASSERT_MESSAGE(name + ", scalar view", scalar);
                kind.scalarDefault(*scalar);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(name + ", scalar view", 0, scalar->getCardinality());
                scalar->close();
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name + ", scalar view", --expected, hostEntries(name + ", scalar view", *data));

            // A whole array over the positions after "three": one value of
            // it is no default.
            const std::vector<const char*> three = {"three"};
            varnu::IFilter* slice = fixing(three, 1);
            varnu::IDataView* rest = data->openView(slice);
            slice->close();
            CPPUNIT_ASSERT_MESSAGE(name + ", whole array", rest);
            const int before = hostEntries(name + ", the slice before", *rest);
            CPPUNIT_ASSERT_MESSAGE(name + ", the slice before", before > 1);
            kind.wholeArray(*rest, d == 2 ? 9 : 81);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name + ", the slice", 1, hostEntries(name + ", the slice", *rest));
            expected += 1 - before;
            CPPUNIT_ASSERT_EQUAL_MESSAGE(name + ", whole array", expected, hostEntries(name + ", whole array", *data));
            rest->close();
            data->close();
            varnu::ISession* closing = session;
            session = nullptr;
            closeDemo(closing);
        }
    }

private:
    // A domain set of a 2-D identifier: its elements' keys in the host's
    // order, label element numbers or integers.
    struct Domain {
        std::vector<int> keys;
        bool integer;
        int key(const varnu::IElement* element) const
        {
            return integer ? element->getIntLabel() : elementNr(element);
        }
    };

    // A whole array of count values written through view: the first value
    // first, every other one value.
    template <class T>
    static void wholeArray(varnu::IDataView& view, int count, T value, T first)
    {
        std::vector<T> values(static_cast<size_t>(count), value);
        values[0] = first;
        view.setValues(values.data(), count);
    }

    static void closeDemo(varnu::ISession* session)
    {
        session->close();
        CPPUNIT_ASSERT(E2e::childProcesses().empty());
    }
    static int elementNr(const varnu::IElement* element)
    {
        return dynamic_cast<const duzo4rar::Element*>(element)->getElementNr();
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(MultiDimE2eTest);
