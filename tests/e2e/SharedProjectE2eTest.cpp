// Two sessions of the library attached to one stand-in host share its
// project: what one writes, the other learns through updateData and reads
// back exactly.
#include "CollectingCallBack.h"
#include "HostProcess.h"
#include "TempFolder.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using E2e::HostProcess;
using E2e::TempFolder;

class SharedProjectE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(SharedProjectE2eTest);
    CPPUNIT_TEST(testNewLabelSeenBySecondSession);
    CPPUNIT_TEST(testUpdateDataNamesWhatTheOtherChanged);
    CPPUNIT_TEST(testValuesWrittenByTupleReadBack);
    CPPUNIT_TEST(testLoadOfASetTheOtherChanged);
    CPPUNIT_TEST(testLoadsWhileTheOtherKeepsAdding);
    CPPUNIT_TEST(testTupleOfTheOtherSession);
    CPPUNIT_TEST(testSessionWhoseHostWentAwaySharesWithNoOne);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
        m_folder.reset(new TempFolder());
        const std::string url = "unix://" + m_folder->path() + "/host.sock";
        m_host.reset(new HostProcess({"--listen", url}));
        CPPUNIT_ASSERT_MESSAGE(m_host->errorOutput(), m_host->readLine(m_url));
        m_config.reset(varnu::createDefaultConfig());
        m_config->setInitLogger(false);
        m_first = varnu::openSession(m_url.c_str(), "demo", m_config.get());
        m_second = varnu::openSession(m_url.c_str(), "demo", m_config.get());
        CPPUNIT_ASSERT(m_first && m_second);
    }

    void tearDown() override
    {
        if (m_first)
            m_first->close();
        if (m_second)
            m_second->close();
        m_host.reset();
        m_folder.reset();
    }

    // A label new to the host, added through a subset by one session, is
    // realised by the host and becomes an element of the subset and of its
    // root set for the other session too.
    void testNewLabelSeenBySecondSession()
    {
        varnu::ISetData* seenT0 = m_second->openSet("T0");
        varnu::ISetData* seenS0 = m_second->openSet("S0");
        CPPUNIT_ASSERT(!seenT0->contains("brandnew") && !seenS0->contains("brandnew"));

        varnu::ISetData* t0 = m_first->openSet("T0");
        t0->add("brandnew");
        m_first->updateData(0);

        std::vector<varnu::IData*> changed = askHost();
        CPPUNIT_ASSERT(std::find(changed.begin(), changed.end(), seenT0) != changed.end());
        CPPUNIT_ASSERT(seenT0->contains("BrandNew") && seenS0->contains("brandnew"));
        CPPUNIT_ASSERT_EQUAL(10, seenT0->getCardinality());
        CPPUNIT_ASSERT_EQUAL(20, seenS0->getCardinality());
        t0->close();
        seenT0->close();
        seenS0->close();
    }

    // updateData of one session names exactly the identifiers it holds that
    // the other session changed: not those it holds unchanged, not the
    // changed ones it does not hold.
    void testUpdateDataNamesWhatTheOtherChanged()
    {
        std::vector<varnu::IData*> held;
        for (const char* name : {"count", "title", "scalar", "T1", "T2"})
            held.push_back(m_second->openData(name));
        CPPUNIT_ASSERT(askHost().empty());

        varnu::IScalarData* count = m_first->openScalar("count");
        varnu::IScalarData* title = m_first->openScalar("title");
        varnu::IScalarData* best = m_first->openScalar("best");
        varnu::ISetData* t1 = m_first->openSet("T1");
        count->setValue(41);
        title->setValue("changed");
        best->setValue("five");
        t1->add("diez");
        m_first->updateData(0);

        std::vector<varnu::IData*> changed = askHost();
        std::vector<std::string> names;
        for (varnu::IData* data : changed)
            names.push_back(data->getName());
        std::sort(names.begin(), names.end());
        CPPUNIT_ASSERT(names == std::vector<std::string>({"T1", "count", "title"}));
        CPPUNIT_ASSERT_EQUAL(41, dynamic_cast<varnu::IScalarData*>(held[0])->asInt());
        CPPUNIT_ASSERT(dynamic_cast<varnu::ISetData*>(held[3])->contains("diez"));
        CPPUNIT_ASSERT(askHost().empty());

        for (varnu::IData* data : held)
            data->close();
        for (varnu::IVarnuObject* object : std::vector<varnu::IVarnuObject*>{count, title, best, t1})
            object->close();
    }

    // Values written by tuple into the double identifier "P" and the
    // integer identifier "iP", over tuples the host holds and new ones, read
    // back exactly: by the writer after a read sent them (P) or after
    // updateData (iP), and by the other session, which held both open
    // before the writes and is told they changed.
    void testValuesWrittenByTupleReadBack()
    {
        struct DoubleCase {
            varnu::Tuple tuple;
            double before; // what the host held: 0.0 for a new tuple
            double value;
        };
        const DoubleCase doubles[] = {
            {varnu::Tuple().add("one").add("uno").add("en"), 1.0, 0.1},
            {varnu::Tuple().add("two").add("dos").add("tre"), 14.0, -2.5e-310}, // subnormal
            {varnu::Tuple().add("eight").add("cinco").add("fyra"), 90.0, std::numeric_limits<double>::max()},
            {varnu::Tuple().add("nine").add("nueve").add("nio"), 0.0, 1e300},
            {varnu::Tuple().add("two").add("uno").add("en"), 0.0, -1.0 / 3.0},
        };
        struct IntCase {
            varnu::Tuple tuple;
            int before;
            int value;
        };
        const IntCase ints[] = {
            {varnu::Tuple().add("one").add("uno"), 2, -17},
            {varnu::Tuple().add("seven").add("nueve"), 4, INT_MAX},
            {varnu::Tuple().add("nine").add("nueve"), 0, -INT_MAX},
            {varnu::Tuple().add("seven").add("ocho"), 0, 123456789},
        };
        varnu::IMultiDimData* seenP = m_second->openMultiDim("P");
        varnu::IMultiDimData* seenIP = m_second->openMultiDim("iP");
        for (const DoubleCase& c : doubles)
            CPPUNIT_ASSERT_EQUAL(c.before, seenP->getDouble(c.tuple));
        for (const IntCase& c : ints)
            CPPUNIT_ASSERT_EQUAL(c.before, seenIP->getInt(c.tuple));

        varnu::IMultiDimData* p = m_first->openMultiDim("P");
        varnu::IMultiDimData* ip = m_first->openMultiDim("iP");
        for (const DoubleCase& c : doubles)
            p->setValue(c.tuple, c.value);
        // The first read sends the buffer and waits for the host's answer.
        for (const DoubleCase& c : doubles)
            CPPUNIT_ASSERT_EQUAL(c.value, p->getDouble(c.tuple));
        for (const IntCase& c : ints)
            ip->setValue(c.tuple, c.value);
        m_first->updateData(0);
        for (const IntCase& c : ints)
            CPPUNIT_ASSERT_EQUAL(c.value, ip->getInt(c.tuple));
        CPPUNIT_ASSERT_EQUAL(92, p->getCardinality());
        CPPUNIT_ASSERT_EQUAL(42, ip->getCardinality());

        std::vector<varnu::IData*> changed = askHost();
        std::sort(changed.begin(), changed.end());
        std::vector<varnu::IData*> expected{seenP, seenIP};
        std::sort(expected.begin(), expected.end());
        CPPUNIT_ASSERT(expected == changed);
        for (const DoubleCase& c : doubles)
            CPPUNIT_ASSERT_EQUAL(c.value, seenP->getDouble(c.tuple));
        for (const IntCase& c : ints)
            CPPUNIT_ASSERT_EQUAL(c.value, seenIP->getInt(c.tuple));
        CPPUNIT_ASSERT_EQUAL(92, seenP->getCardinality());

        for (varnu::IVarnuObject* object : std::vector<varnu::IVarnuObject*>{p, ip, seenP, seenIP})
            object->close();
    }

    // A tuple and an element value made through the first session serve
    // the second, which attached at the same URL to the same project: they
    // hold the host's numbers. One that holds a label the first session
    // added and has not sent is refused.
    void testTupleOfTheOtherSession()
    {
        varnu::IMultiDimData* p = m_first->openMultiDim("P");
        varnu::IMultiDimData* seenP = m_second->openMultiDim("P");
        const varnu::Tuple at = varnu::Tuple().add("two").add("dos").add("tre");
        varnu::ITuple* tuple = p->createTuple();
        tuple->setTuple(at);
        CPPUNIT_ASSERT_EQUAL(14.0, seenP->getDouble(tuple));
        seenP->setValue(tuple, 77.5);
        CPPUNIT_ASSERT_EQUAL(77.5, seenP->getDouble(at));

        // The second session's sets take an element of the first.
        varnu::IMultiDimData* ep = m_first->openMultiDim("EP");
        varnu::IElement* tre = ep->createElementValue();
        tre->setLabel("tre");
        varnu::ISetData* seenT2 = m_second->openSet("T2");
        CPPUNIT_ASSERT(seenT2->elementCompatible(tre));
        CPPUNIT_ASSERT(seenT2->contains(tre));

        tuple->getElement(0)->add("brandnew");
        CPPUNIT_ASSERT_THROW(seenP->getDouble(tuple), varnu::InvalidUseException);
        seenT2->close();
        ep->close();
        tuple->close();
        p->close();
        seenP->close();
    }

    // A session whose host went away shares with no one: a host started
    // again at the same URL keeps a project of its own, which numbers its
    // labels anew. The first session's tuple and element value, made while
    // its host was there, are refused by a session of the new host (code 4)
    // instead of naming whatever the new host holds under their numbers;
    // its sets neither hold the element nor take it as theirs.
    void testSessionWhoseHostWentAwaySharesWithNoOne()
    {
        varnu::IMultiDimData* p = m_first->openMultiDim("P");
        varnu::ITuple* tuple = p->createTuple();
        tuple->setTuple(varnu::Tuple().add("two").add("dos").add("tre"));
        varnu::IElement* element = m_first->openMultiDim("EP")->createElementValue();
        element->setLabel("tre");
        CPPUNIT_ASSERT_EQUAL(14.0, p->getDouble(tuple));

        m_host->signal(SIGKILL);
        CPPUNIT_ASSERT(m_host->waitForExit());
        // The first session finds its connection lost.
        TestSupport::CollectingCallBack lost;
        m_first->setCallBack(&lost);
        m_second->setCallBack(&lost);
        // Closed before the call-back goes; what their closes report is the
        // lost connection again.
        struct CloseLost {
            varnu::ISession*& first;
            varnu::ISession*& second;
            ~CloseLost()
            {
                for (varnu::ISession** session : {&first, &second}) {
                    if (*session)
                        (*session)->close();
                    *session = nullptr;
                }
            }
        } closeLost{m_first, m_second};
        CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(tuple));
        CPPUNIT_ASSERT_EQUAL(size_t(1), lost.received.size());
        CPPUNIT_ASSERT_EQUAL(varnu::InternalError, lost.received[0].code);

        m_host.reset(new HostProcess({"--listen", m_url}));
        std::string url;
        CPPUNIT_ASSERT_MESSAGE(m_host->errorOutput(), m_host->readLine(url));
        CPPUNIT_ASSERT_EQUAL(m_url, url);
        varnu::ISession* third = varnu::openSession(m_url.c_str(), "demo", m_config.get());
        CPPUNIT_ASSERT(third);
        struct Close {
            varnu::ISession* session;
            ~Close() { session->close(); }
        } closeThird{third};
        TestSupport::CollectingCallBack reports;
        third->setCallBack(&reports);
        varnu::IMultiDimData* seenP = third->openMultiDim("P");
        varnu::IMultiDimData* seenEP = third->openMultiDim("EP");
        CPPUNIT_ASSERT(seenP && seenEP);
        CPPUNIT_ASSERT_EQUAL(0.0, seenP->getDouble(tuple));
        seenP->setValue(tuple, 1.5);
        seenEP->setValue(varnu::Tuple().add("two").add("dos"), element);
        CPPUNIT_ASSERT_EQUAL(size_t(3), reports.received.size());
        const char* const texts[] = {"P: The tuple belongs to another session.",
                                     "P: The tuple belongs to another session.",
                                     "EP: The element belongs to another session."};
        for (size_t i = 0; i < 3; ++i) {
            CPPUNIT_ASSERT_EQUAL(varnu::InvalidUse, reports.received[i].code);
            CPPUNIT_ASSERT_EQUAL(std::string(texts[i]), std::string(reports.received[i].text));
        }
        // Nothing of it reached the new host.
        CPPUNIT_ASSERT(!seenP->flush() && !seenEP->flush());
        CPPUNIT_ASSERT_EQUAL(14.0, seenP->getDouble(varnu::Tuple().add("two").add("dos").add("tre")));
        varnu::ISetData* seenT2 = third->openSet("T2");
        CPPUNIT_ASSERT(seenT2->contains("tre"));
        CPPUNIT_ASSERT(!seenT2->elementCompatible(element));
        CPPUNIT_ASSERT(!seenT2->contains(element));
        CPPUNIT_ASSERT_EQUAL(size_t(3), reports.received.size());
    }

    // The reader counted T0 before the other session changed it and has not
    // asked what changed since: its load of T0's contents asks the host for
    // numbers that its count no longer describes. It finds out at once and
    // loads what the host holds, without a message.
    void testLoadOfASetTheOtherChanged()
    {
        const struct {
            const char* what;
            std::function<void(varnu::ISetData*)> change;
            int count;
            const char* held;
            const char* gone;
        } cases[] = {
            {"removed", [](varnu::ISetData* t0) { t0->remove("two"); }, 8, "nine", "two"},
            {"added", [](varnu::ISetData* t0) { t0->add("twelve"); }, 9, "twelve", "two"},
            {"added and removed", [](varnu::ISetData* t0) {
                 t0->add("fifteen");
                 t0->add("sixteen");
                 t0->remove("one");
             }, 10, "sixteen", "one"},
        };
        TestSupport::CollectingCallBack messages;
        varnu::ISession* reader = openReader(&messages);
        for (const auto& c : cases) {
            varnu::ISetData* seen = reader->openSet("T0");
            const int before = seen->getCardinality();
            varnu::ISetData* t0 = m_first->openSet("T0");
            c.change(t0);
            m_first->updateData(0);
            t0->close();

            CPPUNIT_ASSERT_MESSAGE(c.what, seen->contains(c.held));
            CPPUNIT_ASSERT_MESSAGE(c.what, !seen->contains(c.gone));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 0, messages.calls);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.count, seen->getCardinality());
            CPPUNIT_ASSERT_MESSAGE(c.what, before != c.count);
            seen->close();
        }
        reader->close();
    }

    // The other session adds to T0 without a pause while the reader loads
    // T0's contents again and again: every load holds the numbers of one
    // answer of the host, with that answer's count; none fails, none waits
    // for numbers the host will not send, none is refused as invalid.
    void testLoadsWhileTheOtherKeepsAdding()
    {
        std::atomic<bool> stop(false);
        std::atomic<int> added(0);
        std::thread writer([&] {
            varnu::ISetData* t0 = m_first->openSet("T0");
            while (!stop.load()) {
                t0->add(("churn" + std::to_string(added.load())).c_str());
                m_first->updateData(0);
                ++added;
            }
            t0->close();
        });
        TestSupport::CollectingCallBack messages;
        varnu::ISession* reader = openReader(&messages);
        int loaded = 0;
        int reads = 0;
        for (; reads < 300 || added.load() < 20; ++reads) {
            varnu::ISetData* t0 = reader->openSet("T0");
            if (t0->contains("nine")) {
                ++loaded;
                CPPUNIT_ASSERT(t0->getCardinality() >= 9);
            }
            t0->close();
        }
        stop = true;
        writer.join();
        reader->close();
        for (const varnu::VarnuMessage& m : messages.received)
            CPPUNIT_FAIL(std::to_string(m.code) + " " + m.text);
        CPPUNIT_ASSERT_EQUAL(reads, loaded);
        CPPUNIT_ASSERT(added.load() > 0);
    }

