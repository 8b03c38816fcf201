#ifndef DATA_DATATESTSUPPORT_H
#define DATA_DATATESTSUPPORT_H

// Shared pieces of the identifier-data tests: a data mock that records what
// the client sends it, a tuple of another implementation, and a fixture on
// the base fixture with the three-dimensional domain world and an
// identifier "P" over it.

#include "ErrorTestSupport.h"
#include "VectorAssertions.h"

#include "data/MultiDimAdmin.h"
#include "session/Session.h"
#include "sets/Tuple.h"
#include "testhost/DataTestAccess.h"
#include "testhost/FlushAllErrorCases.h"
#include "testhost/MockData.h"
#include "testhost/MockSession.h"
#include "testhost/SessionTestAccess.h"
#include "testhost/TestWorld.h"
#include "testhost/UnitBaseTest.h"

#include "Common/SmartPtr.h"
#include "TULK/Exceptions.h"

#include <cppunit/extensions/HelperMacros.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace DataTest {

using ErrorTest::codesAndTexts;
typedef std::vector<std::string> Texts;

// The gate's open flag cleared under its lock: mock threads started from
// now on wait until it opens again (activate()).
inline void closeGate(duzo4rar::RunThreadState& gate)
{
    Common::ScopedLock guard(gate.lock);
    gate.open = false;
}

// One value flush as the host received it.
struct Flush {
    int requestNr;
    std::vector<int> tuples;
    std::vector<double> doubles;
    std::vector<int> ints;
    std::vector<std::string> texts;
};

// The host's view of a filter that fixes every position, recording into
// its parent's lists: "set <tag> <value>" for each setScalarValue (the
// value of the tag's member), its finds and its closes. With nothingAnswered its
// answers to initScalar and find carry tag 0 and leave every member alone;
// with refuseWrites setScalarValue fails (666) and keeps the value.
class RecordingScalar : public duzo4rar::MockScalar {
public:
    RecordingScalar(duzo4rar::MockBaseData* parentData, const DUVE::Filter& filter, duzo4rar::MockValueType kind,
                    std::vector<std::string>& events, int& finds, int& closes, bool nothingAnswered,
                    const bool& refuseWrites, duzo4rar::RunThreadState* closeGate, int& closesAtGate)
        : duzo4rar::MockScalar(parentData, filter, kind), m_events(events), m_finds(finds), m_closes(closes),
          m_nothingAnswered(nothingAnswered), m_refuseWrites(refuseWrites), m_closeGate(closeGate),
          m_closesAtGate(closesAtGate)
    {
    }

    void initScalar(DUVE::Valuerecord& defaultValue, DUVE::Valuerecord& current, bool& readOnlyOut,
                    DUVE::Status& out) override
    {
        duzo4rar::MockScalar::initScalar(defaultValue, current, readOnlyOut, out);
        if (m_nothingAnswered)
            current.type = DUVE::Value::None;
    }
    bool find(const std::vector<int>& tuple, DUVE::Valuerecord& current, DUVE::Status& out) override
    {
        ++m_finds;
        if (!m_nothingAnswered)
            return duzo4rar::MockScalar::find(tuple, current, out);
        current.type = DUVE::Value::None;
        return false;
    }
    void setScalarValue(const DUVE::Valuerecord& newValue, DUVE::Status& out) override
    {
        std::ostringstream event;
        event << "set " << newValue.type << " ";
        if (newValue.type == DUVE::Value::Double)
            event << newValue.dval;
        else if (newValue.type == DUVE::Value::String)
            event << newValue.sval;
        else
            event << newValue.ival;
        m_events.push_back(event.str());
        if (m_refuseWrites) {
            out = ErrorTest::makeStatus(1, {{666, "muhahahahahaha"}});
            return;
        }
        duzo4rar::MockScalar::setScalarValue(newValue, out);
    }
    // With a close gate, the close counts itself under the gate's lock
    // (closesAtGate) and waits there until the gate is open: the client
    // thread that closes (a flush answer's, for a close that waited for it)
    // stays inside the close as long as the test wants.
    void close() override
    {
        if (m_closeGate) {
            Common::ScopedLock guard(m_closeGate->lock);
            ++m_closesAtGate;
            m_closeGate->condition.Broadcast();
            while (!m_closeGate->open)
                m_closeGate->condition.Wait();
        }
        ++m_closes;
        duzo4rar::MockScalar::close();
    }

private:
    std::vector<std::string>& m_events;
    int& m_finds;
    int& m_closes;
    bool m_nothingAnswered;
    const bool& m_refuseWrites;
    duzo4rar::RunThreadState* m_closeGate;
    int& m_closesAtGate;
};

