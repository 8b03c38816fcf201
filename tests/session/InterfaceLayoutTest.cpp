// The binary layout of the public session interface: applications compiled
// against one release call through the virtual table of another, so the slot
// of every operation is fixed. Checked through pointers to virtual members,
// which on this platform (Itanium C++ ABI) hold one plus the operation's byte
// offset in the virtual table.
#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The virtual-table slot a pointer to a virtual member refers to.
template <class Member>
long slotOf(Member member)
{
    static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t), "an Itanium pointer to member function");
    std::ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
    CPPUNIT_ASSERT_MESSAGE("not a virtual member", (words[0] & 1) == 1);
    CPPUNIT_ASSERT_EQUAL(std::ptrdiff_t(0), words[1]); // no this-adjustment: ISession has no base
    return static_cast<long>((words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

} // namespace

class InterfaceLayoutTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(InterfaceLayoutTest);
    CPPUNIT_TEST(testSessionSlots);
    CPPUNIT_TEST_SUITE_END();

public:
    // The destructor comes first (its two variants take slots 0 and 1), the
    // operations follow in their declared order.
    void testSessionSlots()
    {
        using varnu::ISession;
        const struct {
            const char* what;
            long slot;
            long expected;
        } cases[] = {
            {"close", slotOf(&ISession::close), 2},
            {"closeAllData", slotOf(&ISession::closeAllData), 3},
            {"setCallBack", slotOf(&ISession::setCallBack), 4},
            {"openData", slotOf(&ISession::openData), 5},
            {"openSet", slotOf(&ISession::openSet), 6},
            {"openScalar", slotOf(&ISession::openScalar), 7},
            {"openMultiDim", slotOf(&ISession::openMultiDim), 8},
            {"openProcedure", slotOf(&ISession::openProcedure), 9},
            {"updateData(int)", slotOf(static_cast<void (ISession::*)(int)>(&ISession::updateData)), 10},
            {"updateData(changed, int)",
             slotOf(static_cast<void (ISession::*)(std::vector<varnu::IData*>&, int)>(&ISession::updateData)), 11},
            {"clearBuffers", slotOf(&ISession::clearBuffers), 12},
            {"getConfig", slotOf(&ISession::getConfig), 13},
        };
        for (const auto& c : cases)
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.expected, c.slot);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(InterfaceLayoutTest);
