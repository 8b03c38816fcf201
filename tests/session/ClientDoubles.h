#ifndef SESSION_CLIENTDOUBLES_H
#define SESSION_CLIENTDOUBLES_H

// Small stand-ins for the client objects that take part in the session's
// flushes: a set, a buffering identifier and a plain identifier. Each writes
// what the session asks of it to one shared event log, so a test can assert
// the order of a flush. Element objects and tuples holding a number, which
// the session renumbers and resets, are the library's own, over such a set.

#include "ErrorTestSupport.h"
#include "VectorAssertions.h"

#include "data/BaseData.h"
#include "data/BufferingData.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "sets/LabelRootSet.h"
#include "sets/LabelSubSet.h"
#include "sets/Tuple.h"
#include "session/Session.h"

#include <cppunit/TestAssert.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>


namespace SessionTest {

using ErrorTest::internalMessages;

// Events in arrival order; written on the application's and TULK's threads.
class EventLog {
public:
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_events.push_back(event);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::vector<std::string> events;
        events.swap(m_events);
        return events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// A label set (Base: LabelRootSet or LabelSubSet) whose share of the
// session's flushes is recorded instead of sent: "renumber:<name>",
// "inserts:<name>", "deletes:<name>", "clear:<name>"; its insert maps are
// kept as the label sets keep them. Built without a host object and never
// initialised: the test joins it to an element space itself (join). Not
// registered with the session; the test deletes it after the session is
// closed.
template <class Base>
class Recording : public Base {
public:
    Recording(duzo4rar::Session* session, const char* name, EventLog& log)
        : duzo4rar::InternalObject(duzo4rar::InternalObjectType_Data, session, name),
          duzo4rar::BaseData(nullptr, session, name), Base(nullptr, session, name), m_log(log)
    {
    }

    // Joins space as init() would: a root set as the space's root set, a
    // subset as one of its sets.
    void join(duzo4rar::ElementSpace* space)
    {
        this->m_elementSpace = space;
        space->registerSet(this);
    }

    bool flushInserts(int requestNr, bool clearFirst, const Common::Time&) override
    {
        m_log.add(std::string("inserts:") + this->getName());
        if (real.empty())
            return false;
        std::vector<duzo4rar::ElNr> chunk;
        for (const auto& entry : real)
            if (entry.second)
                chunk.push_back(entry.first);
        sent.push_back(Sent{requestNr, chunk, clearFirst});
        real.clear();
        return true;
    }
    void flushDeletes(int, const Common::Time&) override { m_log.add(std::string("deletes:") + this->getName()); }
    void clearBuffers() override
    {
        m_log.add(std::string("clear:") + this->getName());
        temporary.clear();
        real.clear();
    }
    void renumber(const duzo4rar::RenumberArray& map) override
    {
        if (onRenumber) {
            const std::function<void()> once = onRenumber;
            onRenumber = nullptr;
            once();
        }
        m_log.add(std::string("renumber:") + this->getName());
        for (const auto& entry : temporary) {
            const duzo4rar::ElNr n = map.map(entry.first);
            if (n != duzo4rar::UnassignedElementNr)
                real[n] = entry.second;
        }
        temporary.clear();
    }
    bool isDeleted(duzo4rar::ElNr n) const override { return deleted.count(n) != 0; }
    void insertExplicit(duzo4rar::ElNr n) override { (duzo4rar::isTemporaryElNr(n) ? temporary : real)[n] = true; }
    void explicitRealInserts(std::vector<duzo4rar::ElNr>& out) const override
    {
        for (const auto& entry : real)
            if (entry.second)
                out.push_back(entry.first);
    }
    // "removeMembersBut:<name>"; what the list kept, sorted.
    void removeMembersBut(int, std::vector<duzo4rar::ElNr> numbers) override
    {
        m_log.add(std::string("removeMembersBut:") + this->getName());
        std::sort(numbers.begin(), numbers.end());
        kept.push_back(numbers);
    }

    struct Sent {
        int requestNr;
        std::vector<duzo4rar::ElNr> numbers;
        bool clearFirst;
    };
    std::map<duzo4rar::ElNr, bool> temporary;
    std::map<duzo4rar::ElNr, bool> real;
    std::set<duzo4rar::ElNr> deleted;
    std::vector<Sent> sent;
    std::vector<std::vector<duzo4rar::ElNr> > kept;
    // Runs once, at the start of the next renumber (on the thread that
    // renumbers).
    std::function<void()> onRenumber;

private:
    EventLog& m_log;
};

// A root set registers as the root of its element space, a subset as one of
// its sets.
typedef Recording<duzo4rar::LabelRootSet> RecordingRootSet;
typedef Recording<duzo4rar::LabelSubSet> RecordingSet;

// A multi-dimensional identifier's buffers: "buffers:<name>" (with the
// request number), "renumberBuffers:<name>", "timeout:<name>",
// "remove:<name>". numbers holds element numbers as its buffer would.
class RecordingBuffers : public duzo4rar::BufferingData {
public:
    // Registered with session as buffering until it goes.
    RecordingBuffers(const char* name, EventLog& log, duzo4rar::Session* session)
        : m_name(name), m_log(log), m_session(session)
    {
        m_session->registerBuffering(this);
    }
    ~RecordingBuffers() override
    {
        if (m_session)
            m_session->stopBuffering(this);
    }
    // The session was closed (and deleted) while this still exists.
    void sessionGone() { m_session = nullptr; }