// A data mock of dimension N that records every value flush, counts the
// closes, reads and cardinality requests it receives, and lets a test
// change its answer to initData. It answers as MockData<N> does otherwise
// (flushed values are not stored). Client calls arrive on the test's thread.
template <int N>
class RecordingData : public duzo4rar::MockData<N> {
public:
    RecordingData(duzo4rar::RemoteDataType type, duzo4rar::MockSession* session, const char* name, bool readOnly,
                  duzo4rar::MockValueType kind)
        : duzo4rar::MockData<N>(type, session, name, readOnly, kind)
    {
    }

    DUVE::DataInfo initData(DUVE::IDataCallBack* callBack, DUVE::Status& out) override
    {
        DUVE::DataInfo info = duzo4rar::MockData<N>::initData(callBack, out);
        if (changeInfo)
            changeInfo(info);
        return info;
    }
    void flushDoubles(const int& requestNr, const std::vector<int>& tuples, const std::vector<double>& values) override
    {
        failIfFailing();
        events.push_back("flush");
        flushes.push_back(Flush{requestNr, tuples, values, {}, {}});
        answerAsPlanned([&] { duzo4rar::MockData<N>::flushDoubles(requestNr, tuples, values); });
    }
    void flushInts(const int& requestNr, const std::vector<int>& tuples, const std::vector<int>& values) override
    {
        failIfFailing();
        events.push_back("flush");
        flushes.push_back(Flush{requestNr, tuples, {}, values, {}});
        answerAsPlanned([&] { duzo4rar::MockData<N>::flushInts(requestNr, tuples, values); });
    }
    void flushStrings(const int& requestNr, const std::vector<int>& tuples,
                      const std::vector<std::string>& values) override
    {
        failIfFailing();
        events.push_back("flush");
        flushes.push_back(Flush{requestNr, tuples, {}, {}, values});
        answerAsPlanned([&] { duzo4rar::MockData<N>::flushStrings(requestNr, tuples, values); });
    }
    bool find(const std::vector<int>& tuple, DUVE::Valuerecord& value, DUVE::Status& out) override
    {
        ++finds;
        if (nothingAnswered) {
            value.type = DUVE::Value::None;
            return false;
        }
        return duzo4rar::MockData<N>::find(tuple, value, out);
    }
    int getCardinality(DUVE::Status& out) override
    {
        ++cardinalityRequests;
        return duzo4rar::MockData<N>::getCardinality(out);
    }
    void close() override
    {
        ++closes;
        duzo4rar::MockData<N>::close();
    }

    // Scalar views (every position fixed) record into events and
    // scalarCloses. Every view's filter elements are kept in viewFilters.
    duzo4rar::MockBaseData* cutView(const DUVE::Filter& filter, DUVE::IDataCallBack* viewCallBack) override
    {
        viewFilters.push_back(filter.elements);
        for (int element : filter.elements) {
            if (element == duzo4rar::FreeElementNr)
                return duzo4rar::MockData<N>::cutView(filter, viewCallBack);
        }
        return new RecordingScalar(this, filter, this->valueKind, events, scalarFinds, scalarCloses, nothingAnswered,
                                   refuseScalarWrites, scalarCloseGate, scalarClosesAtGate);
    }

