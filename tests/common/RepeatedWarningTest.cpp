#include "Common/RepeatedWarning.h"

#include "TestSupport.h"

#include <cppunit/extensions/HelperMacros.h>

#include <mutex>
#include <string>
#include <vector>

// A repeated warning writes the first event, holds back and counts the
// ones within the interval, and writes their count, in its own words, with
// the next event let through, once the interval is over, or when flushed.
class RepeatedWarningTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(RepeatedWarningTest);
    CPPUNIT_TEST(testCountWrittenInItsOwnWords);
    CPPUNIT_TEST_SUITE_END();

public:
    void testCountWrittenInItsOwnWords()
    {
        const struct {
            const char* what;
            Common::CountedEvents counted;
            std::string topic;
            // The count's line, around the count: before it, and after a
            // count of 1 and of more.
            std::string before, afterOne, afterMany;
        } cases[] = {
            {"events named", {"block not delivered", "blocks not delivered"}, "", "",
             " more block not delivered since the last of these", " more blocks not delivered since the last of these"},
            {"a topic", {}, "refused clients", "refused clients: ", " more since the last of these",
             " more since the last of these"},
        };
        for (const auto& c : cases) {
            std::vector<std::string> lines;
            std::mutex lock;
            auto write = [&](const std::string& line) {
                std::lock_guard<std::mutex> guard(lock);
                lines.push_back(line);
            };
            auto written = [&]() {
                std::lock_guard<std::mutex> guard(lock);
                return lines;
            };
            // Flushed: at once, whatever the interval; the next is the first.
            Common::RepeatedWarning slow(write, Common::TimeDelta::FromSeconds(3600), c.counted, c.topic);
            CPPUNIT_ASSERT_MESSAGE(c.what, slow.log("event 0"));
            for (int e = 1; e <= 3; ++e)
                CPPUNIT_ASSERT_MESSAGE(c.what, !slow.log("event " + std::to_string(e)));
            slow.settle();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), written().size());
            slow.flush();
            slow.flush();
            CPPUNIT_ASSERT_MESSAGE(c.what, slow.log("event 4"));
            const std::vector<std::string> flushed{"event 0", c.before + "3" + c.afterMany, "event 4"};
            CPPUNIT_ASSERT_MESSAGE(c.what, flushed == written());

            // Settled: once the interval is over, once; and the count rides
            // on the next event let through.
            lines.clear();
            Common::RepeatedWarning fast(write, Common::TimeDelta::FromMilliseconds(50), c.counted, c.topic);
            int events = 0;
            CPPUNIT_ASSERT_MESSAGE(c.what, TestSupport::waitFor([&]() {
                return !fast.log("event " + std::to_string(events++));
            }));
            const size_t before = written().size();
            CPPUNIT_ASSERT_MESSAGE(c.what, !fast.due().is_null());
            CPPUNIT_ASSERT_MESSAGE(c.what, TestSupport::waitFor([&]() {
                fast.settle();
                return written().size() == before + 1;
            }));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.before + "1" + c.afterOne, written().back());
            CPPUNIT_ASSERT_MESSAGE(c.what, fast.due().is_null());
            CPPUNIT_ASSERT_MESSAGE(c.what, TestSupport::waitFor([&]() {
                return !fast.log("event " + std::to_string(events++));
            }));
            CPPUNIT_ASSERT_MESSAGE(c.what, TestSupport::waitFor([&]() {
                return fast.log("event " + std::to_string(events++));
            }));
            const std::string note = written().back();
            CPPUNIT_ASSERT_MESSAGE(c.what + std::string(": ") + note,
                                   note.find(" (") != std::string::npos &&
                                       (note.find(c.afterOne + ")") != std::string::npos ||
                                        note.find(c.afterMany + ")") != std::string::npos));
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(RepeatedWarningTest);
