// The multi-dimensional identifier "P" over the wire: opened on the
// stand-in host, read, written and read again. The write goes out as a
// one-way flush, and the re-read waits until the host's flushComplete has
// come back from the other process. The stand-in host does not keep flushed
// values, so the re-read answers the host's value; what the test sees of the
// write is that wait and the host's change report.
#include "HostProcess.h"

#include "data/MultiDimAdmin.h"
#include "testhost/DataTestAccess.h"
#include "Varnu.h"

#include <cppunit/extensions/HelperMacros.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <memory>
#include <vector>

class MultiDimE2eTest : public CppUnit::TestFixture {
    CPPUNIT_TEST_SUITE(MultiDimE2eTest);
    CPPUNIT_TEST(testReadWriteReread);
    CPPUNIT_TEST(testStringElementAndScalarViews);
    CPPUNIT_TEST_SUITE_END();

public:
    // log4cxx stays unconfigured (InitLogger off); nothing is written.
    void setUp() override { log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff()); }

    // The demo project's "P": double values over T0 x T1 x T2 (each holding
    // the labels numbered 1 to 9); ("one", "uno", "en") holds 1.0 and
    // ("two", "dos", "tre") 14.0.
    void testReadWriteReread()
    {
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        config->setInitLogger(false);
        config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, "demo", config.get());
        CPPUNIT_ASSERT(session);

        varnu::IMultiDimData* p = session->openMultiDim("P");
        duzo4rar::MultiDimAdmin* admin = dynamic_cast<duzo4rar::MultiDimAdmin*>(p);
        CPPUNIT_ASSERT(admin);
        CPPUNIT_ASSERT_EQUAL(3, p->getDimension());
        CPPUNIT_ASSERT_EQUAL(90, p->getCardinality());
        varnu::Tuple first;
        first.add("one").add("uno").add("en");
        varnu::Tuple other;
        other.add("two").add("dos").add("tre");
        CPPUNIT_ASSERT_EQUAL(1.0, p->getDouble(first));
        CPPUNIT_ASSERT_EQUAL(14.0, p->getDouble(other));

        p->setValue(first, 2.5);
        const duzo4rar::BufferBase* buffer =
            duzo4rar::MultiDimViewTestAccess::buffer(*duzo4rar::MultiDimAdminTestAccess::main(*admin));
        CPPUNIT_ASSERT_EQUAL(1, buffer->getCard());

        // The re-read sends the entry and returns only once the host's answer
        // brought the identifier's outstanding flushes back to 0 (a wait
        // that ran out would have raised code 7).
        CPPUNIT_ASSERT_EQUAL(1.0, p->getDouble(first));
        CPPUNIT_ASSERT_EQUAL(0, buffer->getCard());
        CPPUNIT_ASSERT_EQUAL(0, duzo4rar::SharedMultiDimTestAccess::pending(admin->getShared()));
        CPPUNIT_ASSERT(!duzo4rar::MultiDimAdminTestAccess::currentFlusher(*admin));

        // The host reports the written identifier as changed.
        std::vector<varnu::IData*> changed;
        session->updateData(changed, 0);
        CPPUNIT_ASSERT(std::find(changed.begin(), changed.end(), static_cast<varnu::IData*>(p)) != changed.end());

        p->close();
        session->close();
        CPPUNIT_ASSERT(E2e::childProcesses().empty());
    }

    // "sP" and "EP" read by tuple; a filter fixing every position of "P"
    // gives a scalar view, written synchronously and read back.
    void testStringElementAndScalarViews()
    {
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        config->setInitLogger(false);
        config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, "demo", config.get());
        CPPUNIT_ASSERT(session);

        varnu::Tuple twoDos;
        twoDos.add("two").add("dos");
        varnu::IMultiDimData* sp = session->openMultiDim("sP");
        CPPUNIT_ASSERT(sp);
        CPPUNIT_ASSERT_EQUAL(varnu::ValueType_String, sp->getValueType());
        const char* text = sp->getString(twoDos);
        CPPUNIT_ASSERT(text && *text);
        varnu::IMultiDimData* ep = session->openMultiDim("EP");
        CPPUNIT_ASSERT(ep);
        CPPUNIT_ASSERT_EQUAL(varnu::ValueType_Element, ep->getValueType());
        const varnu::IElement* element = ep->getElement(twoDos);
        CPPUNIT_ASSERT(element);
        CPPUNIT_ASSERT_EQUAL(std::string(element->getLabel()), std::string(ep->getString(twoDos)));

        varnu::IMultiDimData* p = session->openMultiDim("P");
        varnu::IFilter* filter = p->createFilter();
        filter->restrict(0, "one");
        filter->restrict(1, "dos");
        filter->restrict(2, "tre");
        varnu::IScalarDataView* view = dynamic_cast<varnu::IScalarDataView*>(p->openView(filter));
        filter->close();
        CPPUNIT_ASSERT(view);
        CPPUNIT_ASSERT_EQUAL(0, view->getDimension());
        CPPUNIT_ASSERT_EQUAL(3.0, view->asDouble());
        view->setValue(3.14);
        CPPUNIT_ASSERT_EQUAL(3.14, view->asDouble());
        CPPUNIT_ASSERT_EQUAL(1, view->getCardinality());
        view->close();

        sp->close();
        ep->close();
        p->close();
        session->close();
        CPPUNIT_ASSERT(E2e::childProcesses().empty());
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(MultiDimE2eTest);
