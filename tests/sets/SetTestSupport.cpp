/*
 * Builds the fixture for the set tests: a session wired to an in-process mock host, plus mocks
 * that record what the session asks of them. The recording mocks note a request and then pass it
 * to the base mock, so a test can check both the traffic and the resulting contents. Queued
 * answers, hold flags and hooks let a test bend a reply or change the host in the middle of a
 * call. A test runs setUp, adds label spaces before the subsets that name them as parent, opens
 * sets through the session, and takes the messages it expects.
 */
#include "SetTestSupport.h"

#include "testhost/MockElementSpace.h"

namespace SetTest {

namespace {

std::vector<duzo4rar::Coordinate<1> > coordinates(const std::vector<ElNr>& numbers)
{
    std::vector<duzo4rar::Coordinate<1> > result;
    for (ElNr n : numbers)
        result.push_back(duzo4rar::Coordinate<1>{{n}});
    return result;
}

} // namespace

RecordingSetMock::RecordingSetMock(MockSession* session, const char* name, const std::vector<ElNr>& numbers,
                                   const char* parent, bool readOnly, duzo4rar::RemoteDataType type)
    : MockData<1>(session, name, 0, nullptr, parent, readOnly, type)
{
    // The qualifier is needed: inside the constructor the member of the same name hides the free
    // function.
    coordinates = SetTest::coordinates(numbers);
}

void RecordingSetMock::flushInserts(const int& requestNr, const std::vector<int>& elements, const bool& clearFirst)
{
    inserts.push_back(elements);
    clearFirsts.push_back(clearFirst);
    MockData<1>::flushInserts(requestNr, elements, clearFirst);
}

void RecordingSpaceMock::sendNewLabels(const int& requestNr, const std::vector<std::string>& names)
{
    requests.push_back(names);
    duzo4rar::MockElementSpace::sendNewLabels(requestNr, names);
}

void RecordingSetMock::flushDeletes(const int& requestNr, const std::vector<int>& elements)
{
    deletes.push_back(elements);
    // The mock itself removes nothing.
    for (int n : elements)
        erase(n);
    MockData<1>::flushDeletes(requestNr, elements);
}

// Removes the first match only and returns at once, because the erase invalidates the loop's
// iterator. False means the number was not there.
bool RecordingSetMock::erase(ElNr n)
{
    for (auto it = coordinates.begin(); it != coordinates.end(); ++it) {
        if (it->elements[0] == n) {
            coordinates.erase(it);
            return true;
        }
    }
    return false;
}

// Keeps ascending order, provided the numbers were ascending before: 4 put into {1, 2} goes to the
// end, 3 put into {1, 2, 5} lands before 5. A number already present is added a second time.
void RecordingSetMock::insert(ElNr n)
{
    auto it = coordinates.begin();
    while (it != coordinates.end() && it->elements[0] < n)
        ++it;
    coordinates.insert(it, duzo4rar::Coordinate<1>{{n}});
}

// The base mock is asked even when a queued answer replaces its result, so out is still passed to
// it. The answer is fixed before the hook runs, so a change the hook makes to the set shows only
// in a later call.
int RecordingSetMock::getCardinality(DUVE::Status& out)
{
    ++cardinalityCalls;
    int answer = MockData<1>::getCardinality(out);
    if (!cardinalityAnswers.empty()) {
        answer = cardinalityAnswers.front();
        cardinalityAnswers.pop_front();
    }
    if (afterCardinality)
        afterCardinality(*this);
    return answer;
}

void RecordingSetMock::getSetData(const int& requestNr)
{
    // A held request is still counted, but neither the base mock nor the hook runs for it.
    ++setDataCalls;
    if (holdSetData)
        return;
    MockData<1>::getSetData(requestNr);
    if (afterSetData)
        afterSetData(*this);
}

void RecordingSetMock::empty(DUVE::Status& out)
{
    ++emptyCalls;
    MockData<1>::empty(out);
}

void RecordingSetMock::close()
{
    ++closeCalls;
    MockData<1>::close();
}

std::vector<int> RecordingSetMock::numbers() const
{
    std::vector<int> result;
    for (const auto& c : coordinates)
        result.push_back(c.elements[0]);
    return result;
}

void ClosingCallBack::onMessages(std::vector<varnu::VarnuMessage>& messages)
{
    // Counted before first runs, so a nested call made from within it or from the closing below
    // does not run it again.
    ++calls;
    received.insert(received.end(), messages.begin(), messages.end());
    if (first && calls == 1)
        first();
    if (m_wholeSession)
        m_session->close();
    else
        m_session->closeAllData();
}

void SetFixture::setUp()
{
    m_config.reset(SessionTest::quietConfig());
    m_mock = new MockSession();
    m_session = SessionTest::newSession(m_config.get(), m_mock.get(), &m_callBack, m_transport);
}

void SetFixture::tearDown()
{
    {
        // Opens the gate under its lock and wakes the waiters. The inner braces release the lock
        // before the mock is torn down, since a woken waiter must take it again to go on.
        Common::ScopedLock guard(m_gate.lock);
        m_gate.open = true;
        m_gate.condition.Broadcast();
    }
    m_mock->tearDown();
    if (m_session)
        m_session->close();
    m_session = nullptr;
    m_setMocks.clear();
    m_spaceMocks.clear();
    m_mock = nullptr;
}

// The index of a label is its element number, and an empty string leaves a hole: {"a", "", "",
// "b", ""} gives a table of five with members 0 and 3. Both the table and a root set of the same
// name are registered. No label may be null, as each is dereferenced.
RecordingSetMock* SetFixture::addLabelSpace(const char* name, const std::vector<const char*>& labels, bool readOnly,
                                           int delayMs)
{
    std::vector<const char*> copy(labels);
    RecordingSpaceMock* space =
        new RecordingSpaceMock(nullptr, m_mock.get(), name, static_cast<int>(copy.size()), copy.data(),
                               m_inline ? 1024 : 4, delayMs);
    m_spaceMocks.emplace_back(name, space);
    m_mock->addElementSpace(space);
    std::vector<ElNr> members;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (*labels[i])
            members.push_back(static_cast<ElNr>(i));
    }
    return addSubSet(name, "", members, readOnly, duzo4rar::RemoteLabelRootSet);
}

