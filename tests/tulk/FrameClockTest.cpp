// The deadline of a frame being received: the time-out from when it was
// first seen unfinished, moved on by its waits in line for memory up to a
// few time-outs in all, whatever the number of waits.
#include "FrameClock.h"

#include <cppunit/extensions/HelperMacros.h>

#include <string>
#include <vector>

using TULK::impl::FrameClock;

namespace {

// A time-out of 1000 ms, and waits in line up to 4000 ms in all.
const int64_t kTimeoutMs = 1000;
const int kLineWaits = 4;

// One look at the frame, at ms after the start: waiting in line or not, and
// the deadline it must give then (ms after the start). stop: the frame
// ends before this look (due is then of the next frame).
struct Look {
    int64_t at;
    bool waiting;
    int64_t due;
    bool stop = false;
};

} // namespace

class FrameClockTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(FrameClockTest);
    CPPUNIT_TEST(testDeadlines);
    CPPUNIT_TEST_SUITE_END();

public:
    void testDeadlines()
    {
        const struct {
            const char* what;
            std::vector<Look> looks;
        } cases[] = {
            {"read on: the time-out from the first look", {{0, false, 1000}, {600, false, 1000}, {999, false, 1000}}},
            {"a wait moves the deadline on by its length",
             {{0, false, 1000}, {200, true, 5000}, {900, true, 5000}, {2200, false, 3000}, {2500, false, 3000}}},
            {"a frame that waits as it begins", {{0, true, 5000}, {1500, false, 2500}}},
            {"a wait longer than the allowance counts it only", {{0, false, 1000}, {100, true, 5000},
                                                                  {7000, false, 5000}}},
            {"two waits share the allowance",
             {{0, false, 1000}, {100, true, 5000}, {3100, false, 4000}, {3200, true, 5000}, {4700, false, 5000},
              {4800, true, 5000}}},
            {"many short waits use it up",
             {{0, true, 5000},     {1000, false, 2000}, {1000, true, 5000},  {2000, false, 3000},
              {2000, true, 5000},  {3000, false, 4000}, {3000, true, 5000},  {4000, false, 5000},
              {4000, true, 5000},  {4500, false, 5000}}},
            {"the next frame is timed afresh, with the whole allowance",
             {{0, true, 5000}, {3000, false, 4000}, {10000, false, 11000, true}, {10000, true, 15000},
              {11000, false, 12000}}},
            {"a wait cut short by the frame's end does not count for the next",
             {{0, false, 1000}, {500, true, 5000}, {700, false, 1700, true}, {900, false, 1700}}},
        };
        const Common::Time start = Common::Time::Now();
        auto at = [&](int64_t ms) { return start + Common::TimeDelta::FromMilliseconds(ms); };
        for (const auto& c : cases) {
            FrameClock clock(Common::TimeDelta::FromMilliseconds(kTimeoutMs), kLineWaits);
            for (size_t k = 0; k < c.looks.size(); ++k) {
                const Look& look = c.looks[k];
                if (look.stop)
                    clock.stop();
                const Common::Time due = clock.note(at(look.at), look.waiting);
                CPPUNIT_ASSERT_EQUAL_MESSAGE(std::string(c.what) + ", look " + std::to_string(k),
                                             look.due, (due - start).InMilliseconds());
            }
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(FrameClockTest);