private:
    // A third session on the host, reporting to callBack, whose waits for
    // the host give up after 20 s.
    varnu::ISession* openReader(varnu::ICallBack* callBack)
    {
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        config->setInitLogger(false);
        config->setTimeout(20);
        varnu::ISession* reader = varnu::openSession(m_url.c_str(), "demo", config.get());
        CPPUNIT_ASSERT(reader);
        reader->setCallBack(callBack);
        return reader;
    }

    // The identifiers the second session holds that changed on the host.
    // The library asks the host what changed after its own writes and
    // procedure runs only (an updateData with nothing of its own to send
    // asks nothing), so a run of "Wait" for 0 ms asks here; it changes
    // nothing itself.
    std::vector<varnu::IData*> askHost()
    {
        varnu::IProcedure* wait = m_second->openProcedure("Wait");
        varnu::IData* milliseconds = wait->getArgument(0);
        dynamic_cast<varnu::IScalarData*>(milliseconds)->setValue(0);
        CPPUNIT_ASSERT_EQUAL(0, wait->run(milliseconds));
        milliseconds->close();
        wait->close();
        std::vector<varnu::IData*> changed;
        m_second->updateData(changed, 0);
        // The argument, written here, is no longer held.
        return changed;
    }

    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<HostProcess> m_host;
    std::string m_url;
    std::unique_ptr<varnu::IConfig> m_config;
    varnu::ISession* m_first = nullptr;
    varnu::ISession* m_second = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(SharedProjectE2eTest);
