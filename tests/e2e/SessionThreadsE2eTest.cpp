// Two sessions used on two threads at once, as Varnu.h allows: each starts
// its own host and, round after round, writes a scalar, values by tuple, a
// new label and a whole array, and reads each back from the host, while the
// other does the same. Both open their sessions together, so the process's
// one logging set-up is raced too. In the tsan build this shows that the
// sessions share nothing unguarded.
//
// A program of its own: the first openSession of the process takes logging
// over (InitLogger is left set, as an application leaves it).
#include "HostProcess.h"
#include "TestSupport.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kRounds = 3;
const char* const kT0[] = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

// Lets the threads go on together once all have arrived.
class StartLine {
public:
    explicit StartLine(int threads) : m_waiting(threads) {}
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (--m_waiting == 0)
            m_allThere.notify_all();
        m_allThere.wait(lock, [this] { return m_waiting == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_allThere;
    int m_waiting;
};

// What one thread found wrong, one line each.
class Findings {
public:
    explicit Findings(int thread) : m_thread(thread) {}
    template <class T>
    void expectEqual(const std::string& what, const T& expected, const T& actual)
    {
        if (!(expected == actual)) {
            std::ostringstream line;
            line << "thread " << m_thread << ", " << what << ": expected " << expected << ", got " << actual << "\n";
            m_text += line.str();
        }
    }
    void add(const std::string& what) { m_text += "thread " + std::to_string(m_thread) + ": " + what + "\n"; }
    const std::string& text() const { return m_text; }

private:
    int m_thread;
    std::string m_text;
};

struct Closer {
    template <class T>
    void operator()(T* object) const { object->close(); }
};
template <class T>
using Held = std::unique_ptr<T, Closer>;

void oneRound(varnu::ISession* session, int thread, int round, Findings& findings)
{
    const std::string at = "round " + std::to_string(round) + ", ";
    const int mark = 1000 * (thread + 1) + round;

    // A scalar, read back by a new open after the last reference went.
    {
        Held<varnu::IScalarData> count(session->openScalar("count"));
        count->setValue(mark);
    }
    Held<varnu::IScalarData> count(session->openScalar("count"));
    findings.expectEqual(at + "count", mark, count->asInt());

    // Values by tuple: buffered, sent by the first read.
    Held<varnu::IMultiDimData> p(session->openMultiDim("P"));
    for (int i = 0; i < 9; ++i)
        p->setValue(varnu::Tuple().add(kT0[i]).add("dos").add("tre"), mark + i / 10.0);
    for (int i = 0; i < 9; ++i)
        findings.expectEqual(at + "P at " + kT0[i], mark + i / 10.0,
                             p->getDouble(varnu::Tuple().add(kT0[i]).add("dos").add("tre")));

    // A label new to the host, realised by the flush.
    Held<varnu::ISetData> t0(session->openSet("T0"));
    const std::string label = "thread" + std::to_string(thread) + "round" + std::to_string(round);
    t0->add(label.c_str());
    session->updateData(0);
    findings.expectEqual(at + "T0 holds " + label, true, t0->contains(label.c_str()));
    findings.expectEqual(at + "T0's cardinality", 9 + round + 1, t0->getCardinality());

    // A whole array through a view of "P" at "one", read back by an
    // iterator.
    Held<varnu::IFilter> filter(p->createFilter());
    filter->restrict(0, "one");
    Held<varnu::IDataView> slice(p->openView(filter.get()));
    std::vector<double> values(81);
    double sum = 0.0;
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = mark + static_cast<double>(i);
        sum += values[i];
    }
    slice->setValues(values.data(), static_cast<int>(values.size()));
    Held<varnu::IIterator> entries(slice->createIterator(16));
    int n = 0;
    double read = 0.0;
    while (entries->next()) {
        ++n;
        read += entries->asDouble();
    }
    findings.expectEqual(at + "entries at 'one'", 81, n);
    findings.expectEqual(at + "their sum", sum, read);
}

std::string runSession(int thread, StartLine& startLine)
{
    Findings findings(thread);
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
    startLine.arriveAndWait();
    try {
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, "demo", config.get());
        try {
            for (int round = 0; round < kRounds; ++round)
                oneRound(session, thread, round, findings);
        } catch (...) {
            session->close();
            throw;
        }
        session->close();
    } catch (const std::exception& e) {
        findings.add(std::string("failed: ") + e.what());
    }
    return findings.text();
}

} // namespace

class SessionThreadsE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(SessionThreadsE2eTest);
    CPPUNIT_TEST(testTwoSessionsOnTwoThreads);
    CPPUNIT_TEST_SUITE_END();

public:
    void testTwoSessionsOnTwoThreads()
    {
        StartLine startLine(2);
        std::string found[2];
        std::thread first([&] { found[0] = runSession(0, startLine); });
        std::thread second([&] { found[1] = runSession(1, startLine); });
        first.join();
        second.join();
        CPPUNIT_ASSERT_MESSAGE(found[0] + found[1], found[0].empty() && found[1].empty());
        // Both hosts ended with their sessions.
        CPPUNIT_ASSERT(TestSupport::waitFor([] { return E2e::childProcesses().empty(); }));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(SessionThreadsE2eTest);
