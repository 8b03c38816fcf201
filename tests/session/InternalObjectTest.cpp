/*
 * Checks when a counted session object is destroyed, and which hooks run on the way, as
 * application closes and library holders give up their references. A fake session and a recording
 * object append to one shared event list, so each test can compare the exact order of hooks,
 * removal and deletion. A helper puts an object into the registered, once-opened state from which
 * most tests start. After the last reference is gone the object no longer exists, and only the
 * event list may still be read.
 */
#include "session/DefaultCallBack.h"
#include "session/ErrorHandler.h"
#include "ErrorTestSupport.h"
#include "session/InternalObject.h"
#include "session/InternalObjectOwner.h"
#include "session/RegistryGeneration.h"

#include "Common/SmartPtr.h"

#include <cppunit/extensions/HelperMacros.h>

#include <string>
#include <vector>

using ErrorTest::CollectingCallBack;

namespace {

typedef std::vector<std::string> Events;

// Stands in for the session: records removals and lends its handler.
class FakeSession : public duzo4rar::InternalObjectOwner {
public:
    // The handler is given m_slot itself, which a test can point at another call-back later and
    // still have the messages arrive there. Members are initialised in declaration order, so
    // m_slot must stay declared before m_handler.
    explicit FakeSession(Events& events)
        : m_events(events), m_slot(&m_default), m_handler(new duzo4rar::ErrorHandler(m_slot, "Session"))
    {
    }
    // Only notes the call and deletes nothing; the name is copied into the event, which outlives
    // the object.
    void remove(duzo4rar::InternalObject* object) override { m_events.push_back(std::string("remove ") + object->getName()); }
    Common::SmartPtr<duzo4rar::ErrorHandler> getErrorHandler() const override { return m_handler; }
    Common::SmartPtr<duzo4rar::RegistryGeneration> getGeneration() const override { return m_generation; }
    bool closeEnded(const void*) override { return false; }

    Events& m_events;
    duzo4rar::DefaultCallBack m_default;
    varnu::ICallBack* m_slot;
    Common::SmartPtr<duzo4rar::ErrorHandler> m_handler;
    Common::SmartPtr<duzo4rar::RegistryGeneration> m_generation{new duzo4rar::RegistryGeneration()};
};

// An identifier that records what is done to it.
class RecordingObject : public duzo4rar::InternalObject {
public:
    RecordingObject(FakeSession& session, const char* name, bool failClose = false)
        : InternalObject(duzo4rar::InternalObjectType_Data, &session, name), m_events(session.m_events),
          m_failClose(failClose)
    {
    }
    // Writes to the shared list, so the list must outlive every object; a second deletion or a
    // missing one shows up in the comparison.
    ~RecordingObject() override { m_events.push_back("deleted"); }

    void onSessionClose() override { hook("onSessionClose"); }
    void onSingleClose() override { hook("onSingleClose"); }
    void onUsersDetached() override { m_events.push_back("onUsersDetached"); }

private:
    // The event is recorded before the throw, so a failing close still shows that its hook ran.
    void hook(const char* name)
    {
        m_events.push_back(name);
        if (m_failClose)
            throw duzo4rar::InternalException(varnu::RuntimeError, (std::string(getName()) + ": close failed").c_str());
    }

    Events& m_events;
    bool m_failClose;
};

// Registered by the session, opened once by the application.
RecordingObject* openedObject(FakeSession& session, const char* name, bool failClose = false)
{
    // No one owns the returned pointer but the object's own counts: the close that drops the last
    // reference deletes it, and the caller's pointer then dangles.
    RecordingObject* object = new RecordingObject(session, name, failClose);
    // A new object starts with this flag set, as for one never registered. Clearing it selects the
    // onSingleClose and remove route instead of onSessionClose.
    object->setSessionShuttingDown(false);
    object->_addRef();
    return object;
}

} // namespace

class InternalObjectTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(InternalObjectTest);
    CPPUNIT_TEST(testLastCloseDestroysAlone);
    CPPUNIT_TEST(testLibraryHolderKeepsObject);
    CPPUNIT_TEST(testSecondOpenNeedsSecondClose);
    CPPUNIT_TEST(testUnregisteredObjectLeavesRegistries);
    CPPUNIT_TEST(testFailedCloseWithReturningCallBack);
    CPPUNIT_TEST(testFailedCloseWithDefaultCallBack);
    CPPUNIT_TEST(testExtraCloseLeavesObjectToSession);
    CPPUNIT_TEST_SUITE_END();

