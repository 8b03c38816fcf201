/*
 * Applies the shared data-view scenarios to multi-dimensional identifiers with string values. Most
 * tests pass the fixture, together with rows of expected answers or small functions, to a kit
 * template instantiated with kit::StringKind, and the kit drives the scenario. What stays here is
 * particular to strings: the expected values, the getters that must refuse, and the number of
 * blocks in which a whole array travels. That number is worked out from the session's transmit
 * size, so the whole-array rows follow the configuration.
 */
#include "selftest/StringDataViewTest.h"

#include "data/MultiDimAdmin.h"
#include "selftest/DataViewKit.h"
#include "selftest/FixtureKit.h"
#include "session/Session.h"
#include "testhost/AssertEquals.h"

#include <log4cxx/logger.h>

#include <string>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.StringDataViewTest"));

// Bytes a tuple with its string value counts in a whole-array block: 8 for
// the string, 4 for each of the two element numbers.
const int BytesPerTuple = 16;

// Gives both text tests the same expectations, so C strings and string objects must travel in the
// same number of blocks. The session has to be live, because its configuration is read while the
// row is built.
kit::SetValuesRow acceptedArray(Session* session, const char* what, kit::ArrayKind kind)
{
    return kit::SetValuesRow::accepted(what, kind, kit::Domain2D, nrStringBlocks2D(session), kit::EveryByteOne,
                                       "one");
}

} // namespace

int nrStringBlocks2D(Session* session)
{
    // Rounds down, since only whole tuples are counted in a block. The transmit size must be at
    // least 16 bytes: a smaller one gives 0 tuples here and a division by zero in the next step.
    const int tuplesPerBlock = session->getConfig()->getMaxTransmitSize() / BytesPerTuple;
    // Rounds up without counting an extra block when the tuples fit exactly. For 81 tuples and 512
    // bytes, a block holds 32 and 80 / 32 + 1 gives 3 blocks (32, 32 and 17 tuples); at 27 tuples
    // a block, 80 / 27 + 1 also gives 3, where 81 / 27 + 1 would give 4.
    return (kit::Domain2D - 1) / tuplesPerBlock + 1;
}

MultiDimAdmin* StringDataViewTest::setUp2D(bool readOnly)
{
    // The cast also gives null when the opened object is of another class, so a caller has to test
    // the result before using it.
    return dynamic_cast<MultiDimAdmin*>(kit::StringKind::open(*this, readOnly));
}

// --- reads, tuples and writes ---------------------------------------------------------

void StringDataViewTest::testConstruction()
{
    LOG4CXX_TRACE(logger, "testConstruction");
    kit::construction<kit::StringKind>(*this);
}

void StringDataViewTest::testGetIterator()
{
    LOG4CXX_TRACE(logger, "testGetIterator");
    kit::getIterator<kit::StringKind>(*this);
}

void StringDataViewTest::testGetCard()
{
    LOG4CXX_TRACE(logger, "testGetCard");
    kit::getCard<kit::StringKind>(*this);
}

void StringDataViewTest::testFind()
{
    LOG4CXX_TRACE(logger, "testFind");
    // A row names its tuple either by element numbers or by labels and leaves the other list
    // empty. Both ways are asked for a tuple with an entry and for one without.
    kit::find<kit::StringKind>(*this, {
                                          {"(2, 2)", {2, 2}, {}, "cab"},
                                          {"(5, 2): no entry", {5, 2}, {}, ""},
                                          {"(1, 6)", {1, 6}, {}, "art"},
                                          {"no entry, by labels", {}, {"four", "seis"}, ""},
                                          {"by labels", {}, {"six", "ocho"}, "nod"},
                                      });
}

void StringDataViewTest::testConvenient()
{
    kit::convenient<kit::StringKind>(*this,
                                     {
                                         {"no entry", {}, {"four", "seis"}, ""},
                                         {"(6, 8)", {}, {"six", "ocho"}, "nod"},
                                     },
                                     {"two", "tres"}, "zoo");
}

void StringDataViewTest::testCreateTuple()
{
    LOG4CXX_TRACE(logger, "testCreateTuple");
    kit::createTuple<kit::StringKind>(*this);
}

