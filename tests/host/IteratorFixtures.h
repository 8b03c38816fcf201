#ifndef HOSTTEST_ITERATORFIXTURES_H
#define HOSTTEST_ITERATORFIXTURES_H

// What the tests of the host's iterators, of its pool and of its signal
// watch share: a gate that holds a client's blocks, a counter of the blocks a
// client is sent, a small project to iterate over, thread starts refused as
// at the process's thread limit, and a child process to run a test's body in.

#include "Entries.h"
#include "HostThread.h"
#include "ProjectDescription.h"
#include "StoreTypes.h"

#include "duveSkel.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace e8host {

// Reaches HostThread's seam.
class HostThreadTestAccess {
public:
    static void refuse(bool refused) { HostThread::s_refused = refused; }
};

} // namespace e8host

namespace HostTest {

// While it lives, every thread start of the host fails as the system fails
// one at the process's thread limit.
struct ThreadStartsRefused {
    ThreadStartsRefused() { e8host::HostThreadTestAccess::refuse(true); }
    ~ThreadStartsRefused() { e8host::HostThreadTestAccess::refuse(false); }
    ThreadStartsRefused(const ThreadStartsRefused&) = delete;
    ThreadStartsRefused& operator=(const ThreadStartsRefused&) = delete;
};

// Holds whoever passes it until it is opened: a client that reads nothing.
class Gate {
public:
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this]() { return m_open; });
        --m_waiting;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // Opens the gate when it goes, so that a failed check does not leave
    // the threads that wait there waiting for ever.
    struct Opener {
        Gate& gate;
        ~Opener() { gate.open(); }
    };
    int waiting()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_waiting;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

// Counts the blocks of one request as they come, and whether their sequence
// numbers came in order from 0 and only the first blocks held entries. From
// block failFrom on (when not negative) it throws, as a client's proxy does
// once the connection is gone; with a gate, each block waits there first.
// With another counter watched, the first block notes how many blocks that
// one had had by then.
class BlockCounter : public DUVE::IteratorCallBackSkeleton {
public:
    explicit BlockCounter(int failFrom = -1, Gate* gate = nullptr, BlockCounter* watched = nullptr)
        : m_failFrom(failFrom), m_gate(gate), m_watched(watched)
    {
    }

    void onDoubleData(const int&, const int& seqNr, const std::vector<int>&, const std::vector<double>& values,
                      const DUVE::Status&) override
    {
        if (m_gate)
            m_gate->pass();
        const int count = m_count.load();
        if (m_watched && count == 0)
            m_watchedBefore = m_watched->m_count.load();
        if (m_failFrom >= 0 && count >= m_failFrom) {
            m_count = count + 1;
            throw std::runtime_error("connection lost");
        }
        if (seqNr != count || (m_emptySeen && !values.empty()))
            m_ordered = false;
        if (values.empty())
            m_emptySeen = true;
        else
            m_entries += static_cast<int>(values.size());
        m_count = count + 1;
    }
    void onIntData(const int&, const int&, const std::vector<int>&, const std::vector<int>&,
                   const DUVE::Status&) override
    {
        m_ordered = false;
    }
    void onBoolData(const int&, const int&, const std::vector<int>&, const std::vector<bool>&,
                    const DUVE::Status&) override
    {
        m_ordered = false;
    }
    void onStringData(const int&, const int&, const std::vector<int>&, const std::vector<std::string>&,
                      const DUVE::Status&) override
    {
        m_ordered = false;
    }

    const int m_failFrom;
    Gate* const m_gate;
    BlockCounter* const m_watched;
    // Written by the one thread that sends the blocks.
    std::atomic<int> m_count{0};
    std::atomic<int> m_entries{0};
    std::atomic<bool> m_ordered{true};
    std::atomic<bool> m_emptySeen{false};
    std::atomic<int> m_watchedBefore{-1};
};

// A project with one identifier "X": doubles over the integers 1 to
// entries, each holding its integer.
inline e8host::ProjectDescription oneDimension(int entries)
{
    e8host::ProjectDescription d;
    d.name = "one";
    std::vector<int> numbers;
    auto x = std::make_shared<e8host::Entries>(1, e8host::ValueKind::Double);
    for (int i = 1; i <= entries; ++i) {
        const int n = e8host::ElementNumbers::ofInteger(i);
        numbers.push_back(n);
        x->append(&n, static_cast<double>(i));
    }
    d.subSets.push_back({"I", "Integers", numbers});
    e8host::ProjectDescription::Identifier identifier;
    identifier.name = "X";
    identifier.domains = {"I"};
    identifier.entries = x;
    d.identifiers.push_back(identifier);
    return d;
}

// Runs body in a child process and returns how the child ended (a waitpid
// status: its exit code is body's result). Fails the test when the child has
// not ended within two minutes; it is killed then.
inline int endOfChild(int (*body)())
{
    const pid_t child = ::fork();
    CPPUNIT_ASSERT(child >= 0);
    if (child == 0)
        ::_exit(body());
    int status = 0;
    const bool ended = TestSupport::waitFor([&]() { return ::waitpid(child, &status, WNOHANG) == child; }, 120000);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    CPPUNIT_ASSERT_MESSAGE("the child hung", ended);
    return status;
}

} // namespace HostTest

#endif
