// The first program's Held<> (examples/first, which the README shows whole):
// a close that fails as a Held<> goes out of scope is reported on standard
// error, and the program goes on. An exception that left the Closer would
// end the process (std::terminate), since it would leave a destructor.
#include "AttachedHost.h"
#include "TestSupport.h"

#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

// The first program as the README shows it, its main renamed: what it
// includes is included above, so that it holds only its own declarations.
namespace FirstProgram {
#define main firstProgramMain
#include "first/main.cpp"
#undef main
} // namespace FirstProgram

class HeldCloseE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(HeldCloseE2eTest);
    CPPUNIT_TEST(testFailedCloseInsideHeldIsReported);
    CPPUNIT_TEST_SUITE_END();

public:
    void setUp() override { log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff()); }

    // A set closed by its Held<> with a new label pending that the host
    // refuses. The session has the default call-back, so the set's close
    // throws.
    void testFailedCloseInsideHeldIsReported()
    {
        const struct {
            const char* what;
            const char* set;
            std::string label;
            std::string reported; // after "a close failed: "
        } cases[] = {
            {"a label of 1,500 bytes", "T0", std::string(1500, 'y'),
             "T0: The host refused the new label '" + std::string(64, 'y') +
                 "... (1500 bytes)'; it is dropped with the writes that need it.\n"},
            {"a label of 1,025 bytes", "S1", std::string(1025, 'x'),
             "S1: The host refused the new label '" + std::string(64, 'x') +
                 "... (1025 bytes)'; it is dropped with the writes that need it.\n"},
        };
        for (const auto& c : cases) {
            E2e::AttachedHost host;
            // The default call-back: failures are thrown.
            varnu::ISession* session = host.open("UTF-8", nullptr);

            std::string reported;
            {
                TestSupport::CapturedStandardError standardError;
                {
                    FirstProgram::Held<varnu::ISetData> set(session->openSet(c.set));
                    set->add(c.label.c_str());
                }
                reported = standardError.text();
            }
            CPPUNIT_ASSERT_MESSAGE(c.what + std::string(": ") + reported,
                                   reported.find(std::string("a close failed: ") + c.reported) == 0);
            // Reported once: the session closes without a word.
            host.close(session);
        }
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(HeldCloseE2eTest);
