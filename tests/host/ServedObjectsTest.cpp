// What a session of the stand-in host hands out, in process and without a
// transport: an object handed out lives until the reply that names it has
// been written, whoever closes its session meanwhile, and a closed session
// hands out nothing.
#include "ReplyHold.h"
#include "ServedObjects.h"

#include "Common/SmartPtr.h"
#include "duveSkel.h"

#include <cppunit/extensions/HelperMacros.h>

using e8host::ReplyHold;
using e8host::ServedObjects;

namespace {

// A served object that tells when it is gone.
class Probe : public DUVE::ProcedureCallBackSkeleton {
public:
    explicit Probe(bool& gone) : m_gone(gone) {}
    ~Probe() override { m_gone = true; }
    void onProcedureFinished(const int&, const int&, const DUVE::Status&) override {}
    void onProcedureCancelled(const int&) override {}

private:
    bool& m_gone;
};

// Serves a new probe into group as a call that makes one does, and lets go
// of the caller's reference; the probe as handed out, or null.
Probe* handOut(ServedObjects& group, bool& gone)
{
    Common::SmartPtr<Probe> made(new Probe(gone));
    return group.serve(made.get(), nullptr) ? made.get() : nullptr;
}

} // namespace

class ServedObjectsTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ServedObjectsTest);
    CPPUNIT_TEST(testHandedOutLivesUntilTheReplyIsWritten);
    CPPUNIT_TEST(testClosedGroupHandsOutNothing);
    CPPUNIT_TEST(testHoldsNest);
    CPPUNIT_TEST_SUITE_END();

public:
    // The group is closed (its client's connection ended, on another
    // thread) after the object was served and before the reply naming it
    // was written: the call's hold keeps it until then.
    void testHandedOutLivesUntilTheReplyIsWritten()
    {
        ServedObjects group;
        bool gone = false;
        {
            ReplyHold hold;
            CPPUNIT_ASSERT(handOut(group, gone) != nullptr);
            group.closeAll();
            CPPUNIT_ASSERT_MESSAGE("freed before its reply was written", !gone);
        }
        CPPUNIT_ASSERT_MESSAGE("kept after its reply", gone);
    }

    void testClosedGroupHandsOutNothing()
    {
        ServedObjects group;
        group.closeAll();
        bool gone = false;
        {
            ReplyHold hold;
            CPPUNIT_ASSERT(handOut(group, gone) == nullptr);
            CPPUNIT_ASSERT_MESSAGE("a refused object kept", gone);
        }
        // Without a hold (in process) the group alone keeps what it serves.
        ServedObjects open;
        gone = false;
        CPPUNIT_ASSERT(handOut(open, gone) != nullptr);
        CPPUNIT_ASSERT(!gone);
        open.closeAll();
        CPPUNIT_ASSERT(gone);
    }

    // A call served inside another one's (the transport serving a call on
    // the thread that waits for a reply) keeps its objects until its own
    // reply; the outer call's are kept until the outer reply.
    void testHoldsNest()
    {
        ServedObjects group;
        bool outerGone = false;
        bool innerGone = false;
        {
            ReplyHold outer;
            CPPUNIT_ASSERT(handOut(group, outerGone) != nullptr);
            {
                ReplyHold inner;
                CPPUNIT_ASSERT(handOut(group, innerGone) != nullptr);
                group.closeAll();
            }
            CPPUNIT_ASSERT(innerGone);
            CPPUNIT_ASSERT(!outerGone);
        }
        CPPUNIT_ASSERT(outerGone);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(ServedObjectsTest);
