// Sets and labels in a session whose transport takes frames of 4096 bytes
// (3076 for the entries of one call): inserts and deletes go in calls of
// at most 769 numbers, labels new to the host in requests that each fit a
// frame, sent one after the other, every label once and in order; a flush
// deadline that passes between those requests keeps the labels not yet
// numbered, with the sets' inserts of them, for the next flush.
#include "SetTestSupport.h"

#include "sets/IntegerSubSet.h"
#include "sets/LabelSubSet.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using SetTest::RecordingSetMock;
using SetTest::RecordingSpaceMock;
using SetTest::SetFixture;
using duzo4rar::SessionTestAccess;

namespace {

typedef std::vector<std::string> Texts;

// count labels "<stem>000001" on, as texts and as a table for addLabelSpace
// (the empty label at 0 first).
struct Labels {
    Labels(const std::string& stem, int count)
    {
        for (int i = 1; i <= count; ++i) {
            const std::string number = std::to_string(i);
            texts.push_back(stem + std::string(6 - number.size(), '0') + number);
        }
        table.push_back("");
        for (const std::string& text : texts)
            pointers.push_back(text.c_str());
        table.insert(table.end(), pointers.begin(), pointers.end());
    }
    Texts texts;
    std::vector<const char*> pointers;
    std::vector<const char*> table;
};

std::vector<size_t> sizesOf(const std::vector<std::vector<int> >& calls)
{
    std::vector<size_t> sizes;
    for (const auto& call : calls)
        sizes.push_back(call.size());
    return sizes;
}

std::vector<int> joined(const std::vector<std::vector<int> >& calls)
{
    std::vector<int> all;
    for (const auto& call : calls)
        all.insert(all.end(), call.begin(), call.end());
    return all;
}

} // namespace