    void flushBuffers(int requestNr, const Common::Time& deadline) override
    {
        m_log.add("buffers:" + m_name);
        flushedWith.push_back(requestNr);
        if (sendsHeld)
            holding = false;
        if (admitTo)
            admitTo->increaseActiveFlushCount(deadline);
    }
    // A temporary number the map does not cover stays, as
    // UnassignedElementNr, and counts as a write that left the buffer.
    int renumberBuffers(const duzo4rar::RenumberArray& map) override
    {
        m_log.add("renumberBuffers:" + m_name);
        int lost = 0;
        for (duzo4rar::ElNr& n : numbers) {
            const bool temporary = duzo4rar::isTemporaryElNr(n);
            n = map.map(n);
            if (temporary && n == duzo4rar::UnassignedElementNr)
                ++lost;
        }
        return lost;
    }
    void handleTimeOut() override { m_log.add("timeout:" + m_name); }
    void removeBuffers() override { m_log.add("remove:" + m_name); }
    const char* bufferingName() const override { return m_name.c_str(); }
    bool holdsUnsentWrites() const override { return holding; }

    std::vector<duzo4rar::ElNr> numbers;
    std::vector<int> flushedWith;
    // When set, every flush counts as one outstanding flush of that session.
    duzo4rar::Session* admitTo = nullptr;
    // Writes held (holdsUnsentWrites); a flush sends them when sendsHeld.
    bool holding = false;
    bool sendsHeld = true;

private:
    std::string m_name;
    EventLog& m_log;
    duzo4rar::Session* m_session;
};

// A registered element object of set holding n, as the application's are;
// the session owns it.
inline duzo4rar::Element* heldElement(duzo4rar::BaseSet& set, duzo4rar::ElNr n)
{
    duzo4rar::Element* element = new duzo4rar::Element(&set, false);
    element->setElementNr(n);
    return element;
}

// A registered tuple over set (which must have joined its element space)
// holding n; the session owns it.
inline duzo4rar::Tuple* heldTuple(duzo4rar::BaseSet& set, duzo4rar::ElNr n)
{
    duzo4rar::Tuple* tuple = new duzo4rar::Tuple(1, {Common::SmartPtr<duzo4rar::BaseSet>(&set)});
    tuple->internalGetElement(0)->setElementNr(n);
    return tuple;
}

// An identifier for the data registry, recording change notices and flush
// time-outs; with a log also "told:<name>" when the session disposes of it
// and "deleted:<name>". The session owns it once added (addLocal).
class RecordingData : public duzo4rar::BaseData {
public:
    RecordingData(duzo4rar::Session* session, const char* name, EventLog* log = nullptr)
        : InternalObject(duzo4rar::InternalObjectType_Data, session, name), BaseData(nullptr, session, name),
          m_log(log)
    {
        m_errorHandler = new duzo4rar::ErrorHandler(session->getUserCallBackSlot(), name);
    }
    ~RecordingData() override
    {
        if (m_log)
            m_log->add(std::string("deleted:") + m_errorHandler->getName());
    }

    // failOnSessionClose: the notice fails with code 9 "<name>: cannot close".
    void onSessionClose() override
    {
        if (m_log)
            m_log->add(std::string("told:") + m_errorHandler->getName());
        BaseData::onSessionClose();
        if (failOnSessionClose)
            m_errorHandler->localError(varnu::InternalError, "cannot close");
    }

    varnu::DataType getType() override { return varnu::DataType_MultiDim; }
    varnu::ValueType getValueType() override { return varnu::ValueType_Double; }
    int getDimension() override { return 1; }
    int getCardinality() override { return 0; }
    void empty() override {}
    void init() override {}
    void onChanged(int version) override { versions.push_back(version); }
    void onFlushesTimeOut() override { ++flushTimeOuts; }

    std::vector<int> versions;
    int flushTimeOuts = 0;
    bool failOnSessionClose = false;

private:
    EventLog* m_log;
};

} // namespace SessionTest

#endif
