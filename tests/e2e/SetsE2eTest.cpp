// The three kinds of sets over the wire: opened on the stand-in host, read,
// written and flushed.
#include "HostProcess.h"

#include "sets/IntegerSubSet.h"
#include "sets/LabelRootSet.h"
#include "sets/LabelSubSet.h"
#include "testhost/TestWorld.h"
#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <memory>
#include <string>
#include <vector>

class SetsE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(SetsE2eTest);
    CPPUNIT_TEST(testSetsOnTheHost);
    CPPUNIT_TEST(testListReplacingARootSetLeavesItsSubsetsAsTheHostHoldsThem);
    CPPUNIT_TEST_SUITE_END();

public:
    // log4cxx stays unconfigured (InitLogger off); nothing is written.
    void setUp() override { log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff()); }

    // The demo project: "S0" holds 19 labels (numbers 0 to 20, holes at 0
    // and 18; the standard test world's table), "T0" the numbers 1 to 9,
    // "SubInt" the integers 2 to 12 even.
    void testSetsOnTheHost()
    {
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        config->setInitLogger(false);
        config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, "demo", config.get());
        CPPUNIT_ASSERT(session);

        varnu::ISetData* t0 = session->openSet("T0");
        varnu::ISetData* s0 = session->openSet("s0");
        varnu::ISetData* subInt = session->openSet("SubInt");
        CPPUNIT_ASSERT(dynamic_cast<duzo4rar::LabelSubSet*>(t0));
        CPPUNIT_ASSERT(dynamic_cast<duzo4rar::LabelRootSet*>(s0));
        CPPUNIT_ASSERT(dynamic_cast<duzo4rar::IntegerSubSet*>(subInt));
        CPPUNIT_ASSERT_EQUAL(std::string("S0"), std::string(s0->getName()));
        CPPUNIT_ASSERT_EQUAL(19, s0->getCardinality());
        CPPUNIT_ASSERT_EQUAL(9, t0->getCardinality());
        CPPUNIT_ASSERT_EQUAL(6, subInt->getCardinality());
        CPPUNIT_ASSERT(t0->contains("NINE") && !t0->contains("ten") && s0->contains("twenty"));
        CPPUNIT_ASSERT(subInt->contains(12) && !subInt->contains(14));
        CPPUNIT_ASSERT_EQUAL(19, dynamic_cast<duzo4rar::BaseSet*>(s0)->ordToElNr(18));
        CPPUNIT_ASSERT_EQUAL(9, dynamic_cast<duzo4rar::BaseSet*>(t0)->ordToElNr(9));

        // The root set's iterator yields its labels in element-number order,
        // the holes left out.
        std::vector<std::string> expected;
        for (const char* label : duzo4rar::TestWorld::S0Labels) {
            if (*label)
                expected.push_back(label);
        }
        varnu::ISetIterator* it = s0->createIterator();
        CPPUNIT_ASSERT(it);
        std::vector<std::string> labels;
        while (it->next())
            labels.push_back(it->element()->getLabel());
        CPPUNIT_ASSERT(expected == labels);
        it->close();

        t0->add("brandnew");
        t0->add("twelve");
        subInt->add(14);
        CPPUNIT_ASSERT_EQUAL(11, t0->getCardinality());
        CPPUNIT_ASSERT_EQUAL(20, s0->getCardinality());
        CPPUNIT_ASSERT_EQUAL(7, subInt->getCardinality());

        session->updateData(0);

        // The host numbered the new label 21 and holds the inserts.
        CPPUNIT_ASSERT(t0->contains("brandnew") && t0->contains("Twelve") && s0->contains("brandnew"));
        CPPUNIT_ASSERT_EQUAL(11, t0->getCardinality());
        CPPUNIT_ASSERT_EQUAL(21, dynamic_cast<duzo4rar::BaseSet*>(t0)->ordToElNr(11));
        CPPUNIT_ASSERT(subInt->contains(14));
        CPPUNIT_ASSERT_EQUAL(7, subInt->getCardinality());
        session->close();
        CPPUNIT_ASSERT(E2e::childProcesses().empty());
    }

    // A list that replaces a root set keeps in its subsets the members it
    // lists; where the host changed no subset, no change notice names it,
    // and the session's copy of the subset must still show what the host
    // holds: read before the list (loaded) and after it, by contains,
    // count, walk and a fresh session. Rows: the list keeps every member
    // (and adds one), or leaves one member of the subset out.
    void testListReplacingARootSetLeavesItsSubsetsAsTheHostHoldsThem()
    {
        const struct {
            const char* what;
            const char* leftOut; // "" for none
            int expected;        // T2's count after the list
        } cases[] = {
            {"every member kept", "", 9},
            {"one member of the subset left out", "fem", 8},
        };
        for (const auto& c : cases) {
            std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
            config->setInitLogger(false);
            config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
            varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, "demo", config.get());
            CPPUNIT_ASSERT_MESSAGE(c.what, session);
            varnu::ISetData* s2 = session->openSet("S2");
            varnu::ISetData* t2 = session->openSet("T2");
            CPPUNIT_ASSERT_MESSAGE(c.what, t2->contains("en") && t2->contains("nio"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, 9, t2->getCardinality());
            std::vector<std::string> members;
            varnu::ISetIterator* it = s2->createIterator();
            while (it->next())
                members.push_back(it->element()->getLabel());
            it->close();
            std::vector<const char*> list;
            for (const std::string& label : members) {
                if (label != c.leftOut)
                    list.push_back(label.c_str());
            }
            list.push_back("tjugoett");
            s2->setLabels(list.data(), static_cast<int>(list.size()));
            session->updateData(0);

            CPPUNIT_ASSERT_MESSAGE(c.what, t2->contains("en") && t2->contains("nio"));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, *c.leftOut == '\0', bool(t2->contains("fem")));
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.expected, t2->getCardinality());
            int walked = 0;
            it = t2->createIterator();
            while (it->next())
                ++walked;
            it->close();
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, c.expected, walked);
            CPPUNIT_ASSERT_EQUAL_MESSAGE(c.what, static_cast<int>(list.size()), s2->getCardinality());
            session->close();
        }
        CPPUNIT_ASSERT(E2e::childProcesses().empty());
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(SetsE2eTest);