class FrameCutSetTest : public SetFixture {
    CPPUNIT_TEST_SUITE(FrameCutSetTest);
    CPPUNIT_TEST(testInsertsAndDeletesAreCutToTheFrame);
    CPPUNIT_TEST(testNewLabelsAreCutToTheFrame);
    CPPUNIT_TEST(testDeadlineBetweenRequestsKeepsTheRestWaiting);
    CPPUNIT_TEST(testLabelLongerThanARequestIsRefusedAtTheWrite);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_transport = "{\"maxFrameSize\": 4096}";
        SetFixture::setUp();
        // Neither the budget nor MaxTransmitSize ends a call or a request
        // before the frame does, unless a test says otherwise.
        SessionTestAccess::config(*m_session).setMaxTransmitSize(65536);
        SessionTestAccess::config(*m_session).setMaxBufferSize(65536);
    }

    // 1,281 labels the host knows, added to a subset and removed again, and
    // 1,500 integers appended to an integer subset: calls of at most 769
    // numbers (3076 bytes), every number once, in order.
    void testInsertsAndDeletesAreCutToTheFrame()
    {
        // MaxTransmitSize alone would let 1280 numbers go in one call.
        SessionTestAccess::config(*m_session).setMaxTransmitSize(5120);
        answerInline();
        const Labels labels("l", 1281);
        addLabelSpace("S5", labels.table);
        addSubSet("T5", "S5", {});
        addSubSet("I5", "Integers", {}, false, duzo4rar::RemoteIntegerSubSet);
        varnu::ISetData* t5 = open<duzo4rar::LabelSubSet>("T5");
        varnu::ISetData* i5 = open<duzo4rar::IntegerSubSet>("I5");
        std::vector<int> numbers;
        for (int n = 1; n <= 1281; ++n)
            numbers.push_back(n);

        for (const char* label : labels.pointers)
            t5->add(label);
        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL((std::vector<size_t>{769, 512}), sizesOf(mock("T5")->inserts));
        // Inserts go in no particular order.
        std::vector<int> inserted = joined(mock("T5")->inserts);
        std::sort(inserted.begin(), inserted.end());
        CPPUNIT_ASSERT(numbers == inserted);
        CPPUNIT_ASSERT_EQUAL(1281, t5->getCardinality());

        for (const char* label : labels.pointers)
            t5->remove(label);
        // A delete pending in the space: the count flushes first.
        CPPUNIT_ASSERT_EQUAL(1281, registered("S5")->getCardinality());
        CPPUNIT_ASSERT_EQUAL((std::vector<size_t>{769, 512}), sizesOf(mock("T5")->deletes));
        CPPUNIT_ASSERT(numbers == joined(mock("T5")->deletes));
        CPPUNIT_ASSERT_EQUAL(0, t5->getCardinality());

        std::vector<int> values;
        std::vector<int> valueNumbers;
        for (int v = 1; v <= 1500; ++v) {
            values.push_back(v);
            valueNumbers.push_back(duzo4rar::integerElNr(v));
        }
        i5->appendLabels(values.data(), 1500);
        CPPUNIT_ASSERT_EQUAL((std::vector<size_t>{769, 731}), sizesOf(mock("I5")->inserts));
        CPPUNIT_ASSERT(valueNumbers == joined(mock("I5")->inserts));
        CPPUNIT_ASSERT_EQUAL(1500, i5->getCardinality());
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>(), takeCodedMessages());
    }

    // 600 labels of 16 bytes new to the host (20 bytes each in a request:
    // 153 to a request) reach the host's table in requests that each fit
    // a frame, every label once and in order, whether added one by one or
    // appended as a list; the subset holds them all afterwards.
    void testNewLabelsAreCutToTheFrame()
    {
        const Labels labels("new-label-", 600);
        const struct {
            const char* what;
            const char* root;
            const char* subset;
            std::function<void(varnu::ISetData*)> write;
            std::vector<size_t> requests;
        } roads[] = {
            {"adds and updateData", "S6", "T6",
             [&](varnu::ISetData* set) {
                 for (const char* label : labels.pointers)
                     set->add(label);
                 m_session->updateData(0);
             },
             {153, 153, 153, 141}},
            {"appendLabels", "S7", "T7",
             [&](varnu::ISetData* set) { set->appendLabels(labels.pointers.data(), 600); },
             {153, 153, 153, 141}},
        };
        for (const auto& road : roads) {
            addLabelSpace(road.root, {"", "a"});
            addSubSet(road.subset, road.root, {});
            varnu::ISetData* set = open<duzo4rar::LabelSubSet>(road.subset);
            road.write(set);
            std::vector<size_t> sizes;
            Texts sent;
            for (const Texts& request : space(road.root)->requests) {
                sizes.push_back(request.size());
                size_t bytes = 0;
                for (const std::string& label : request)
                    bytes += 4 + label.size();
                CPPUNIT_ASSERT_MESSAGE(road.what, bytes <= 3076);
                sent.insert(sent.end(), request.begin(), request.end());
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(road.what, road.requests, sizes);
            CPPUNIT_ASSERT_MESSAGE(road.what, labels.texts == sent);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(road.what, 600, set->getCardinality());
            CPPUNIT_ASSERT_MESSAGE(road.what, set->contains(labels.pointers.front()) &&
                                                  set->contains(labels.pointers.back()));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(road.what, std::vector<std::string>(), takeCodedMessages());
        }
    }

    // 1,400 new labels of 40 bytes (69 to a request, 21 requests) and a
    // host that answers each request after 200 ms: updateData(2) has the
    // first request answered with ten times the room, and passes its
    // deadline while the later requests go one after the other. It reports
    // the labels that wait (code 7); the next updateData realises them, and
    // the subset holds every label once.
    void testDeadlineBetweenRequestsKeepsTheRestWaiting()
    {
        const Labels labels("a-label-of-forty-bytes-new-to-the-h", 1400);
        addLabelSpace("S8", {"", "a"}, false, 200);
        addSubSet("T8", "S8", {});
        varnu::ISetData* set = open<duzo4rar::LabelSubSet>("T8");
        for (const char* label : labels.pointers)
            set->add(label);
        m_session->updateData(2);
        const std::vector<std::string> timedOut = takeCodedMessages();
        CPPUNIT_ASSERT_EQUAL(size_t(1), timedOut.size());
        const std::string waiting = "7 Session: Timeout while waiting for new elementnumbers: ";
        CPPUNIT_ASSERT_EQUAL(waiting, timedOut[0].substr(0, waiting.size()));
        const size_t requests = space("S8")->requests.size();
        CPPUNIT_ASSERT(requests > 1 && requests < 21);

        m_session->updateData(0);
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>(), takeCodedMessages());
        CPPUNIT_ASSERT_EQUAL(1400, set->getCardinality());
        for (const char* label : labels.pointers)
            CPPUNIT_ASSERT_MESSAGE(label, set->contains(label));
    }

    // A label of 3500 bytes, which no request of a frame of 4096 bytes can
    // carry (3072 bytes of text at most), is refused where it is written,
    // once, with code 5: an add takes no number for it and the labels
    // around it go; a list holding it is refused whole before anything is
    // taken or sent, as a label the session's encoding cannot carry is.
    void testLabelLongerThanARequestIsRefusedAtTheWrite()
    {
        const std::string tooLong(3500, 'L');
        // After the name of the set the refusal reports for.
        const std::string refusal = ": A label of 3500 bytes is longer than the 3072 bytes one flush can carry.";
        const struct {
            const char* what;
            const char* subset;
            std::function<void(varnu::ISetData*)> write;
            std::vector<std::string> held; // by the subset afterwards, and no more
        } roads[] = {
            {"add", "T9",
             [&](varnu::ISetData* set) {
                 set->add("before");
                 set->add(tooLong.c_str());
                 set->add("after");
             },
             {"a", "before", "after"}},
            {"appendLabels", "U9",
             [&](varnu::ISetData* set) {
                 const char* labels[] = {"before", tooLong.c_str(), "after"};
                 set->appendLabels(labels, 3);
             },
             {"a"}},
            {"setLabels", "V9",
             [&](varnu::ISetData* set) {
                 const char* labels[] = {"before", tooLong.c_str(), "after"};
                 set->setLabels(labels, 3);
             },
             {"a"}},
        };
        addLabelSpace("S9", {"", "a"});
        for (const auto& road : roads)
            addSubSet(road.subset, "S9", {1});
        for (const auto& road : roads) {
            varnu::ISetData* set = open<duzo4rar::LabelSubSet>(road.subset);
            road.write(set);
            const std::vector<std::string> refused = takeCodedMessages();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(road.what, size_t(1), refused.size());
            CPPUNIT_ASSERT_MESSAGE(refused[0], refused[0].compare(0, 2, "5 ") == 0 &&
                                                   refused[0].size() > refusal.size() + 2 &&
                                                   refused[0].compare(refused[0].size() - refusal.size(),
                                                                      refusal.size(), refusal) == 0);
            m_session->updateData(0);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(road.what, std::vector<std::string>(), takeCodedMessages());
            for (const Texts& request : space("S9")->requests) {
                for (const std::string& label : request)
                    CPPUNIT_ASSERT_MESSAGE(road.what, label.size() < tooLong.size());
            }
            CPPUNIT_ASSERT_EQUAL_MESSAGE(road.what, static_cast<int>(road.held.size()), set->getCardinality());
            for (const std::string& label : road.held)
                CPPUNIT_ASSERT_MESSAGE(road.what + (": " + label), set->contains(label.c_str()));
            CPPUNIT_ASSERT_MESSAGE(road.what, !set->contains(tooLong.c_str()));
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(FrameCutSetTest);

// Labels new to the host in a session with frames of 64 KiB and
// MaxTransmitSize 5120: each request carries at most 5120 bytes of labels
// (404 a label of 400 bytes: 12 to a request), every label once, in order.
// The budget flushes realise the labels added one by one in batches that
// their slots, not their lengths, decide.
class TransmitLimitSetTest : public SetFixture {
    CPPUNIT_TEST_SUITE(TransmitLimitSetTest);
    CPPUNIT_TEST(testNewLabelRequestsHoldAtMostMaxTransmitSize);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override
    {
        m_transport = "{\"maxFrameSize\": 65536}";
        SetFixture::setUp();
        SessionTestAccess::config(*m_session).setMaxTransmitSize(5120);
    }

    void testNewLabelRequestsHoldAtMostMaxTransmitSize()
    {
        const Labels labels(std::string(394, 'n'), 600);
        addLabelSpace("S6", {"", "a"});
        addSubSet("T6", "S6", {});
        varnu::ISetData* set = open<duzo4rar::LabelSubSet>("T6");
        for (const char* label : labels.pointers)
            set->add(label);
        m_session->updateData(0);
        Texts sent;
        size_t largest = 0;
        for (const Texts& request : space("S6")->requests) {
            CPPUNIT_ASSERT(!request.empty());
            largest = std::max(largest, request.size());
            sent.insert(sent.end(), request.begin(), request.end());
        }
        CPPUNIT_ASSERT_EQUAL(size_t(12), largest);
        CPPUNIT_ASSERT(labels.texts == sent);
        CPPUNIT_ASSERT_EQUAL(600, set->getCardinality());
        CPPUNIT_ASSERT_EQUAL(std::vector<std::string>(), takeCodedMessages());
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(TransmitLimitSetTest);
