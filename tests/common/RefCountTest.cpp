/*
 * Checks the intrusive reference-counting holders through two observations: the count kept inside
 * an object and a global tally of destructor runs. The tally is zeroed before each test, so a test
 * reads only the deletions it caused itself. A second counted type tallies calls instead of
 * managing a lifetime, which shows what a holder calls and how often. The last test has several
 * threads copy holders of one shared object, then checks that the count returned to its starting
 * value.
 */
#include "Common/IRefCnt.h"
#include "Common/PlatformThread.h"
#include "Common/SmartPtr.h"

#include <cppunit/extensions/HelperMacros.h>

#include <atomic>
#include <vector>

namespace {

// Atomic because a miscounted release could run the destructor on one of the worker threads.
std::atomic<int> g_deletes{0};

class Counted : public Common::IRefCnt {
public:
    ~Counted() override { ++g_deletes; }
};

// A class that counts its references its own way: holders must call its
// addRef/releaseRef by name rather than assume IRefCnt.
class OwnCount {
public:
    // Both methods return running totals, not a live count, and neither deletes, so an instance
    // can live on the stack.
    int addRef() const { return ++adds; }
    int releaseRef() const { return ++releases; }
    mutable int adds = 0;
    mutable int releases = 0;
};

class Hammer : public Common::PlatformThread::IDelegate {
public:
    Hammer(Counted* target, std::atomic<bool>* go) : m_target(target), m_go(go) {}
    void ThreadMain() override
    {
        // Spins until released, so that the threads overlap instead of one finishing before the
        // next has started.
        while (!m_go->load())
            ;
        // Each pass is neutral: a and b add one each, the assignment adds and releases one, and
        // leaving the scope releases two.
        for (int i = 0; i < 20000; ++i) {
            Common::SmartPtr<Counted> a(m_target);
            Common::SmartPtr<Counted> b = a;
            b = a;
        }
    }

private:
    Counted* m_target;
    std::atomic<bool>* m_go;
};

} // namespace

class RefCountTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(RefCountTest);
    CPPUNIT_TEST(testLastHolderDeletes);
    CPPUNIT_TEST(testSelfAssignmentKeepsObject);
    CPPUNIT_TEST(testAssignmentTakesNewBeforeReleasingOld);
    CPPUNIT_TEST(testForgetDoesNotRelease);
    CPPUNIT_TEST(testHoldersCallOwnCounting);
    CPPUNIT_TEST(testHammerFromThreadsDeletesOnce);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override { g_deletes = 0; }

    void testLastHolderDeletes()
    {
        Counted* c = new Counted;
        CPPUNIT_ASSERT_EQUAL(0, c->getRefCount());
        {
            Common::SmartPtr<Counted> a(c);
            CPPUNIT_ASSERT_EQUAL(1, c->getRefCount());
            {
                Common::SmartPtrToConst<Counted> b(a);
                CPPUNIT_ASSERT_EQUAL(2, c->getRefCount());
            }
            CPPUNIT_ASSERT_EQUAL(0, g_deletes.load());
        }
        CPPUNIT_ASSERT_EQUAL(1, g_deletes.load());
    }

    void testSelfAssignmentKeepsObject()
    {
        Common::SmartPtr<Counted> a(new Counted);
        Counted* raw = a.get();
        // Releasing before adding would take the count from 1 to 0 here and delete the object
        // being assigned.
        a = raw;   // the only reference, assigned again
        CPPUNIT_ASSERT_EQUAL(0, g_deletes.load());
        CPPUNIT_ASSERT_EQUAL(1, raw->getRefCount());
        Common::SmartPtr<Counted>& alias = a;
        a = alias; // holder assigned to itself
        CPPUNIT_ASSERT_EQUAL(0, g_deletes.load());
        CPPUNIT_ASSERT_EQUAL(1, raw->getRefCount());
        a = nullptr;
        CPPUNIT_ASSERT_EQUAL(1, g_deletes.load());
        CPPUNIT_ASSERT(a.isNull());
    }

    void testAssignmentTakesNewBeforeReleasingOld()
    {
        Common::SmartPtr<Counted> a(new Counted);
        Common::SmartPtr<Counted> b(new Counted);
        Counted* second = b.get();
        a = b; // releases the first object
        CPPUNIT_ASSERT_EQUAL(1, g_deletes.load());
        CPPUNIT_ASSERT_EQUAL(2, second->getRefCount());
        CPPUNIT_ASSERT(a == b);
    }

    void testForgetDoesNotRelease()
    {
        Counted* c = new Counted;
        Common::SmartPtr<Counted> keep(c);
        {
            Common::SmartPtr<Counted> a(c);
            CPPUNIT_ASSERT_EQUAL(2, c->getRefCount());
            CPPUNIT_ASSERT(a.forget() == c);
            CPPUNIT_ASSERT(a.isNull());
        }
        // Still 2: keep holds one reference, and the forgotten one now belongs to the test, which
        // must give it back by hand.
        CPPUNIT_ASSERT_EQUAL(2, c->getRefCount());
        c->releaseRef(); // the reference the forgetting holder dropped
        CPPUNIT_ASSERT_EQUAL(0, g_deletes.load());
    }

    void testHoldersCallOwnCounting()
    {
        OwnCount target;
        {
            Common::SmartPtr<OwnCount> a(&target);
            Common::SmartPtrToConst<OwnCount> b(&target);
            // Reassigning the same target adds a third reference and releases one; the two holders
            // release the rest at scope end, giving 3 and 3.
            a = &target;
        }
        CPPUNIT_ASSERT_EQUAL(3, target.adds);
        CPPUNIT_ASSERT_EQUAL(3, target.releases);
    }

    void testHammerFromThreadsDeletesOnce()
    {
        const int kThreads = 4;
        Counted* target = new Counted;
        // Keeps the count at 1 or more throughout, so no thread's release can be the last.
        Common::SmartPtr<Counted> owner(target);
        std::atomic<bool> go{false};
        // Sized in full up front, because the threads keep pointers to the elements.
        std::vector<Hammer> hammers(kThreads, Hammer(target, &go));
        std::vector<unsigned long> handles(kThreads);
        for (int i = 0; i < kThreads; ++i)
            CPPUNIT_ASSERT(Common::PlatformThread::Create(0, &hammers[i], &handles[i]));
        go = true;
        for (int i = 0; i < kThreads; ++i)
            Common::PlatformThread::Join(handles[i]);
        CPPUNIT_ASSERT_EQUAL(0, g_deletes.load());
        CPPUNIT_ASSERT_EQUAL(1, target->getRefCount());
        owner = nullptr;
        CPPUNIT_ASSERT_EQUAL(1, g_deletes.load());
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(RefCountTest);