void StringDataViewTest::testTupleValidCompatible()
{
    LOG4CXX_TRACE(logger, "testTupleValidCompatible");
    // The rows depart from the identifier's "T0" x "T1" in three ways: one set too many, another
    // set in second place, and "T0" standing where "T1" belongs. Labels are given only where the
    // first flag is true.
    kit::tupleValidCompatible<kit::StringKind>(
        *this, {3, 6},
        {
            {"over T0, T1, T2: another dimension", {"T0", "T1", "T2"}, false, {}, false},
            {"over T0, S1: a root set", {"T0", "S1"}, true, {"three", "seis"}, false},
            {"over T0, T0: another element space", {"T0", "T0"}, false, {}, false},
        },
        [this](varnu::IMultiDimData* par, varnu::ITuple* tuple) {
            // Has to come before the write: the default call-back throws, and the count below
            // needs the failure collected as a message. Exactly one message must result from the
            // one write.
            userIgnoreError();
            par->setValue(tuple, "error");
            VARNU_ASSERT_EQUAL_MESSAGE("unset tuple", 1UL, static_cast<unsigned long>(m_MockCB.m_messages.size()));
        });
}

void StringDataViewTest::testWrite()
{
    LOG4CXX_TRACE(logger, "testWrite");
    kit::writeByNumbers<kit::StringKind>(*this, {2, 3}, "zoo");
}

void StringDataViewTest::testReadOnly()
{
    // The kit runs these writes after this function has returned, so the closures capture par and
    // tuple by value; capturing by reference would leave them pointing at parameters that no
    // longer exist.
    kit::readOnly<kit::StringKind>(*this, {3, 6}, [](varnu::IMultiDimData* par, varnu::ITuple* tuple) {
        kit::ReadOnlyWrites writes;
        writes.refused = {{"setValue", [=] { par->setValue(tuple, "zoo"); }}};
        writes.insertNewLabels = [=] { par->insert(kit::labelTuple({"No", "Dont"}), "write", true); };
        writes.collected = {{"setValue", [=] { par->setValue(tuple, "zoo"); }}};
        writes.after = [=] {
            // Gives the tuple another label before reading, so the value checked is the one stored
            // there and not the "zoo" of the refused writes.
            tuple->getElement(1)->setLabel("siete");
            VARNU_ASSERT_EQUAL(std::string("dip"), kit::StringKind::read(par, tuple));
            // 42 is the number of tuples "P" starts with, so this shows that neither the writes
            // nor the insert added one.
            VARNU_ASSERT_EQUAL(42, par->getCardinality());
        };
        return writes;
    });
}

// --- error handling -------------------------------------------------------------------

void StringDataViewTest::testErrorFind()
{
    LOG4CXX_TRACE(logger, "testErrorFind");
    // Each step pairs a getter of another value kind with the text to fail with when that getter
    // does not throw.
    kit::errorFind<kit::StringKind>(*this, [](varnu::IMultiDimData* par, varnu::ITuple* tuple) {
        return std::vector<kit::Step>{
            {"expected a throw because this is not a double par.", [=] { par->getDouble(tuple); }},
            {"expected a throw because this is not a element par.", [=] { par->getElement(tuple); }},
        };
    });
}

void StringDataViewTest::testErrorOpenIterator()
{
    LOG4CXX_TRACE(logger, "testErrorOpenIterator");
    // The call is passed as a function so that the kit decides when it runs and on which opened
    // identifier.
    kit::hostError<kit::StringKind>(*this, [](varnu::IMultiDimData* par) { par->createIterator(100); });
}

void StringDataViewTest::testErrorCard()
{
    LOG4CXX_TRACE(logger, "testErrorCard");
    kit::hostError<kit::StringKind>(*this, [](varnu::IMultiDimData* par) { par->getCardinality(); });
}

void StringDataViewTest::testErrorInit()
{
    LOG4CXX_TRACE(logger, "testErrorInit");
    kit::errorInit<kit::StringKind>(*this);
}

void StringDataViewTest::testCloseFlushAllError_find()
{
    // The set-up is an argument, so it has finished before the find scenario starts.
    kit::closeFlushAllErrorFind<kit::StringKind>(
        *this, kit::setUpFlushAllError<kit::StringKind>(*this, {2, 2}, "Buffer creation"), {"two", "dos"});
}

// --- whole-array writes -----------------------------------------------------------------

void StringDataViewTest::testSetDoubleValues()
{
    // Numbers are refused by a string identifier, so this row needs no block count, unlike the
    // accepted text arrays below.
    kit::wholeArray<kit::StringKind>(*this, kit::refusedOn2D("81 doubles", kit::ArrayKind::Doubles));
}

void StringDataViewTest::testSetIntValues()
{
    kit::wholeArray<kit::StringKind>(*this, kit::refusedOn2D("81 ints", kit::ArrayKind::Ints));
}

void StringDataViewTest::testSetCharValues()
{
    kit::wholeArray<kit::StringKind>(*this, acceptedArray(m_Session, "81 C strings", kit::ArrayKind::Texts));
}

void StringDataViewTest::testSetStringValues()
{
    kit::wholeArray<kit::StringKind>(*this, acceptedArray(m_Session, "81 strings", kit::ArrayKind::Strings));
}

} // namespace duzo4rar
