// Compiled into every test program that reaches the library's internals:
// a test that lets an InternalException out (a wait that timed out, say,
// called by the test itself) fails with the exception's messages, which
// name what was awaited, instead of CppUnit's "uncaught exception of unknown
// type".

#include "RunTests.h"

#include "session/InternalException.h"

#include <cppunit/Message.h>
#include <cppunit/Protector.h>

#include <string>

namespace {

class InternalExceptionProtector : public CppUnit::Protector {
public:
    bool protect(const CppUnit::Functor& functor, const CppUnit::ProtectorContext& context) override
    {
        try {
            return functor();
        } catch (const duzo4rar::InternalException& e) {
            CppUnit::Message message("uncaught library exception");
            for (const varnu::VarnuMessage& m : e.getMessages())
                message.addDetail(std::to_string(static_cast<int>(m.code)) + " " + m.text);
            reportError(context, message);
            return false;
        }
    }
};

CppUnit::Protector* makeProtector()
{
    return new InternalExceptionProtector;
}

[[maybe_unused]] const bool added = (TestSupport::addProtector(&makeProtector), true);

} // namespace
