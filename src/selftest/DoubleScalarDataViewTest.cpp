/*
 * Fixes all three positions of the double identifier "P" with a filter and checks that the view
 * opened from it reads and writes the one remaining value.
 */
#include "selftest/DoubleScalarDataViewTest.h"

#include "session/Session.h"
#include "testhost/MockData.h"
#include "testhost/MockSession.h"

#include "Varnu.h"

namespace duzo4rar {

void DoubleScalarDataViewTest::testScalarValueSimple()
{
    initDomainSets3D();
    MockData<3>* mock = getMockData3D("P", false);
    CPPUNIT_ASSERT(mock);
    m_MockSession->addData(mock, &m_RunState);
    varnu::IMultiDimData* md = m_Session->openMultiDim("P");
    CPPUNIT_ASSERT(md);

    // Every position fixed; the filter is left to the session.
    varnu::IFilter* filter = md->createFilter();
    CPPUNIT_ASSERT(filter);
    filter->restrict(0, "one");
    filter->restrict(1, "dos");
    filter->restrict(2, "tre");
    varnu::IDataView* dv = md->openView(filter);
    CPPUNIT_ASSERT(dv);
    varnu::IScalarDataView* sdv = dynamic_cast<varnu::IScalarDataView*>(dv);
    CPPUNIT_ASSERT(sdv);

    CPPUNIT_ASSERT_DOUBLES_EQUAL(3.0, sdv->asDouble(), 1e-8);
    sdv->setValue(3.14);
    // Read back through the same view with no flush asked for in between, so the view itself has
    // to show the new value.
    CPPUNIT_ASSERT_DOUBLES_EQUAL(3.14, sdv->asDouble(), 1e-8);

    dv->close();
    md->close();
}

} // namespace duzo4rar
