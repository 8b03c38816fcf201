// The multi-dimensional identifier "P" over the wire: opened on the
// stand-in host, read, written and read again. The write goes out as a
// one-way flush, and the re-read waits until the host's flushComplete has
// come back from the other process, and answers the value written.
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
    CPPUNIT_TEST(testUpdateDataReportsScalarAndMultiDim);
    CPPUNIT_TEST_SUITE_END();

public:
    // log4cxx stays unconfigured (InitLogger off); nothing is written.
    void setUp() override { log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff()); }

    // The stand-in host's demo project, log4cxx left unconfigured.
    static varnu::ISession* openDemo()
    {
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        config->setInitLogger(false);
        config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, "demo", config.get());
        CPPUNIT_ASSERT(session);
        return session;
    }

    // The demo project's "P": the standard test world's 90 tuples over
    // T0 x T1 x T2, row k holding k + 1; ("one", "uno", "en") holds 1.0,
    // ("two", "dos", "tre") 14.0 and ("two", "uno", "en") nothing (the
    // default 0.0).
    void testReadWriteReread()
    {
        varnu::ISession* session = openDemo();

        varnu::IMultiDimData* p = session->openMultiDim("P");
        duzo4rar::MultiDimAdmin* admin = dynamic_cast<duzo4rar::MultiDimAdmin*>(p);
        CPPUNIT_ASSERT(admin);
        CPPUNIT_ASSERT_EQUAL(3, p->getDimension());
        CPPUNIT_ASSERT_EQUAL(90, p->getCardinality());
        varnu::Tuple first;
        first.add("one").add("uno").add("en");
        varnu::Tuple other;
        other.add("two").add("dos").add("tre");
        varnu::Tuple absent;
        absent.add("two").add("uno").add("en");
        CPPUNIT_ASSERT_EQUAL(1.0, p->getDouble(first));
        CPPUNIT_ASSERT_EQUAL(14.0, p->getDouble(other));
        CPPUNIT_ASSERT_EQUAL(0.0, p->getDouble(absent));

        p->setValue(first, 2.5);
        const duzo4rar::BufferBase* buffer =
            duzo4rar::MultiDimViewTestAccess::buffer(*duzo4rar::MultiDimAdminTestAccess::main(*admin));
        CPPUNIT_ASSERT_EQUAL(1, buffer->getCard());

        // The re-read sends the entry and returns only once the host's answer
        // brought the identifier's outstanding flushes back to 0 (a wait
        // that ran out would have raised code 7).
        CPPUNIT_ASSERT_EQUAL(2.5, p->getDouble(first));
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

    // A scalar written at once and a value of "P" still in its buffer: the
    // session's flush sends the buffer and waits for its answer, and both
    // come back as changed, each once; a second updateData reports nothing.
    void testUpdateDataReportsScalarAndMultiDim()
    {
        varnu::ISession* session = openDemo();
        varnu::IScalarData* scalar = session->openScalar("scalar");
        varnu::IMultiDimData* p = session->openMultiDim("P");
        CPPUNIT_ASSERT(scalar && p);

        scalar->setValue(6.0);
        varnu::Tuple first;
        first.add("one").add("uno").add("en");
        p->setValue(first, 3.5);
        duzo4rar::MultiDimAdmin* admin = dynamic_cast<duzo4rar::MultiDimAdmin*>(p);
        CPPUNIT_ASSERT_EQUAL(
            1, duzo4rar::MultiDimViewTestAccess::buffer(*duzo4rar::MultiDimAdminTestAccess::main(*admin))->getCard());

        std::vector<varnu::IData*> changed;
        session->updateData(changed, 0);
        std::vector<varnu::IData*> expected{scalar, p};
        std::sort(changed.begin(), changed.end());
        std::sort(expected.begin(), expected.end());
        CPPUNIT_ASSERT(expected == changed);
        CPPUNIT_ASSERT_EQUAL(0, duzo4rar::SharedMultiDimTestAccess::pending(admin->getShared()));

        changed.clear();
        session->updateData(changed, 0);
        CPPUNIT_ASSERT(changed.empty());

        p->close();
        scalar->close();
        session->close();
        CPPUNIT_ASSERT(E2e::childProcesses().empty());
    }
};

CPPUNIT_TEST_SUITE_REGISTRATION(MultiDimE2eTest);