    std::function<void(DUVE::DataInfo&)> changeInfo;
    // The value flushes fail to go out, as the remote layer's one-way calls
    // do once the connection is gone; with sendsBeforeFailing at 0 or more,
    // those after that many recorded flushes do.
    bool failSends = false;
    int sendsBeforeFailing = -1;
    // How the value flushes are answered, call by call: while the list
    // holds any, each takes the first one's status and gate (null: answered
    // inline) instead of the mock's own, which stay as they were. So one
    // call of a cut flush can be answered at once and the next held.
    struct Answer {
        DUVE::Status status;
        duzo4rar::RunThreadState* gate;
    };
    std::deque<Answer> plannedAnswers;
    // Answers without a value (tag 0) to find, also of its scalar views.
    bool nothingAnswered = false;
    // Its scalar views refuse writes (666) and keep their values.
    bool refuseScalarWrites = false;
    // The scalar views cut from now on close at this gate (see
    // RecordingScalar::close); closesAtGate counts under its lock.
    duzo4rar::RunThreadState* scalarCloseGate = nullptr;
    int scalarClosesAtGate = 0;
    // The elements of the filter of every view cut, in order.
    std::vector<std::vector<int> > viewFilters;
    // "flush" for each value flush, and what the scalar views record.
    std::vector<std::string> events;
    int scalarFinds = 0;
    int scalarCloses = 0;
    std::vector<Flush> flushes;
    int finds = 0;
    int cardinalityRequests = 0;
    int closes = 0;

private:
    template <class F>
    void answerAsPlanned(F flush)
    {
        if (plannedAnswers.empty()) {
            flush();
            return;
        }
        const DUVE::Status ownStatus = this->status;
        duzo4rar::RunThreadState* const ownGate = this->gate;
        this->status = plannedAnswers.front().status;
        this->gate = plannedAnswers.front().gate;
        plannedAnswers.pop_front();
        try {
            flush();
        } catch (...) {
            this->status = ownStatus;
            this->gate = ownGate;
            throw;
        }
        this->status = ownStatus;
        this->gate = ownGate;
    }
    void failIfFailing() const
    {
        if (failSends || (sendsBeforeFailing >= 0 && flushes.size() >= static_cast<std::size_t>(sendsBeforeFailing)))
            throw TULK::ConnectionLostException("connection to host lost");
    }
};

// A filter of data with position i fixed to labels[i].
inline varnu::IFilter* fixedFilter(varnu::IMultiDimData* data, std::initializer_list<const char*> labels)
{
    varnu::IFilter* filter = data->createFilter();
    int i = 0;
    for (const char* label : labels)
        filter->restrict(i++, label);
    return filter;
}

// The scalar view of data at labels; the filter is closed at once.
inline varnu::IScalarDataView* scalarView(varnu::IMultiDimData* data, std::initializer_list<const char*> labels)
{
    varnu::IFilter* filter = fixedFilter(data, labels);
    varnu::IDataView* view = data->openView(filter);
    filter->close();
    return dynamic_cast<varnu::IScalarDataView*>(view);
}

// A row of a table of calls: what it is, the call, and the one message (code
// and text) it reports, or none (null).
struct Call {
    const char* what;
    std::function<void()> call;
    const char* message;
};

// A tuple of another implementation than the library's.
class ForeignTuple : public varnu::ITuple {
public:
    explicit ForeignTuple(int dimension) : m_dimension(dimension) {}
    const varnu::IElement* getElement(int) const override { return nullptr; }
    varnu::IElement* getElement(int) override { return nullptr; }
    int getDimension() const override { return m_dimension; }
    bool isValid() const override { return true; }
    varnu::ITuple* clone() const override { return nullptr; }
    void close() override {}
    void copy(const varnu::ITuple*) override {}
    void setTuple(const varnu::Tuple&) override {}
    void printLabels(std::ostream&) const override {}

private:
    int m_dimension;
};

// The base fixture with the domain world of three dimensions ("T0", "T1",
// "T2" holding 1 to 9 each, over "S0", "S1", "S2" of ten labels) and
// builders of identifiers over it.
class DataFixture : public duzo4rar::UnitBaseTest {
public:
    void setUp() override
    {
        UnitBaseTest::setUp();
        initDomainSets3D();
    }

