#ifndef SETS_SETTESTSUPPORT_H
#define SETS_SETTESTSUPPORT_H

// A session over the in-process mock host with a small world of sets, and
// the access to a set's buffers.

#include "ClientDoubles.h"
#include "SessionTestSupport.h"

#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "testhost/BaseSetTestAccess.h"
#include "testhost/ElementTestAccess.h"
#include "testhost/MockData.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockSession.h"
#include "testhost/RunThreadState.h"

#include <cppunit/extensions/HelperMacros.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SetTest {

using duzo4rar::BaseSet;
using duzo4rar::BaseSetTestAccess;
using duzo4rar::ElNr;
using duzo4rar::MockData;
using duzo4rar::MockSession;
using duzo4rar::Session;
using duzo4rar::SessionTestAccess;

// A set mock that records the flushes and empties it receives before it
// handles them as every set mock does.
class RecordingSetMock : public MockData<1> {
public:
    RecordingSetMock(MockSession* session, const char* name, const std::vector<ElNr>& numbers, const char* parent,
                     bool readOnly, duzo4rar::RemoteDataType type);

    void flushInserts(const int& requestNr, const std::vector<int>& elements, const bool& clearFirst) override;
    void flushDeletes(const int& requestNr, const std::vector<int>& elements) override;
    void empty(DUVE::Status& out) override;
    void close() override;
    // The next of cardinalityAnswers when there is one, else the count;
    // then afterCardinality.
    int getCardinality(DUVE::Status& out) override;
    void getSetData(const int& requestNr) override;

    std::vector<int> numbers() const;
    // Takes n out of the set (the host's own delete); true when it held n.
    bool erase(ElNr n);
    // Puts n into the set at its sorted place.
    void insert(ElNr n);

    // Application thread only (the client calls in process).
    std::vector<std::vector<int> > inserts;
    std::vector<bool> clearFirsts;
    std::vector<std::vector<int> > deletes;
    int emptyCalls = 0;
    int closeCalls = 0;
    // Answers given to getCardinality in place of the true count, first to
    // last.
    std::deque<int> cardinalityAnswers;
    // Run after every answer to getCardinality, and after every getSetData:
    // another session changing the set between the client's requests.
    std::function<void(RecordingSetMock&)> afterCardinality;
    std::function<void(RecordingSetMock&)> afterSetData;
    // getSetData sends nothing: the host holds the contents back.
    bool holdSetData = false;
    int cardinalityCalls = 0;
    int setDataCalls = 0;
};

// A label table mock that records the labels of every request of new labels
// before it answers as every label table mock does.
class RecordingSpaceMock : public duzo4rar::MockElementSpace {
public:
    using duzo4rar::MockElementSpace::MockElementSpace;

    void sendNewLabels(const int& requestNr, const std::vector<std::string>& names) override;

    // Application thread only (the client calls in process).
    std::vector<std::vector<std::string> > requests;
};

// A call-back that keeps every message and then closes the session (which
// deletes it) or closes all its data.
class ClosingCallBack : public varnu::ICallBack {
public:
    ClosingCallBack(Session* session, bool wholeSession) : m_session(session), m_wholeSession(wholeSession) {}
    void onMessages(std::vector<varnu::VarnuMessage>& messages) override;

    int calls = 0;
    std::vector<varnu::VarnuMessage> received;
    // Runs in the first call, before the session is closed.
    std::function<void()> first;

private:
    Session* m_session;
    bool m_wholeSession;
};

// A session over the mock host, reporting to a collecting call-back. The set
// mocks answer from threads at an open gate, the label tables from threads
// of their own at once.
//
// The standard world (standardWorld()):
//   "S0": labels "", one, two, three, "", five, six, seven, eight, nine
//         (numbers 0 to 9, holes at 0 and 4); the root set holds 8 elements
//   "T0" subset of "S0": 1, 2, 3, 5, 6
//   "U0" subset of "T0": 1, 2
//   "S1": labels "", alpha, beta; "T1" subset of "S1": 1
//   "SubInt" subset of "Integers": the integers 2, 4, 6, 8, 10, 12
//   "SubSubInt" subset of "SubInt": the integer 4
class SetFixture : public CppUnit::TestFixture {
public:
    void setUp() override;
    void tearDown() override;

protected:
    void standardWorld();
    // A label table (also the element space of the root set's name) and its
    // root set; the table mock answers each request after delayMs.
    RecordingSetMock* addLabelSpace(const char* name, const std::vector<const char*>& labels, bool readOnly = false,
                                    int delayMs = 0);
    RecordingSetMock* addSubSet(const char* name, const char* parent, const std::vector<ElNr>& numbers,
                                bool readOnly = false,
                                duzo4rar::RemoteDataType type = duzo4rar::RemoteLabelSubSet);
    // From now on the mocks added answer on the caller's thread and the label
    // tables come in chunks of 1024 labels: large worlds without a thread
    // for every few numbers.
    void answerInline() { m_inline = true; }
    // Element numbers of integer values.
    static std::vector<ElNr> integers(const std::vector<int>& values);
    // A new element object of the set (createElement) holding n; the
    // session deletes it when it closes.
    static duzo4rar::Element& element(BaseSet* set, ElNr n);

    // The label table mock addLabelSpace made under name (asserted).
    RecordingSpaceMock* space(const char* name);

    // openSet of a set of class T (asserted).
    template <class T>
    T* open(const char* name)
    {
        T* set = dynamic_cast<T*>(m_session->openSet(name));
        CPPUNIT_ASSERT_MESSAGE(name, set);
        return set;
    }
    // The set open under name, whether the application or the library
    // opened it (asserted).
    BaseSet* registered(const char* name);
    RecordingSetMock* mock(const char* name);

    // The texts of the messages received since the last call.
    std::vector<std::string> takeMessages();
    // The same, each as "<code> <text>".
    std::vector<std::string> takeCodedMessages();

    std::unique_ptr<varnu::IConfig> m_config;
    Common::SmartPtr<MockSession> m_mock;
    duzo4rar::RunThreadState m_gate;
    Session* m_session = nullptr;
    TestSupport::CollectingCallBack m_callBack;
    std::vector<Common::SmartPtr<RecordingSetMock> > m_setMocks;
    std::vector<std::pair<std::string, RecordingSpaceMock*> > m_spaceMocks;
    bool m_inline = false;
    // The session core's communication configuration (JSON; empty: the
    // standard one); a fixture sets it before setUp.
    std::string m_transport;
};

} // namespace SetTest

#endif
