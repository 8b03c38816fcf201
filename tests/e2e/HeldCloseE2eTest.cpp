// The first program's Held<> (examples/first, which the README shows whole):
// a close that fails as a Held<> goes out of scope is reported on standard
// error, and the program goes on. An exception that left the Closer would
// end the process (std::terminate), since it would leave a destructor. And
// whatever a Held<> holds across closeAllData is closed safely as its scope
// ends.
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
    CPPUNIT_TEST(testHeldAcrossCloseAllData);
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

    // Every kind of object the session hands out, held in a Held<> across
    // closeAllData (some of them across two), with the default call-back:
    // each scope's end closes them, in the order C++ gives (what an
    // identifier made before it, or, held outside its scope, after it),
    // without a word on standard error or a crash (the sanitizer build
    // checks every access, and that nothing is left at the end). The
    // session works on: a name opens anew, a write goes.
    void testHeldAcrossCloseAllData()
    {
        using FirstProgram::Held;
        E2e::AttachedHost host;
        varnu::ISession* session = host.open("UTF-8", nullptr);
        std::string reported;
        {
            TestSupport::CapturedStandardError standardError;
            {
                // Held outside the scope of the identifier that made it: its
                // close comes after the identifier's.
                Held<varnu::IDataView> slice;
                Held<varnu::IProcedure> wait(session->openProcedure("Wait"));
                {
                    Held<varnu::ISetData> t0(session->openSet("T0"));
                    Held<varnu::ISetData> t0Again(session->openSet("t0"));
                    Held<varnu::ISetIterator> elements(t0->createIterator());
                    CPPUNIT_ASSERT(elements->next());
                    Held<varnu::IElement> five(t0->createElement());
                    five->setLabel("five");
                    Held<varnu::IElement> copy(five->clone());
                    Held<varnu::IMultiDimData> p(session->openMultiDim("P"));
                    Held<varnu::IFilter> filter(p->createFilter());
                    filter->restrict(0, "three");
                    slice.reset(p->openView(filter.get()));
                    Held<varnu::IIterator> values(slice->createIterator(10));
                    CPPUNIT_ASSERT(values->next());
                    Held<varnu::ITuple> tuple(values->createTuple());
                    Held<varnu::ITuple> clone(tuple->clone());
                    Held<varnu::IMultiDimData> ep(session->openMultiDim("EP"));
                    Held<varnu::IElement> value(ep->createElementValue());
                    Held<varnu::IScalarData> best(session->openScalar("best"));
                    Held<varnu::IElement> bestValue(best->createElementValue());
                    Held<varnu::IData> argument(wait->getArgument(0));
                    p->setValue(varnu::Tuple().add("two").add("dos").add("tre"), 99.5);
                    session->closeAllData();
                    // A Held<> made after closeAllData goes with the second.
                    Held<varnu::IScalarData> count(session->openScalar("count"));
                    CPPUNIT_ASSERT_EQUAL(7, count->asInt());
                    session->closeAllData();
                }
            }
            reported = standardError.text();
        }
        CPPUNIT_ASSERT_EQUAL(std::string(), reported);
        {
            Held<varnu::IMultiDimData> p(session->openMultiDim("P"));
            varnu::Tuple twoDosTre;
            twoDosTre.add("two").add("dos").add("tre");
            CPPUNIT_ASSERT_EQUAL(99.5, p->getDouble(twoDosTre));
            p->setValue(twoDosTre, 14.0);
            Held<varnu::ISetData> t0(session->openSet("T0"));
            CPPUNIT_ASSERT_EQUAL(9, t0->getCardinality());
        }
        // Objects never closed, ended by closeAllData, go with the session.
        session->openSet("T1")->createIterator();
        session->closeAllData();
        host.close(session);
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(HeldCloseE2eTest);
