// A subset's contents loaded from the in-process mock host: counts the host
// answers that cannot be true, and loads beside another session's changes of
// the set: a load takes the set's count and numbers from one answer.
#include "SetTestSupport.h"
#include "ConnectionLoss.h"

#include "sets/IntegerSubSet.h"
#include "sets/LabelElementSpace.h"
#include "sets/LabelSubSet.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

using duzo4rar::IntegerSubSet;
using duzo4rar::LabelElementSpace;
using duzo4rar::LabelSubSet;

namespace SetTest {

namespace {

// The session waits this long for set data; no row below waits for it.
const int kTimeoutSeconds = 20;

} // namespace

class ContentsLoadTest : public SetFixture {
    CPPUNIT_TEST_SUITE(ContentsLoadTest);
    CPPUNIT_TEST(testImpossibleCountsRefused);
    CPPUNIT_TEST(testCountDoesNotSizeTheContents);
    CPPUNIT_TEST(testLoadTakesCountAndNumbersFromOneAnswer);
    CPPUNIT_TEST(testLoadEndsWhenTheConnectionIsLost);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        SetFixture::setUp();
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromSeconds(kTimeoutSeconds));
        standardWorld();
    }

    // A count that no set of its kind can have is refused with code 9 and
    // not kept: the next read asks the host again.
    void testImpossibleCountsRefused()
    {
        const struct {
            const char* what;
            const char* set;
            int answer;
            int count;
        } cases[] = {
            {"negative", "T0", -3, 5},
            {"minus one", "U0", -1, 2},
            {"integers beyond Integers", "SubInt", 0x7FFFFFF9, 6},
            {"negative integers", "SubSubInt", INT_MIN, 1},
        };
        for (const auto& c : cases) {
            BaseSet* set = open<BaseSet>(c.set);
            mock(c.set)->cardinalityAnswers = {c.answer};
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, -1, set->getCardinality());
            const std::vector<std::string> messages = takeCodedMessages();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), messages.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, "9 " + std::string(c.set) + ": Invalid cardinality from the host: " +
                                                     std::to_string(c.answer) + ".",
                                         messages[0]);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, -1, BaseSetTestAccess::cachedCardinality(*set));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.count, set->getCardinality());
            CPPUNIT_ASSERT_MESSAGE(c.what, takeMessages().empty());
        }
    }

    // A count asked before the load bounds nothing: a count far above what
    // the host holds costs no memory, and the load gives the count of its
    // own answer.
    void testCountDoesNotSizeTheContents()
    {
        LabelSubSet* t0 = open<LabelSubSet>("T0");
        mock("T0")->cardinalityAnswers = {1 << 26};
        CPPUNIT_ASSERT_EQUAL(1 << 26, t0->getCardinality());
        CPPUNIT_ASSERT(t0->contains("three"));
        CPPUNIT_ASSERT(takeMessages().empty());
        CPPUNIT_ASSERT_EQUAL(5, t0->getCardinality());
        CPPUNIT_ASSERT(BaseSetTestAccess::elements(*t0).capacity() < size_t(1 << 20));
        CPPUNIT_ASSERT((std::vector<ElNr>{1, 2, 3, 5, 6}) == BaseSetTestAccess::elements(*t0));
    }

    // Another session changes T0 right after the host answered the reader's
    // count (or shrinks it there and grows it back once the numbers went
    // out): the load, one request, holds the numbers of the host's answer,
    // and the set's count becomes the answer's, asked no more.
    void testLoadTakesCountAndNumbersFromOneAnswer()
    {
        const auto none = [](RecordingSetMock&) {};
        const struct {
            const char* what;
            std::function<void(RecordingSetMock&)> change;
            std::function<void(RecordingSetMock&)> changeBack;
            std::vector<ElNr> after;
        } cases[] = {
            {"insert", [](RecordingSetMock& m) { m.insert(7); }, none, {1, 2, 3, 5, 6, 7}},
            {"delete", [](RecordingSetMock& m) { m.erase(2); }, none, {1, 3, 5, 6}},
            {"delete and insert",
             [](RecordingSetMock& m) {
                 m.erase(1);
                 m.insert(9);
                 m.insert(8);
             },
             none, {2, 3, 5, 6, 8, 9}},
            {"insert, then delete again", [](RecordingSetMock& m) { m.insert(7); },
             [](RecordingSetMock& m) { m.erase(7); }, {1, 2, 3, 5, 6, 7}},
            {"delete, then insert again", [](RecordingSetMock& m) { m.erase(6); },
             [](RecordingSetMock& m) { m.insert(6); }, {1, 2, 3, 5}},
        };
        for (const auto& c : cases) {
            if (&c != cases) {
                tearDown();
                setUp();
            }
            LabelSubSet* t0 = open<LabelSubSet>("T0");
            RecordingSetMock* host = mock("T0");
            bool changed = false;
            host->afterCardinality = [&](RecordingSetMock& m) {
                if (!changed)
                    c.change(m);
                changed = true;
            };
            bool changedBack = false;
            host->afterSetData = [&](RecordingSetMock& m) {
                if (!changedBack)
                    c.changeBack(m);
                changedBack = true;
            };
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 5, t0->getCardinality());
            const bool held = t0->contains("seven");

            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::vector<std::string>(), takeMessages());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::find(c.after.begin(), c.after.end(), 7) != c.after.end(), held);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, static_cast<int>(c.after.size()), t0->getCardinality());
            CPPUNIT_ASSERT_MESSAGE(c.what, c.after == BaseSetTestAccess::elements(*t0));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, host->setDataCalls);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 1, host->cardinalityCalls);
        }
    }

    // Contents the host holds back: once the connection is lost, the load's
    // wait for them ends at once with code 9 and the transport's text,
    // whether the loss came before the wait or while it waited (the session
    // time-out is far off).
    void testLoadEndsWhenTheConnectionIsLost()
    {
        for (const bool whileWaiting : {false, true}) {
            const char* what = whileWaiting ? "lost while waiting" : "lost before";
            tearDown();
            setUp();
            const Common::Time deadline = Common::Time::Now() + Common::TimeDelta::FromSeconds(kTimeoutSeconds);
            LabelSubSet* t0 = open<LabelSubSet>("T0");
            RecordingSetMock* host = mock("T0");
            host->holdSetData = true;
            // The labels are in before the connection goes.
            LabelElementSpace* labels = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace("S0"));
            CPPUNIT_ASSERT_MESSAGE(what, labels && labels->getElement("three") == 3);
            TestSupport::ConnectionLoss loss(SessionTestAccess::connectionWatch(*m_session), whileWaiting);

            CPPUNIT_ASSERT_MESSAGE(what, !t0->contains("three"));
            CPPUNIT_ASSERT_MESSAGE(what, Common::Time::Now() < deadline);
            CPPUNIT_ASSERT_MESSAGE(what, loss.told());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what,
                                         std::vector<std::string>{"9 T0: Connection lost while waiting for set data: " +
                                                                  std::string(TestSupport::kLostText)},
                                         takeCodedMessages());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(what, 1, host->setDataCalls);
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ContentsLoadTest);

} // namespace SetTest