RecordingSetMock* SetFixture::addSubSet(const char* name, const char* parent, const std::vector<ElNr>& numbers,
                                        bool readOnly, duzo4rar::RemoteDataType type)
{
    RecordingSetMock* set = new RecordingSetMock(m_mock.get(), name, numbers, parent, readOnly, type);
    m_setMocks.push_back(set);
    m_mock->addData(set, m_inline ? nullptr : &m_gate);
    return set;
}

std::vector<ElNr> SetFixture::integers(const std::vector<int>& values)
{
    std::vector<ElNr> numbers;
    for (int v : values)
        numbers.push_back(duzo4rar::integerElNr(v));
    return numbers;
}

// The number need not belong to the set: testSearches asks for 4 in T0, which lacks it.
duzo4rar::Element& SetFixture::element(BaseSet* set, ElNr n)
{
    duzo4rar::Element* e = const_cast<duzo4rar::Element*>(duzo4rar::Element::of(set->createElement()));
    CPPUNIT_ASSERT_MESSAGE(set->getName(), e);
    e->setElementNr(n);
    return *e;
}

void SetFixture::standardWorld()
{
    addLabelSpace("S0", {"", "one", "two", "three", "", "five", "six", "seven", "eight", "nine"});
    addSubSet("T0", "S0", {1, 2, 3, 5, 6});
    addSubSet("U0", "T0", {1, 2});
    addLabelSpace("S1", {"", "alpha", "beta"});
    addSubSet("T1", "S1", {1});
    addSubSet("SubInt", "Integers", integers({2, 4, 6, 8, 10, 12}), false, duzo4rar::RemoteIntegerSubSet);
    addSubSet("SubSubInt", "SubInt", integers({4}), false, duzo4rar::RemoteIntegerSubSet);
}

// An unknown name fails the test by throwing, so the return after it only satisfies the compiler.
RecordingSpaceMock* SetFixture::space(const char* name)
{
    for (const auto& entry : m_spaceMocks) {
        if (entry.first == name)
            return entry.second;
    }
    CPPUNIT_FAIL(std::string("no label table mock ") + name);
    return nullptr;
}

// The set must already be open in the session, or the assertion fails.
BaseSet* SetFixture::registered(const char* name)
{
    BaseSet* set = m_session->getLocalData<BaseSet>(name);
    CPPUNIT_ASSERT_MESSAGE(name, set);
    return set;
}

// Gives null, with no assertion, when the mock found is of another type.
RecordingSetMock* SetFixture::mock(const char* name)
{
    return dynamic_cast<RecordingSetMock*>(m_mock->getMockData(name));
}

std::vector<std::string> SetFixture::takeCodedMessages()
{
    return TestSupport::takeCodedTexts(m_callBack);
}

std::vector<std::string> SetFixture::takeMessages()
{
    std::vector<std::string> texts;
    for (const varnu::VarnuMessage& m : m_callBack.received)
        texts.push_back(m.text);
    m_callBack.received.clear();
    m_callBack.calls = 0;
    return texts;
}

} // namespace SetTest
