// A new label over the wire: added through an element object, given a
// temporary number at once, realised on the stand-in host at the next flush,
// after which the element carries the host's number and the host's table
// holds the label.
#include "HostProcess.h"

#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "sets/LabelElementSpace.h"
#include "session/Session.h"
#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <memory>

namespace {

// The demo project's "S0" holds 21 labels (numbers 0 to 20).
const int kS0Labels = 21;

} // namespace

class LabelRealisationE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(LabelRealisationE2eTest);
    CPPUNIT_TEST(testNewLabelRealisedOnTheHost);
    CPPUNIT_TEST_SUITE_END();

public:
    // log4cxx stays unconfigured (InitLogger off); nothing is written.
    void setUp() override { log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff()); }

    void testNewLabelRealisedOnTheHost()
    {
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        config->setInitLogger(false);
        config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
        varnu::ISession* opened = varnu::openSession(VARNU_STANDIN_INSTALLATION, "demo", config.get());
        duzo4rar::Session* session = dynamic_cast<duzo4rar::Session*>(opened);
        CPPUNIT_ASSERT(session);

        auto* space = dynamic_cast<duzo4rar::LabelElementSpace*>(session->getCreateElementSpace("S0"));
        CPPUNIT_ASSERT(space);
        CPPUNIT_ASSERT_EQUAL(3, space->getElement("THREE"));
        varnu::ISetData* s0 = session->openSet("S0");
        varnu::IElement* element = s0->createElement();
        element->add("brandnew");
        CPPUNIT_ASSERT_EQUAL(-1, duzo4rar::Element::of(element)->getElementNr());

        session->updateData(0);

        CPPUNIT_ASSERT_EQUAL(kS0Labels, duzo4rar::Element::of(element)->getElementNr());
        CPPUNIT_ASSERT_EQUAL(kS0Labels, duzo4rar::ElementSpace::s_StackElementNr);
        CPPUNIT_ASSERT_EQUAL(std::string("brandnew"), std::string(element->getLabel()));
        CPPUNIT_ASSERT_EQUAL(kS0Labels - 1, element->getOrdinal());
        element->close();
        // The change query made the space load the host's table again.
        CPPUNIT_ASSERT_EQUAL(kS0Labels, space->getElement("BrandNew"));
        CPPUNIT_ASSERT_EQUAL(std::string("brandnew"), space->getLabel(kS0Labels));
        CPPUNIT_ASSERT(!space->obtainElement("brandnew"));
        opened->close();
        CPPUNIT_ASSERT(E2e::childProcesses().empty());
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(LabelRealisationE2eTest);
