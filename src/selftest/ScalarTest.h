#ifndef DUZO4RAR_SCALARTEST_H
#define DUZO4RAR_SCALARTEST_H

#include "testhost/UnitBaseTest.h"

namespace duzo4rar {

// The self-test fixture of the scalar identifiers (IntScalar, DoubleScalar,
// StringScalar, and the element scalars StringElementScalar over a label
// range and IntElementScalar over an integer range): values and value kinds,
// conversions, cardinality against the default, read-only scalars, the
// host's errors and the cast errors in the three error modes, failed
// initialisation, and the host's errors met after a procedure run made the
// session drop the cached value.
//
// Each test puts one scalar mock into the mock host (through a create method
// or itself) and drives the scalar opened on it through varnu::IScalarData.
// The thirteen error cases run in the three modes from two tables, one line
// per registered test; the read-only and after-change tests are tables too.
// Set-up, tear-down, threads and life are the base fixture's; the scalar
// mocks answer at once on the calling thread.
class ScalarTest : public UnitBaseTest {
    CPPUNIT_TEST_SUITE(ScalarTest);
    VARNU_SELFTEST(testAll);
    VARNU_SELFTEST(testStringElementScalar);
    VARNU_SELFTEST(testIntElementScalar);
    VARNU_SELFTEST(testAllElement);
    VARNU_SELFTEST(testAllElementIntRange);
    VARNU_SELFTEST(testAllString);
    VARNU_SELFTEST(testAllInt);
    VARNU_SELFTEST(testGetFromSession);
    VARNU_SELFTEST(testScalarIntRO);
    VARNU_SELFTEST(testScalarDoubleRO);
    VARNU_SELFTEST(testScalarElementRO);
    VARNU_SELFTEST(testScalarStringRO);
    VARNU_SELFTEST(testDefaultErrorSetInt);
    VARNU_SELFTEST(testDefaultErrorSetElement);
    VARNU_SELFTEST(testDefaultErrorSetDouble);
    VARNU_SELFTEST(testDefaultErrorSetString);
    VARNU_SELFTEST(testDefaultErrorOnChanged);
    VARNU_SELFTEST(testErrorGetInt);
    VARNU_SELFTEST(testErrorGetElement);
    VARNU_SELFTEST(testErrorGetDouble);
    VARNU_SELFTEST(testErrorGetString);
    VARNU_SELFTEST(testErrorSetInt);
    VARNU_SELFTEST(testErrorSetElement);
    VARNU_SELFTEST(testErrorSetDouble);
    VARNU_SELFTEST(testErrorSetString);
    VARNU_SELFTEST(testSetBool);
    VARNU_SELFTEST(testThrowDefaultErrorSetInt);
    VARNU_SELFTEST(testThrowDefaultErrorSetElement);
    VARNU_SELFTEST(testThrowDefaultErrorSetDouble);
    VARNU_SELFTEST(testThrowDefaultErrorSetString);
    VARNU_SELFTEST(testThrowDefaultErrorOnChanged);
    VARNU_SELFTEST(testThrowErrorGetInt);
    VARNU_SELFTEST(testThrowErrorGetElement);
    VARNU_SELFTEST(testThrowErrorGetDouble);
    VARNU_SELFTEST(testThrowErrorGetString);
    VARNU_SELFTEST(testThrowErrorSetInt);
    VARNU_SELFTEST(testThrowErrorSetElement);
    VARNU_SELFTEST(testThrowErrorSetDouble);
    VARNU_SELFTEST(testThrowErrorSetString);
    VARNU_SELFTEST(testIgnoreDefaultErrorSetInt);
    VARNU_SELFTEST(testIgnoreDefaultErrorSetElement);
    VARNU_SELFTEST(testIgnoreDefaultErrorSetDouble);
    VARNU_SELFTEST(testIgnoreDefaultErrorSetString);
    VARNU_SELFTEST(testIgnoreDefaultErrorOnChanged);
    VARNU_SELFTEST(testIgnoreErrorGetInt);
    VARNU_SELFTEST(testIgnoreErrorGetElement);
    VARNU_SELFTEST(testIgnoreErrorGetDouble);
    VARNU_SELFTEST(testIgnoreErrorGetString);
    VARNU_SELFTEST(testIgnoreErrorSetInt);
    VARNU_SELFTEST(testIgnoreErrorSetElement);
    VARNU_SELFTEST(testIgnoreErrorSetDouble);
    VARNU_SELFTEST(testIgnoreErrorSetString);
    VARNU_SELFTEST(testErrorInitElementIgnore);
    VARNU_SELFTEST(testErrorInitElementClose);
    VARNU_SELFTEST(testSetValueElementNotExist);
    VARNU_SELFTEST(testErrorAfterChangeGetCard);
    VARNU_SELFTEST(testErrorAfterChangegetDoubleValue);
    VARNU_SELFTEST(testErrorAfterChangegetIntValue);
    VARNU_SELFTEST(testErrorAfterChangegetStringValue);
    VARNU_SELFTEST(testErrorAfterChangegetElementValue);
    VARNU_SELFTEST(testSetGetElementValueFromString);
    VARNU_SELFTEST(testSetGetElementValueFromInt);
    CPPUNIT_TEST_SUITE_END();

public:
    ScalarTest();

