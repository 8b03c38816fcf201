/*
 * Turns each call-back into a plain value and appends it to a Recording, so a test can look at the
 * answers after the fact. Mock threads add while the test thread polls size() and then takes a
 * copy with get(); the recording's lock is the state they share. GateWaiter is the counterpart for
 * gates: start() it, open the gate, join() it, then read when it was let through. RecordingCore
 * stands in where an object needs a core to be activated by, and the functions at the end compare
 * statuses and times.
 */
#ifndef VARNU_TESTS_MOCKCALLBACKS_H
#define VARNU_TESTS_MOCKCALLBACKS_H

// Small client-side call-back objects that record what the test host sends,
// and a core that only records activations. The recorders may be called from
// mock threads: every access goes through their lock.

#include "testhost/RunThreadState.h"

#include "duveSkel.h"

#include "Common/Lock.h"
#include "Common/PlatformThread.h"
#include "Common/SmartPtr.h"
#include "Common/Time.h"
#include "TULK/Core.h"

#include <string>
#include <vector>

namespace mocktest {

// One block of an iterator's answer. The call-back that fills it sets one of doubles, ints and
// texts and leaves the other two empty.
struct Block {
    int requestNr;
    int seqNr;
    std::vector<int> tuples;
    std::vector<double> doubles;
    std::vector<int> ints;
    std::vector<std::string> texts;
    DUVE::Status status;
};

struct DataAnswer {
    int requestNr;
    int offset; // -1 for flushComplete
    std::vector<int> elements;
    DUVE::Status status;
    int total = -1; // the set's count an onData gave
};

struct NamesAnswer {
    int requestNr;
    int totalLength;
    int offset;
    std::vector<std::string> names;
    DUVE::Status status;
    // Taken in the call-back before the record is added, so waiting for the recording's lock does
    // not count.
    Common::Time arrived;
};

struct NumbersAnswer {
    int requestNr;
    std::vector<int> numbers;
    DUVE::Status status;
};

struct ProcedureAnswer {
    int requestNr;
    // When true, result is 0 and status is default-made; neither was sent.
    bool cancelled;
    int result;
    DUVE::Status status;
};

// Keeps the answers of one call-back interface, in arrival order.
template <class Answer>
class Recording {
public:
    void add(const Answer& answer)
    {
        Common::ScopedLock guard(m_lock);
        m_answers.push_back(answer);
    }
    // Returns a copy, so the caller can sort or index it while mock threads go on adding.
    std::vector<Answer> get() const
    {
        Common::ScopedLock guard(m_lock);
        return m_answers;
    }
    // Cheap enough to poll while waiting for an expected number of answers, as nothing is copied.
    size_t size() const
    {
        Common::ScopedLock guard(m_lock);
        return m_answers.size();
    }

private:
    // Mutable because the const readers have to lock as well.
    mutable Common::LockImpl m_lock;
    std::vector<Answer> m_answers;
};

class DataCallBack : public DUVE::DataCallBackSkeleton {
public:
    void flushComplete(const int& requestNr, const DUVE::Status& status) override
    {
        // The total keeps its default of -1, as a flush answer carries no count.
        flushes.add(DataAnswer{requestNr, -1, {}, status});
    }
    void onData(const int& requestNr, const int& total, const int& offset, const std::vector<int>& elements,
                const DUVE::Status& status) override
    {
        data.add(DataAnswer{requestNr, offset, elements, status, total});
    }
    Recording<DataAnswer> flushes;
    Recording<DataAnswer> data;
};

class IteratorCallBack : public DUVE::IteratorCallBackSkeleton {
public:
    void onDoubleData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                      const std::vector<double>& values, const DUVE::Status& status) override
    {
        blocks.add(Block{requestNr, seqNr, tuples, values, {}, {}, status});
    }
    void onIntData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                   const std::vector<int>& values, const DUVE::Status& status) override
    {
        blocks.add(Block{requestNr, seqNr, tuples, {}, values, {}, status});
    }
    void onBoolData(const int&, const int&, const std::vector<int>&, const std::vector<bool>&,
                    const DUVE::Status&) override
    {
        // The values are dropped and a 1 is stored per call, so bools.size() is the number of bool
        // blocks received.
        bools.add(1);
    }
    void onStringData(const int& requestNr, const int& seqNr, const std::vector<int>& tuples,
                      const std::vector<std::string>& values, const DUVE::Status& status) override
    {
        blocks.add(Block{requestNr, seqNr, tuples, {}, {}, values, status});
    }
    Recording<Block> blocks;
    Recording<int> bools;
};

