#include "session/DefaultCallBack.h"
#include "session/ErrorHandler.h"
#include "session/GuardedCall.h"
#include "session/InternalException.h"
#include "ErrorTestSupport.h"

#include "Common/SmartPtr.h"
#include "TULK/Exceptions.h"

#include <cppunit/extensions/HelperMacros.h>

#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using ErrorTest::assertMessage;
using ErrorTest::CollectingCallBack;
using ErrorTest::internalMessages;
using ErrorTest::makeStatus;

namespace {

struct TranslatorCase {
    const char* label;
    std::function<void()> fail; // what the remote call throws
    int code;
    const char* text;
};

struct CastCase {
    const char* label;
    void (duzo4rar::ErrorHandler::*shorthand)(const char*) const;
    const char* text;
};

} // namespace

class ErrorHandlerTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(ErrorHandlerTest);
    CPPUNIT_TEST(testLocalErrorIsPrefixedAndNotStored);
    CPPUNIT_TEST(testRemoteExceptionTranslators);
    CPPUNIT_TEST(testHandleStatus);
    CPPUNIT_TEST(testStoredStatus);
    CPPUNIT_TEST(testStoredLocalError);
    CPPUNIT_TEST(testReturningCallBack);
    CPPUNIT_TEST(testThrowingCallBackPassesThrough);
    CPPUNIT_TEST(testSlotChangeAppliesAtOnce);
    CPPUNIT_TEST(testCastErrors);
    CPPUNIT_TEST(testGuardedCallReportsStandardExceptions);
    CPPUNIT_TEST(testGuardedCallPassesTheCallBacksException);
    CPPUNIT_TEST(testGuardedOperationClaimsAnotherObjectsConnectionFailure);
    CPPUNIT_TEST(testConnectionFailureAfterKeptRefusalsIsClaimed);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override { m_slot = &m_defaultCallBack; }

    void testLocalErrorIsPrefixedAndNotStored()
    {
        duzo4rar::ErrorHandler handler(m_slot, "Tuple");
        auto messages = internalMessages([&] { handler.localError(varnu::InvalidUse, "The index is too high."); });
        CPPUNIT_ASSERT_EQUAL(size_t(1), messages.size());
        assertMessage(4, "Tuple: The index is too high.", messages[0]);
        CPPUNIT_ASSERT(!handler.hasError());
        handler.handleMessages(); // nothing stored: returns
    }

    // A time-out of the remote layer gives code 7, everything else code 9;
    // the operation is joined to the name with a full stop, except for
    // exceptions that are not std::exceptions.
    void testRemoteExceptionTranslators()
    {
        const std::vector<TranslatorCase> cases = {
            {"time-out", [] { throw TULK::TimeOutException("no reply within 10000 ms"); }, 7,
             "Session.getChanged: no reply within 10000 ms"},
            {"connection lost", [] { throw TULK::ConnectionLostException("peer closed"); }, 9,
             "Session.getChanged: peer closed"},
            {"other TULK failure", [] { throw TULK::RemoteException("refused"); }, 9, "Session.getChanged: refused"},
            {"standard exception", [] { throw std::runtime_error("boom"); }, 9, "Session.getChanged: boom"},
            {"not a std::exception", [] { throw 42; }, 9, "Session: getChanged"},
        };
        duzo4rar::ErrorHandler handler(m_slot, "Session");
        for (const TranslatorCase& c : cases) {
            auto messages = internalMessages([&] {
                try {
                    c.fail();
                } catch (...) {
                    handler.onRemoteException("getChanged");
                }
            });
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.label, size_t(1), messages.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.label, c.code, static_cast<int>(messages[0].code));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.label, std::string(c.text), messages[0].text);
        }
    }

    void testHandleStatus()
    {
        duzo4rar::ErrorHandler handler(m_slot, "S");
        handler.handleStatus(makeStatus(3)); // no messages: ignored whatever its flags

        DUVE::Status status = makeStatus(0, {{5, "not now"}, {666, "host detail"}});
        auto messages = internalMessages([&] { handler.handleStatus(status); });
        CPPUNIT_ASSERT_EQUAL(size_t(2), messages.size());
        assertMessage(5, "S: not now", messages[0]);
        assertMessage(666, "S: host detail", messages[1]);
        CPPUNIT_ASSERT(!handler.hasError());
    }

    void testStoredStatus()
    {
        duzo4rar::ErrorHandler handler(m_slot, "S");
        CPPUNIT_ASSERT(!handler.setStatus(makeStatus(1)));
        CPPUNIT_ASSERT(!handler.hasError());
        handler.handleMessages();

        // Messages with flags 0 are kept without failing, survive resetError,
        // and go out with the next raise.
        CPPUNIT_ASSERT(handler.setStatus(makeStatus(0, {{2, "note"}})));
        CPPUNIT_ASSERT(!handler.hasError());
        handler.resetError();

        DUVE::Status failed = makeStatus(6, {{9, "it broke"}});
        CPPUNIT_ASSERT(!handler.setStatus(failed));
        CPPUNIT_ASSERT(handler.hasError());
        std::vector<varnu::VarnuMessage> collected = {varnu::VarnuMessage{varnu::RuntimeError, "earlier"}};
        handler.collectMessages(collected);
        CPPUNIT_ASSERT(!handler.hasError());
        CPPUNIT_ASSERT_EQUAL(size_t(3), collected.size());
        assertMessage(2, "S: note", collected[1]);
        assertMessage(9, "S: it broke", collected[2]);
        handler.handleMessages(); // the store is empty again

        CPPUNIT_ASSERT(!handler.setStatus(failed));
        handler.resetError();
        CPPUNIT_ASSERT(!handler.hasError());
        handler.handleMessages(); // reset emptied it
    }

    void testStoredLocalError()
    {
        duzo4rar::ErrorHandler handler(m_slot, "");
        handler.storeLocalError(varnu::CommunicationError, "Timeout while waiting for labels.");
        CPPUNIT_ASSERT(handler.hasError());
        auto messages = internalMessages([&] { handler.handleMessages(); });
        CPPUNIT_ASSERT_EQUAL(size_t(1), messages.size());
        assertMessage(7, ": Timeout while waiting for labels.", messages[0]);
        CPPUNIT_ASSERT(!handler.hasError());
        handler.handleMessages();
    }

    // A call-back that returns lets the failed operation go on (to its
    // neutral value); it gets the exception's own list and may change it.
    void testReturningCallBack()
    {
        CollectingCallBack collector;
        m_slot = &collector;
        duzo4rar::ErrorHandler handler(m_slot, "X");
        handler.directError(varnu::InvalidUse, "refused");
        CPPUNIT_ASSERT_EQUAL(1, collector.calls);
        assertMessage(4, "X: refused", collector.received[0]);

        class Editing : public varnu::ICallBack {
        public:
            void onMessages(std::vector<varnu::VarnuMessage>& messages) override { messages.clear(); }
        } editing;
        m_slot = &editing;
        duzo4rar::InternalException e(varnu::RuntimeError, "X: failed");
        handler.handleException(e);
        CPPUNIT_ASSERT(e.getMessages().empty());
    }

    void testThrowingCallBackPassesThrough()
    {
        ErrorTest::ThrowingCallBack thrower;
        m_slot = &thrower;
        duzo4rar::ErrorHandler handler(m_slot, "X");
        duzo4rar::InternalException e(varnu::CommunicationError, "X: too late");
        try {
            handler.handleException(e);
            CPPUNIT_FAIL("the call-back's exception was lost");
        } catch (const ErrorTest::ApplicationError& error) {
            CPPUNIT_ASSERT_EQUAL(std::string("X: too late"), error.text);
        }
        CPPUNIT_ASSERT_THROW(handler.directError(varnu::InvalidUse, "no"), ErrorTest::ApplicationError);
    }

    // The handler reads the session's slot at each use; an empty slot still
    // raises the default exceptions.
    void testSlotChangeAppliesAtOnce()
    {
        Common::SmartPtr<duzo4rar::ErrorHandler> handler(new duzo4rar::ErrorHandler(m_slot, "X"));
        duzo4rar::InternalException e(varnu::RuntimeError, "X: failed");
        CPPUNIT_ASSERT_THROW(handler->handleException(e), varnu::RuntimeException);

        CollectingCallBack collector;
        m_slot = &collector;
        handler->handleException(e);
        CPPUNIT_ASSERT_EQUAL(1, collector.calls);

        m_slot = nullptr;
        CPPUNIT_ASSERT_THROW(handler->handleException(e), varnu::RuntimeException);
        CPPUNIT_ASSERT(&handler->getUserCallBack() == &m_slot);
    }

    void testCastErrors()
    {
        const std::vector<CastCase> cases = {
            {"eGetInt", &duzo4rar::ErrorHandler::eGetInt, "V: Cannot cast from 'double' to 'int'."},
            {"eSetInt", &duzo4rar::ErrorHandler::eSetInt, "V: Cannot cast from 'int' to 'double'."},
            {"eGetDouble", &duzo4rar::ErrorHandler::eGetDouble, "V: Cannot cast from 'double' to 'double'."},
            {"eSetDouble", &duzo4rar::ErrorHandler::eSetDouble, "V: Cannot cast from 'double' to 'double'."},
            {"eGetString", &duzo4rar::ErrorHandler::eGetString, "V: Cannot cast from 'double' to 'std::string'."},
            {"eSetString", &duzo4rar::ErrorHandler::eSetString, "V: Cannot cast from 'std::string' to 'double'."},
            {"eGetChars", &duzo4rar::ErrorHandler::eGetChars, "V: Cannot cast from 'double' to 'const char*'."},
            {"eSetChars", &duzo4rar::ErrorHandler::eSetChars, "V: Cannot cast from 'const char*' to 'double'."},
            {"eGetElement", &duzo4rar::ErrorHandler::eGetElement,
             "V: Cannot cast from 'double' to 'varnu::IElement'."},
            {"eSetElement", &duzo4rar::ErrorHandler::eSetElement,
             "V: Cannot cast from 'varnu::IElement' to 'double'."},
        };
        CollectingCallBack collector;
        m_slot = &collector;
        duzo4rar::ErrorHandler handler(m_slot, "V");
        for (const CastCase& c : cases) {
            collector.received.clear();
            (handler.*c.shorthand)("double");
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.label, size_t(1), collector.received.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.label, 4, static_cast<int>(collector.received[0].code));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.label, std::string(c.text), collector.received[0].text);
        }
        // With the default call-back the refusal is an InvalidUseException.
        m_slot = &m_defaultCallBack;
        try {
            handler.castError("double", "int");
            CPPUNIT_FAIL("no exception");
        } catch (const varnu::InvalidUseException& e) {
            CPPUNIT_ASSERT_EQUAL(std::string("V: Cannot cast from 'double' to 'int'."), std::string(e.what()));
        }
    }

    // Whatever a public operation's body throws reaches the call-back: its
    // InternalException as it is, any standard exception as code 9 with its
    // text; the operation returns its neutral value.
    void testGuardedCallReportsStandardExceptions()
    {
        const struct {
            const char* what;
            std::function<int()> body;
            const char* text;
            int code;
        } cases[] = {
            {"internal", []() -> int { throw duzo4rar::InternalException(varnu::RuntimeError, "G: refused"); },
             "G: refused", 5},
            {"out of memory", []() -> int { throw std::bad_alloc(); }, "G: std::bad_alloc", 9},
            {"length", []() -> int { throw std::length_error("vector::_M_default_append"); },
             "G: vector::_M_default_append", 9},
            {"runtime", []() -> int { throw std::runtime_error("broken"); }, "G: broken", 9},
        };
        CollectingCallBack collector;
        m_slot = &collector;
        duzo4rar::ErrorHandler handler(m_slot, "G");
        for (const auto& c : cases) {
            collector.received.clear();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, -1, duzo4rar::guardedCall(handler, -1, c.body));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), collector.received.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.code, static_cast<int>(collector.received[0].code));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(c.text), collector.received[0].text);
        }
        collector.received.clear();
        duzo4rar::guardedCall(handler, [] { throw std::out_of_range("index"); });
        CPPUNIT_ASSERT_EQUAL(std::string("G: index"), collector.received.at(0).text);
    }

    // An exception the call-back throws while the body reports (a standard
    // one included, as the default call-back's are) leaves the operation
    // unchanged; the call-back is not called a second time for it.
    void testGuardedCallPassesTheCallBacksException()
    {
        class Throwing : public varnu::ICallBack {
        public:
            void onMessages(std::vector<varnu::VarnuMessage>& messages) override
            {
                ++calls;
                throw std::logic_error(messages.at(0).text);
            }
            int calls = 0;
        } throwing;
        m_slot = &throwing;
        duzo4rar::ErrorHandler handler(m_slot, "G");
        const std::function<void()> reports[] = {
            [&handler] { handler.directError(varnu::InvalidUse, "direct"); },
            [&handler] { handler.localError(varnu::InvalidUse, "raised"); },
        };
        for (const auto& report : reports) {
            throwing.calls = 0;
            CPPUNIT_ASSERT_THROW(duzo4rar::guardedCall(handler, report), std::logic_error);
            CPPUNIT_ASSERT_EQUAL(1, throwing.calls);
        }
        // The default call-back's public exception, likewise.
        m_slot = &m_defaultCallBack;
        CPPUNIT_ASSERT_THROW(duzo4rar::guardedCall(handler, 0,
                                                   [&handler]() -> int {
                                                       handler.directError(varnu::InvalidUse, "refused");
                                                       return 1;
                                                   }),
                             varnu::InvalidUseException);
        // A body that catches the call-back's exception itself and throws
        // another one: that one is the body's own.
        CollectingCallBack collector;
        m_slot = &throwing;
        try {
            duzo4rar::guardedCall(handler, [&] {
                try {
                    handler.directError(varnu::InvalidUse, "first");
                } catch (const std::logic_error&) {
                    m_slot = &collector;
                    throw std::runtime_error("second");
                }
            });
        } catch (...) {
            CPPUNIT_FAIL("the body's own exception left the operation");
        }
        CPPUNIT_ASSERT_EQUAL(std::string("G: second"), collector.received.at(0).text);
    }


    // A public operation of "P" that used "T0" on its way: a failure of the
    // remote layer that T0 met is told as P's operation's own, with its code
    // and the remote layer's text; T0's own refusals, the host's answers, a
    // failure that is no std::exception, and P's own remote failures stay
    // as they are.
    void testGuardedOperationClaimsAnotherObjectsConnectionFailure()
    {
        CollectingCallBack collector;
        m_slot = &collector;
        duzo4rar::ErrorHandler view(m_slot, "P");
        duzo4rar::ErrorHandler set(m_slot, "T0");
        const struct {
            const char* what;
            std::function<void()> body;
            int code;
            const char* text;
        } cases[] = {
            {"time-out", metRemotely(set, [] { throw TULK::TimeOutException("no reply within 10000 ms"); }), 7,
             "P.getDouble: no reply within 10000 ms"},
            {"connection lost", metRemotely(set, [] { throw TULK::ConnectionLostException("peer closed"); }), 9,
             "P.getDouble: peer closed"},
            {"other TULK failure", metRemotely(set, [] { throw TULK::RemoteException("refused"); }), 9,
             "P.getDouble: refused"},
            {"not a std::exception", metRemotely(set, [] { throw 42; }), 9, "T0: getCardinality"},
            {"the set's own refusal", [&set] { set.localError(varnu::RuntimeError, "no such label"); }, 5,
             "T0: no such label"},
            {"the host's answer", [&set] { set.handleStatus(makeStatus(1, {{5, "refused by the host"}})); }, 5,
             "T0: refused by the host"},
            {"the view's own remote call", metRemotely(view, [] { throw TULK::ConnectionLostException("peer closed"); }),
             9, "P.getCardinality: peer closed"},
        };
        for (const auto& c : cases) {
            collector.received.clear();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, -1, guardedGetDouble(view, c.body));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(1), collector.received.size());
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.code, static_cast<int>(collector.received[0].code));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(c.text), collector.received[0].text);
        }
    }

    // An operation that kept the host's refusals of earlier writes and then
    // failed: its failure is thrown with the refusals put first, once by
    // its own work after the wait (throwAfter), once by the wait itself
    // (putFirst, as the identifier's wait does). A failure of the connection
    // that another object met stays one: the operation tells it as its own,
    // and the refusals before it are left as they are.
    void testConnectionFailureAfterKeptRefusalsIsClaimed()
    {
        CollectingCallBack collector;
        m_slot = &collector;
        duzo4rar::ErrorHandler view(m_slot, "P");
        duzo4rar::ErrorHandler set(m_slot, "T0");
        const char* const refusal = "P: 1 of 2 entries refused; the first: 'two' at position 0 is not in the set T0";
        const auto timeOut = metRemotely(set, [] { throw TULK::TimeOutException("no reply within 10000 ms"); });
        const auto lost = metRemotely(set, [] { throw TULK::ConnectionLostException("peer closed"); });
        auto refusedLabel = [&set] { set.localError(varnu::RuntimeError, "no such label"); };
        // The failure of fail, after the refusal was kept.
        auto afterOwnWork = [&](std::function<void()> fail) {
            return [&, fail] {
                const std::unique_ptr<duzo4rar::InternalException> refused(
                    new duzo4rar::InternalException(varnu::RuntimeError, refusal));
                duzo4rar::throwAfter(refused, fail);
            };
        };
        auto inTheWait = [&](std::function<void()> fail) {
            return [&, fail] {
                try {
                    fail();
                } catch (duzo4rar::InternalException& e) {
                    e.putFirst({varnu::VarnuMessage{varnu::RuntimeError, refusal}});
                    throw;
                }
            };
        };
        const struct {
            const char* what;
            std::function<void()> body;
            int code;
            const char* text;
        } cases[] = {
            {"time-out after the own work", afterOwnWork(timeOut), 7, "P.getDouble: no reply within 10000 ms"},
            {"connection lost after the own work", afterOwnWork(lost), 9, "P.getDouble: peer closed"},
            {"a set's refusal after the own work", afterOwnWork(refusedLabel), 5, "T0: no such label"},
            {"time-out in the wait", inTheWait(timeOut), 7, "P.getDouble: no reply within 10000 ms"},
            {"connection lost in the wait", inTheWait(lost), 9, "P.getDouble: peer closed"},
        };
        for (const auto& c : cases) {
            collector.received.clear();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, -1, guardedGetDouble(view, c.body));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, size_t(2), collector.received.size());
            assertMessage(5, refusal, collector.received[0]);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.code, static_cast<int>(collector.received[1].code));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, std::string(c.text), collector.received[1].text);
        }
    }

private:
    // A remote call of handler's object (its getCardinality) that fail
    // breaks: the failure is told as that object's remote failure.
    static std::function<void()> metRemotely(const duzo4rar::ErrorHandler& handler, std::function<void()> fail)
    {
        return [&handler, fail] {
            try {
                fail();
            } catch (...) {
                handler.onRemoteException("getCardinality");
            }
        };
    }

    // The public operation getDouble of view's object, doing body on its
    // way: -1 when it failed (the failure went to the call-back).
    static int guardedGetDouble(const duzo4rar::ErrorHandler& view, const std::function<void()>& body)
    {
        return duzo4rar::guardedOperation(view, "getDouble", -1, [&] {
            body();
            return 0;
        });
    }

    duzo4rar::DefaultCallBack m_defaultCallBack;
    varnu::ICallBack* m_slot = nullptr;
};

CPPUNIT_TEST_SUITE_REGISTRATION(ErrorHandlerTest);