    // The writable mock "testscalar" (int 18, double 19, string 21, or an
    // element 20 of the range set named) added without a gate, opened with
    // openScalar and kept in m_Scalar.
    void create(int value);
    void create(double value);
    void create(const char* value);
    void create(int elementNumber, const char* rangeSet);

    // After a create method: a procedure run makes the session drop the
    // scalar's cached value, then the scalar's mock gets the default error
    // and the closing mode is installed.
    void setUpErrorAfterChange();
    // A pending insert whose flush fails, the sparse world and the closing
    // mode. No test calls it.
    void setUpFlushAllError();

    // Values, kinds and conversions.
    void testAll();
    void testStringElementScalar();
    void testIntElementScalar();
    void testAllElement();
    void testAllElementIntRange();
    void testAllString();
    void testAllInt();
    void testGetFromSession();

    // Read-only scalars: reads are silent, writes refused.
    void testScalarIntRO();
    void testScalarDoubleRO();
    void testScalarElementRO();
    void testScalarStringRO();

    // The thirteen error cases, closing mode.
    void testDefaultErrorSetInt();
    void testDefaultErrorSetElement();
    void testDefaultErrorSetDouble();
    void testDefaultErrorSetString();
    void testDefaultErrorOnChanged();
    void testErrorGetInt();
    void testErrorGetElement();
    void testErrorGetDouble();
    void testErrorGetString();
    void testErrorSetInt();
    void testErrorSetElement();
    void testErrorSetDouble();
    void testErrorSetString();

    // A bool written to a double scalar is the int 1, without a message.
    void testSetBool();

    // The thirteen error cases, default call-back (throwing).
    void testThrowDefaultErrorSetInt();
    void testThrowDefaultErrorSetElement();
    void testThrowDefaultErrorSetDouble();
    void testThrowDefaultErrorSetString();
    void testThrowDefaultErrorOnChanged();
    void testThrowErrorGetInt();
    void testThrowErrorGetElement();
    void testThrowErrorGetDouble();
    void testThrowErrorGetString();
    void testThrowErrorSetInt();
    void testThrowErrorSetElement();
    void testThrowErrorSetDouble();
    void testThrowErrorSetString();

    // The thirteen error cases, collecting mode.
    void testIgnoreDefaultErrorSetInt();
    void testIgnoreDefaultErrorSetElement();
    void testIgnoreDefaultErrorSetDouble();
    void testIgnoreDefaultErrorSetString();
    void testIgnoreDefaultErrorOnChanged();
    void testIgnoreErrorGetInt();
    void testIgnoreErrorGetElement();
    void testIgnoreErrorGetDouble();
    void testIgnoreErrorGetString();
    void testIgnoreErrorSetInt();
    void testIgnoreErrorSetElement();
    void testIgnoreErrorSetDouble();
    void testIgnoreErrorSetString();

    // A failed initialisation of an element scalar, reported by the session.
    void testErrorInitElementIgnore();
    void testErrorInitElementClose();
    // An element value that holds no element is refused before it is sent.
    void testSetValueElementNotExist();

    // The host's error met by the first read after a procedure run.
    void testErrorAfterChangeGetCard();
    void testErrorAfterChangegetDoubleValue();
    void testErrorAfterChangegetIntValue();
    void testErrorAfterChangegetStringValue();
    void testErrorAfterChangegetElementValue();

    // Element values given by label and by integer.
    void testSetGetElementValueFromString();
    void testSetGetElementValueFromInt();

    // The scalar the last create method opened; the session owns it.
    varnu::IScalarData* m_Scalar;
};

} // namespace duzo4rar

#endif