class ElementSpaceCallBack : public DUVE::ElementSpaceCallBackSkeleton {
public:
    void onElementNames(const int& requestNr, const int& totalLength, const int& offset,
                        const std::vector<std::string>& labels, const std::vector<bool>&,
                        const DUVE::Status& status) override
    {
        // The flags that come with the labels are not kept.
        names.add(NamesAnswer{requestNr, totalLength, offset, labels, status, Common::Time::Now()});
    }
    void newElementNumbers(const int& requestNr, const std::vector<int>& nrs, const DUVE::Status& status) override
    {
        numbers.add(NumbersAnswer{requestNr, nrs, status});
    }
    Recording<NamesAnswer> names;
    Recording<NumbersAnswer> numbers;
};

class ProcedureCallBack : public DUVE::ProcedureCallBackSkeleton {
public:
    void onProcedureFinished(const int& requestNr, const int& result, const DUVE::Status& status) override
    {
        answers.add(ProcedureAnswer{requestNr, false, result, status});
    }
    void onProcedureCancelled(const int& requestNr) override
    {
        answers.add(ProcedureAnswer{requestNr, true, 0, DUVE::Status()});
    }
    // Finished and cancelled procedures share one recording, which preserves their order relative
    // to each other.
    Recording<ProcedureAnswer> answers;
};

// A core that gives every activated object the next id and itself as its
// core, and counts the activations; it serves nothing.
class RecordingCore : public TULK::ICore {
public:
    // The getters return null, so this core suits objects that are activated but never ask it for
    // a service.
    TULK::IConfig* getConfig() override { return nullptr; }
    TULK::IChildProcessFactory* getChildProcessFactory() override { return nullptr; }
    TULK::IObjectRegister* connect(const char*, int) override { return nullptr; }
    void activate(TULK::ISkeletonObject* object, const char*, int) override
    {
        ++activations;
        // The increment comes first, so the ids run 1, 2, 3 and no object is given 0.
        object->setLocalObjectId(++m_nextId, this);
    }
    // Leaves activations unchanged: the counter is a total, not the number of objects now active.
    void deactivate(TULK::ISkeletonObject*) override {}
    TULK::IRemoteObject* lookupRemoteObject(TULK::IConnection*, int) override { return nullptr; }
    std::string listen(const char*) override { return std::string(); }
    TULK::IConnection* acceptParent() override { return nullptr; }
    // The waits answer at once, as for a core without connections: waiting for none succeeds,
    // waiting for a first one fails.
    bool waitForNoConnections(int64_t) override { return true; }
    bool waitForFirstConnection(int64_t) override { return false; }
    bool waitForFirstClient(int64_t) override { return false; }
    bool waitForNoClients(int64_t) override { return true; }
    void shutdown(int) override {}

    int activations = 0;

private:
    int m_nextId = 0;
};

// Waits at a gate, as a mock thread does, and notes when it was let through.
class GateWaiter : public Common::PlatformThread::IDelegate {
public:
    explicit GateWaiter(duzo4rar::RunThreadState& gate) : m_gate(gate), m_handle(0) {}
    // The new thread runs ThreadMain on this object, so the waiter must stay alive until join()
    // has returned. Call start() once, and before join().
    void start() { Common::PlatformThread::Create(0, this, &m_handle); }
    void join() { Common::PlatformThread::Join(m_handle); }
    void ThreadMain() override
    {
        Common::ScopedLock guard(m_gate.lock);
        // Tests the flag again after each wake-up, because a broadcast can arrive without the gate
        // having been opened. Wait gives up the lock while it sleeps, so others can reach the
        // gate.
        while (!m_gate.open)
            m_gate.condition.Wait();
        released = Common::Time::Now();
    }
    // Valid after join().
    Common::Time released;

private:
    duzo4rar::RunThreadState& m_gate;
    unsigned long m_handle;
};

inline DUVE::StatusMessage message(int code, const char* text)
{
    DUVE::StatusMessage m;
    m.code = code;
    m.message = text;
    return m;
}

// Compares code and text pairwise and in order. The status flags are not looked at, so a test that
// cares about them checks them separately.
inline bool sameMessages(const DUVE::Status& status, const std::vector<DUVE::StatusMessage>& expected)
{
    // Equal sizes are what make indexing both lists in the loop valid.
    if (status.messages.size() != expected.size())
        return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (status.messages[i].code != expected[i].code || status.messages[i].message != expected[i].message)
            return false;
    }
    return true;
}

// The bound is inclusive: exactly ms counts as enough. If to lies before from, the difference is
// negative and fails any bound of zero or more.
inline bool elapsedAtLeast(const Common::Time& from, const Common::Time& to, int ms)
{
    return (to - from) >= Common::TimeDelta::FromMilliseconds(ms);
}

} // namespace mocktest

#endif