    // A double identifier over T0 x T1 x T2 holding the standard world's 90
    // values (row k holds k + 1), registered with gate (null: answers
    // inline), then opened.
    duzo4rar::MultiDimAdmin* openData3D(const char* name, RecordingData<3>*& mock, duzo4rar::RunThreadState* gate,
                                        bool readOnly = false)
    {
        mock = makeData3D(name, readOnly);
        m_MockSession->addData(mock, gate);
        return admin(m_Session->openMultiDim(name));
    }
    // The host's side of openData3D, not yet registered (counted from 0).
    RecordingData<3>* makeData3D(const char* name, bool readOnly = false)
    {
        RecordingData<3>* mock = new RecordingData<3>(duzo4rar::RemoteDoubleMultiDim, m_MockSession.get(), name,
                                                      readOnly, duzo4rar::MockDouble);
        Common::SmartPtr<duzo4rar::MockData<3> > world(
            duzo4rar::TestWorld::makeData3D(m_MockSession.get(), name, readOnly));
        mock->coordinates = world->coordinates;
        mock->values = world->values;
        return mock;
    }
    duzo4rar::MultiDimAdmin* openData3D(const char* name, RecordingData<3>*& mock)
    {
        return openData3D(name, mock, &m_RunState);
    }
    // A recording copy of a world mock (entries, range and domain names),
    // registered with the fixture's gate and opened.
    template <int N>
    duzo4rar::MultiDimAdmin* openRecorded(duzo4rar::MockData<N>* world, RecordingData<N>*& mock)
    {
        Common::SmartPtr<duzo4rar::MockData<N> > owned(world);
        mock = new RecordingData<N>(world->remoteType, m_MockSession.get(), world->name.c_str(), world->readOnly,
                                    world->valueKind);
        mock->coordinates = world->coordinates;
        mock->values = world->values;
        mock->range = world->range;
        mock->domainNames = world->domainNames;
        m_MockSession->addData(mock, &m_RunState);
        return admin(m_Session->openMultiDim(world->name.c_str()));
    }
    // The standard world's integer identifier over T0 x T1, registered with
    // the fixture's gate and opened.
    duzo4rar::MultiDimAdmin* openIntData2D(const char* name)
    {
        m_MockSession->addData(getMockIntData2D(name, false), &m_RunState);
        return admin(m_Session->openMultiDim(name));
    }

    // A double identifier that the host describes without index positions
    // (a one-dimensional recording mock whose initData answers dimension 0),
    // registered with the fixture's gate and opened.
    duzo4rar::MultiDimAdmin* openWithoutPositions(const char* name, RecordingData<1>*& mock)
    {
        mock = new RecordingData<1>(duzo4rar::RemoteDoubleMultiDim, m_MockSession.get(), name, false,
                                    duzo4rar::MockDouble);
        mock->changeInfo = [](DUVE::DataInfo& info) {
            info.Dimension = 0;
            info.RootSets.clear();
            info.DomainSets.clear();
        };
        m_MockSession->addData(mock, &m_RunState);
        return admin(m_Session->openMultiDim(name));
    }
    // Each call of calls in turn, each reporting its message (and no other)
    // to the collecting call-back, which is emptied after each.
    void expectMessages(const std::vector<Call>& calls)
    {
        for (const Call& c : calls) {
            m_MockCB.m_messages.clear();
            c.call();
            const Texts expected = c.message ? Texts{c.message} : Texts();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, expected, codesAndTexts(m_MockCB.m_messages));
        }
        m_MockCB.m_messages.clear();
    }
    static duzo4rar::MultiDimAdmin* admin(varnu::IMultiDimData* data)
    {
        return dynamic_cast<duzo4rar::MultiDimAdmin*>(data);
    }
    static duzo4rar::MultiDimView& mainView(duzo4rar::MultiDimAdmin* data)
    {
        return *duzo4rar::MultiDimAdminTestAccess::main(*data);
    }
    static duzo4rar::BufferBase* bufferOf(varnu::IDataView* view)
    {
        return duzo4rar::MultiDimViewTestAccess::buffer(*dynamic_cast<duzo4rar::MultiDimView*>(view));
    }
    static int pending(duzo4rar::MultiDimAdmin* data)
    {
        return duzo4rar::SharedMultiDimTestAccess::pending(data->getShared());
    }
    // A view of data over every position (a filter that leaves all free).
    static varnu::IDataView* openFullView(varnu::IMultiDimData* data)
    {
        varnu::IFilter* filter = data->createFilter();
        varnu::IDataView* view = data->openView(filter);
        filter->close();
        return view;
    }
    // The labels of position 0, 1 and 2 of the domain world.
    static varnu::Tuple labels(const char* first, const char* second, const char* third)
    {
        varnu::Tuple tuple;
        tuple.add(first).add(second).add(third);
        return tuple;
    }
};

// A fixture of its own for one case of a test (a host and a session of its
// own, the session's transport configured by transport, JSON, when given),
// set up at once and torn down at the end of the scope.
class ScopedFixture {
public:
    explicit ScopedFixture(const std::string& transport = std::string())
    {
        fixture.m_TransportConfig = transport;
        fixture.setUp();
    }
    ~ScopedFixture() { fixture.tearDown(); }
    ScopedFixture(const ScopedFixture&) = delete;
    ScopedFixture& operator=(const ScopedFixture&) = delete;

    DataFixture fixture;
};

} // namespace DataTest

#endif
