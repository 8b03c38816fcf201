// Label element spaces against the in-process mock host: label tables that
// arrive in chunks from the host's threads, new labels realised and
// renumbered by the session's flush, a realisation that times out with its
// answer arriving afterwards, and a failed table load.
#include "ClientDoubles.h"
#include "SessionTestSupport.h"

#include "sets/ElementSpace.h"
#include "sets/LabelElementSpace.h"
#include "testhost/LabelElementSpaceDataTestAccess.h"
#include "testhost/MockElementSpace.h"
#include "testhost/MockSession.h"

using duzo4rar::ElementSpace;
using duzo4rar::ElNr;
using duzo4rar::InternalException;
using duzo4rar::LabelElementSpace;
using duzo4rar::MockElementSpace;
using duzo4rar::MockSession;
using duzo4rar::NoElementNr;
using duzo4rar::Session;
using duzo4rar::SessionTestAccess;

namespace SessionTest {

class LabelElementSpaceTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(LabelElementSpaceTest);
    CPPUNIT_TEST(testOrdinalsOfTablesWithHoles);
    CPPUNIT_TEST(testLookupIgnoresCase);
    CPPUNIT_TEST(testNewLabelRealisedAndRenumbered);
    CPPUNIT_TEST(testRealisationTimeOutThenLateAnswer);
    CPPUNIT_TEST(testFailedTableIsAskedForAgain);
    CPPUNIT_TEST(testNumberTheTableLacksLoadsItAgain);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_config.reset(quietConfig());
        m_mock = new MockSession();
        m_session = newSession(m_config.get(), m_mock.get(), &m_callBack);
    }

    void tearDown() override
    {
        m_mock->tearDown();
        m_session->close();
        m_sets.clear();
        m_mock = nullptr;
    }

    // Chunks of 3 labels from the mock's threads; "" is a hole.
    void testOrdinalsOfTablesWithHoles()
    {
        const struct {
            const char* what;
            std::vector<const char*> labels;
            std::vector<std::pair<int, ElNr> > ordinals; // ordinal -> element number
        } cases[] = {
            {"empty label at 0", {"", "a", "b", "c"}, {{1, 1}, {3, 3}, {4, NoElementNr}}},
            {"no hole", {"a", "b", "c"}, {{1, 0}, {3, 2}, {4, NoElementNr}}},
            {"one hole at 3", {"a", "b", "c", "", "e", "f"}, {{1, 0}, {3, 2}, {4, 4}, {5, 5}, {6, NoElementNr}}},
            {"holes 0 and 1", {"", "", "c", "d", "e"}, {{1, 2}, {3, 4}, {4, NoElementNr}}},
            {"holes 1 and 4", {"a", "", "c", "d", "", "f", "g"}, {{1, 0}, {2, 2}, {4, 5}, {5, 6}, {6, NoElementNr}}},
            {"empty table", {}, {{1, NoElementNr}}},
        };
        int k = 0;
        for (const auto& c : cases) {
            const std::string name = "S" + std::to_string(k++);
            LabelElementSpace* space = addSpace(name.c_str(), c.labels, 3, 0);
            for (const auto& row : c.ordinals) {
                const std::string what = std::string(c.what) + ", ordinal " + std::to_string(row.first);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.second, space->ordToElNr(row.first));
                if (row.second == NoElementNr)
                    continue;
                ElementSpace::s_StackElementNr = row.second;
                CPPUNIT_ASSERT_EQUAL_MESSAGE(what, row.first, space->elNrToOrd());
            }
            for (size_t n = 0; n < c.labels.size(); ++n) {
                const bool hole = !*c.labels[n];
                CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, !hole, space->validElnr(static_cast<ElNr>(n)));
                ElementSpace::s_StackElementNr = static_cast<ElNr>(n);
                if (hole)
                    CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, -1, space->elNrToOrd());
            }
            CPPUNIT_ASSERT_MESSAGE(c.what, !space->validElnr(static_cast<ElNr>(c.labels.size())));
        }
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

    void testLookupIgnoresCase()
    {
        LabelElementSpace* space = addSpace("S0", {"", "Alpha", "beta", "ALPHA", "\xc3\x84pfel"}, 2, 0);
        const struct {
            const char* label;
            ElNr number;
        } cases[] = {
            {"alpha", 3},              // the highest of the equal labels
            {"BETA", 2},
            {"\xc3\x84PFEL", 4},       // bytes above 0x7F as they are
            {"\xc3\xa4pfel", NoElementNr},
            {"", NoElementNr},
            {"gamma", NoElementNr},
        };
        for (const auto& c : cases)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.label, c.number, space->getElement(c.label));
        CPPUNIT_ASSERT_EQUAL(std::string("ALPHA"), space->getLabel(3));
        CPPUNIT_ASSERT_EQUAL(std::string(), space->getLabel(99));
        // A new label equal to a temporary one ignoring case is not new.
        CPPUNIT_ASSERT(space->obtainElement("Gamma"));
        CPPUNIT_ASSERT(!space->obtainElement("GAMMA"));
        CPPUNIT_ASSERT_EQUAL(-1, ElementSpace::s_StackElementNr);
        CPPUNIT_ASSERT_EQUAL(std::string("Gamma"), space->getLabel(-1));
        CPPUNIT_ASSERT(!space->obtainElement("alpha"));
        CPPUNIT_ASSERT_EQUAL(3, ElementSpace::s_StackElementNr);
        m_session->clearBuffers();
    }

    void testNewLabelRealisedAndRenumbered()
    {
        LabelElementSpace* space = addSpace("S0", {"", "one", "two"}, 2, 0);
        RecordingRootSet& root = newRootSet("S0");
        root.join(space);
        // Twelve budget bytes a slot, reserved 8, then 16 slots at a time.
        const char* labels[] = {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"};
        std::vector<ElNr> numbers;
        for (const char* label : labels) {
            CPPUNIT_ASSERT(space->obtainElement(label));
            numbers.push_back(ElementSpace::s_StackElementNr);
            root.insertExplicit(ElementSpace::s_StackElementNr);
            if (numbers.size() == 8)
                CPPUNIT_ASSERT_EQUAL(96, m_session->getBufferSize());
        }
        CPPUNIT_ASSERT_EQUAL(96 + 192, m_session->getBufferSize());
        CPPUNIT_ASSERT_EQUAL(-9, numbers.back());
        space->signalInsert();
        duzo4rar::Element* element = SessionTest::heldElement(root, numbers[4]);

        m_session->updateData(0);

        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
        // The host numbered them 3 to 11 in order; the client's set inserts
        // and element carry the host's numbers.
        CPPUNIT_ASSERT_EQUAL(7, element->getElementNr());
        CPPUNIT_ASSERT_EQUAL(size_t(1), root.sent.size());
        CPPUNIT_ASSERT_EQUAL((std::vector<ElNr>{3, 4, 5, 6, 7, 8, 9, 10, 11}), root.sent[0].numbers);
        CPPUNIT_ASSERT_EQUAL(12, static_cast<int>(m_mock->getMockES("S0")->labels.size()));
        // The change query named the space, which loaded the host's table
        // again: the labels are host labels now.
        CPPUNIT_ASSERT_EQUAL(9, space->getElement("N7"));
        CPPUNIT_ASSERT_EQUAL(std::string("n9"), space->getLabel(11));
        CPPUNIT_ASSERT(!space->obtainElement("n1"));
        CPPUNIT_ASSERT(space->obtainElement("n10"));
        CPPUNIT_ASSERT_EQUAL(-1, ElementSpace::s_StackElementNr);
        m_session->clearBuffers();
    }

    // The host answers the new label 300 ms late; the session waits 1 ms.
    void testRealisationTimeOutThenLateAnswer()
    {
        LabelElementSpace* space = addSpace("S0", {"", "one"}, 4, 0);
        RecordingRootSet& root = newRootSet("S0");
        root.join(space);
        MockElementSpace* mock = m_mock->getMockES("S0");
        mock->delay = 300;
        space->obtainElement("late");
        root.insertExplicit(-1);
        space->signalInsert();
        duzo4rar::Tuple* tuple = SessionTest::heldTuple(root, -1);
        SessionTestAccess::setTimeout(*m_session, Common::TimeDelta::FromMilliseconds(1));

        m_session->updateData(0);

        CPPUNIT_ASSERT_EQUAL(1, m_callBack.calls);
        CPPUNIT_ASSERT_EQUAL(std::string("Session: Timeout while waiting for new elementnumbers: 1 new label was not "
                                         "realised and is dropped; no buffered write needed it."),
                             m_callBack.received.at(0).text);
        CPPUNIT_ASSERT_EQUAL(duzo4rar::UnassignedElementNr, tuple->internalGetElement(0)->getElementNr());
        CPPUNIT_ASSERT(root.temporary.empty() && root.real.empty());
        // The late answer arrives now and is ignored.
        mock->stopThreads();
        CPPUNIT_ASSERT_EQUAL(1, m_callBack.calls);
        CPPUNIT_ASSERT_EQUAL(duzo4rar::UnassignedElementNr, tuple->internalGetElement(0)->getElementNr());
        CPPUNIT_ASSERT(root.real.empty());
        CPPUNIT_ASSERT_EQUAL(0, SessionTestAccess::temporaryCount(*m_session));
        CPPUNIT_ASSERT_EQUAL(NoElementNr, space->getElement("late"));
    }

    void testFailedTableIsAskedForAgain()
    {
        MockElementSpace* mock = new MockElementSpace(nullptr, m_mock.get(), "S0", 0, nullptr, 2, 0);
        for (const char* label : {"", "one", "two", "three", "four"})
            mock->labels.push_back(label);
        mock->setDefaultError();
        m_mock->addElementSpace(mock);
        LabelElementSpace* space = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace("S0"));

        // Three chunks carry the error; it is raised once.
        std::vector<varnu::VarnuMessage> messages;
        try {
            space->getElement("two");
        } catch (InternalException& e) {
            messages = e.getMessages();
        }
        CPPUNIT_ASSERT_EQUAL(size_t(1), messages.size());
        CPPUNIT_ASSERT_EQUAL(std::string("S0: muhahahahahaha"), messages[0].text);
        CPPUNIT_ASSERT_EQUAL(666, static_cast<int>(messages[0].code));
        // The next read asks the host again instead of using what arrived.
        mock->status = DUVE::Status();
        CPPUNIT_ASSERT_EQUAL(2, space->getElement("two"));
        CPPUNIT_ASSERT_EQUAL(4, space->ordToElNr(4));
    }

    // A number beyond the loaded table may have got its label on the host
    // since the table was loaded (another session's add): the space loads
    // the table again before it answers, once per table, so the number shows
    // its label and counts as valid. A number the table holds is named or
    // not as the table says (the host gives a number once), and loads
    // nothing; nor do element 0 and, once a reload did not bring a number,
    // numbers as far beyond (until the table is requested again for another
    // reason).
    void testNumberTheTableLacksLoadsItAgain()
    {
        MockElementSpace* mock = new MockElementSpace(nullptr, m_mock.get(), "S0", 0, nullptr, 2, 0);
        for (const char* label : {"", "one", "", "three"})
            mock->labels.push_back(label);
        m_mock->addElementSpace(mock);
        LabelElementSpace* space = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace("S0"));
        CPPUNIT_ASSERT_EQUAL(std::string("one"), space->getLabel(1));
        const auto requests = [&] { return duzo4rar::LabelElementSpaceDataTestAccess::requestNr(*space->getData()); };
        // The host numbers 4; 2 stays a number it never gave.
        mock->labels.push_back("four");
        const struct {
            const char* what;
            ElNr number;
            const char* label;
            int loads; // table requests it makes
        } cases[] = {
            {"a hole of the table", 2, "", 0},
            {"beyond the table", 4, "four", 1},
            {"the empty element", 0, "", 0},
            {"beyond the table loaded since, no label on the host", 7, "", 1},
            {"the same number again", 7, "", 0},
            {"further beyond", 9, "", 0},
            {"a label of the first table", 3, "three", 0},
        };
        for (const auto& c : cases) {
            const int before = requests();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(c.label), space->getLabel(c.number));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, *c.label != '\0', space->validElnr(c.number));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, before + c.loads, requests());
        }
        // A table requested for another reason looks for 7 again.
        mock->labels.push_back("");
        mock->labels.push_back("");
        mock->labels.push_back("");
        mock->labels[7] = "seven";
        space->onChanged();
        CPPUNIT_ASSERT_EQUAL(std::string("seven"), space->getLabel(7));
        CPPUNIT_ASSERT_EQUAL(0, m_callBack.calls);
    }

private:
    LabelElementSpace* addSpace(const char* name, const std::vector<const char*>& labels, int chunk, int delayMs)
    {
        std::vector<const char*> copy(labels);
        m_mock->addElementSpace(new MockElementSpace(nullptr, m_mock.get(), name, static_cast<int>(copy.size()),
                                                     copy.data(), chunk, delayMs));
        LabelElementSpace* space = dynamic_cast<LabelElementSpace*>(m_session->getCreateElementSpace(name));
        CPPUNIT_ASSERT(space);
        return space;
    }

    RecordingRootSet& newRootSet(const char* name)
    {
        m_sets.emplace_back(new RecordingRootSet(m_session, name, m_log));
        return *m_sets.back();
    }

    std::unique_ptr<varnu::IConfig> m_config;
    Common::SmartPtr<MockSession> m_mock;
    Session* m_session = nullptr;
    CollectingCallBack m_callBack;
    EventLog m_log;
    std::vector<std::unique_ptr<RecordingRootSet> > m_sets;
};

CPPUNIT_TEST_SUITE_REGISTRATION(LabelElementSpaceTest);

} // namespace SessionTest
