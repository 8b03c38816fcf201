// The room of the host's answers sent as calls of its own: what one call of
// a label table, of a set's contents or of an iterator block carries at a
// client's frame limit, each call's own part set aside.
#include "AnswerRoom.h"

#include <cppunit/extensions/HelperMacros.h>

#include <string>
#include <vector>

using e8host::AnswerRoom;
using e8host::ValueKind;

class AnswerRoomTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(AnswerRoomTest);
    CPPUNIT_TEST(testWhatOneAnswerCarries);
    CPPUNIT_TEST_SUITE_END();

public:
    // At 4 KiB an answer's entries take 3,072 bytes: labels of 4 bytes with
    // their length and membership flag each fill it with 341, numbers with
    // 768, tuples
    // of 3 positions and a double with 153; never more than asked, never
    // fewer than one (a label longer than the room goes alone). No limit
    // (0) gives what was asked.
    void testWhatOneAnswerCarries()
    {
        const std::vector<std::string> labels(1000, "abcd");
        std::vector<std::string> oneLong(labels);
        oneLong[3] = std::string(5000, 'x');
        const AnswerRoom small(4096);
        const AnswerRoom none(0);
        const struct {
            const char* what;
            size_t got;
            size_t expected;
        } cases[] = {
            {"labels", small.labelsFitting(labels, 0, 4096), 341},
            {"labels from 900", small.labelsFitting(labels, 900, 4096), 100},
            {"labels from 800", small.labelsFitting(labels, 800, 4096), 200},
            {"labels, at most 10", small.labelsFitting(labels, 0, 10), 10},
            {"labels up to a long one", small.labelsFitting(oneLong, 0, 4096), 3},
            {"a long label alone", small.labelsFitting(oneLong, 3, 4096), 1},
            {"labels without a limit", none.labelsFitting(labels, 0, 4096), 1000},
            {"numbers", small.numbersFitting(65536), 768},
            {"numbers, at most 5", small.numbersFitting(5), 5},
            {"numbers without a limit", none.numbersFitting(65536), 65536},
            {"tuples of 3 and a double", size_t(small.tuplesFitting(3, ValueKind::Double, 1000)), 153},
            {"tuples of 2 and an integer", size_t(small.tuplesFitting(2, ValueKind::Int, 1000)), 256},
            {"tuples of 2 and a text's length", size_t(small.tuplesFitting(2, ValueKind::String, 1000)), 256},
            {"tuples, at most 10", size_t(small.tuplesFitting(3, ValueKind::Double, 10)), 10},
            {"tuples of a huge dimension", size_t(AnswerRoom(1100).tuplesFitting(1000, ValueKind::Double, 10)), 1},
            {"tuples without a limit", size_t(none.tuplesFitting(3, ValueKind::Double, 1000)), 1000},
        };
        for (const auto& c : cases)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.expected, c.got);
        CPPUNIT_ASSERT_EQUAL(size_t(3072), small.entryBytes());
        CPPUNIT_ASSERT_EQUAL(size_t(0), none.entryBytes());
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(AnswerRoomTest);