public:
    void testLastCloseDestroysAlone()
    {
        Events events;
        FakeSession session(events);
        RecordingObject* object = openedObject(session, "P");
        CPPUNIT_ASSERT(object->getSession() == &session);
        CPPUNIT_ASSERT(object->hasUsersAttached());
        object->close();
        // The order matters: users are detached first, and the object leaves the session's
        // registries before it is deleted.
        CPPUNIT_ASSERT(events == (Events{"onUsersDetached", "onSingleClose", "remove P", "deleted"}));
    }

    // A set that an element still holds outlives the application's close;
    // the element's release then destroys it alone.
    void testLibraryHolderKeepsObject()
    {
        Events events;
        FakeSession session(events);
        RecordingObject* object = openedObject(session, "S");
        {
            // The smart pointer counts as an internal reference, separate from the user count, so
            // the close below brings users to 0 while internal stays at 1.
            Common::SmartPtr<RecordingObject> element(object);
            object->close();
            CPPUNIT_ASSERT(events == (Events{"onUsersDetached"}));
            CPPUNIT_ASSERT_EQUAL(0, object->getUserRefCount());
            CPPUNIT_ASSERT_EQUAL(1, object->getInternalRefCount());
            CPPUNIT_ASSERT(!object->hasUsersAttached());
        }
        CPPUNIT_ASSERT(events == (Events{"onUsersDetached", "onSingleClose", "remove S", "deleted"}));
    }

    void testSecondOpenNeedsSecondClose()
    {
        Events events;
        FakeSession session(events);
        RecordingObject* object = openedObject(session, "S");
        object->_addRef();
        CPPUNIT_ASSERT_EQUAL(2, object->getTotalRefCount());
        object->close();
        // The first close only takes the user count from 2 to 1, so no hook runs yet.
        CPPUNIT_ASSERT(events.empty());
        CPPUNIT_ASSERT_EQUAL(1, object->getUserRefCount());
        object->close();
        CPPUNIT_ASSERT(events == (Events{"onUsersDetached", "onSingleClose", "remove S", "deleted"}));
    }

    // An object the session has not registered (a failed init) goes through
    // onSessionClose and never touches the registries.
    void testUnregisteredObjectLeavesRegistries()
    {
        Events events;
        FakeSession session(events);
        RecordingObject* object = new RecordingObject(session, "S");
        CPPUNIT_ASSERT(object->getSessionShuttingDown());
        {
            // The count goes from 0 to 1 and back to 0 at the end of the scope, which destroys the
            // object. It never had a user, hence no onUsersDetached event.
            Common::SmartPtr<RecordingObject> temporary(object);
        }
        CPPUNIT_ASSERT(events == (Events{"onSessionClose", "deleted"}));
    }

    // The failure of a close still removes and deletes the object exactly
    // once; a returning call-back gets the messages and close() returns.
    void testFailedCloseWithReturningCallBack()
    {
        Events events;
        FakeSession session(events);
        CollectingCallBack collector;
        // Set before the close, so that the failure goes to the collector instead of the default
        // call-back, which throws.
        session.m_slot = &collector;
        RecordingObject* object = openedObject(session, "S", true);
        object->close();
        CPPUNIT_ASSERT(events == (Events{"onUsersDetached", "onSingleClose", "remove S", "deleted"}));
        CPPUNIT_ASSERT_EQUAL(size_t(1), collector.received.size());
        CPPUNIT_ASSERT_EQUAL(std::string("S: close failed"), collector.received[0].text);
    }

    void testFailedCloseWithDefaultCallBack()
    {
        Events events;
        FakeSession session(events);
        RecordingObject* object = openedObject(session, "S", true);
        // The exception reaches the caller only after removal and deletion, as the events show, so
        // the object must not be closed again.
        CPPUNIT_ASSERT_THROW(object->close(), varnu::RuntimeException);
        CPPUNIT_ASSERT(events == (Events{"onUsersDetached", "onSingleClose", "remove S", "deleted"}));

        // The same during the session's shutdown: no removal.
        events.clear();
        RecordingObject* other = openedObject(session, "T", true);
        other->setSessionShuttingDown(true);
        CPPUNIT_ASSERT_THROW(other->close(), varnu::RuntimeException);
        CPPUNIT_ASSERT(events == (Events{"onUsersDetached", "onSessionClose", "deleted"}));
    }

    // Closing more often than opening takes the user count below zero; the
    // object is then left for the session to dispose of.
    void testExtraCloseLeavesObjectToSession()
    {
        Events events;
        FakeSession session(events);
        RecordingObject* object = openedObject(session, "S");
        // Keeps the object alive past the first close; without it that close would delete the
        // object and the second would use freed memory.
        Common::SmartPtr<RecordingObject> holder(object);
        object->close();
        object->close();
        // One open and two closes: 1, 0, -1. Releasing the holder then leaves no internal
        // reference, yet nothing is destroyed, and onUsersDetached has run only once.
        CPPUNIT_ASSERT_EQUAL(-1, object->getUserRefCount());
        holder = nullptr;
        CPPUNIT_ASSERT(events == (Events{"onUsersDetached"}));
        // What the session does at close.
        object->setSessionShuttingDown(true);
        // Nothing else will delete the object now, so the test runs the hook and then deletes it
        // by hand.
        object->onSessionClose();
        delete object;
        CPPUNIT_ASSERT(events == (Events{"onUsersDetached", "onSessionClose", "deleted"}));
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(InternalObjectTest);
