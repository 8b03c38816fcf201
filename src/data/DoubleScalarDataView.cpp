/*
 * Keeps a scalar's double, its default and its cardinality in step. Integer writes become double
 * writes, and writeValue receives two actions: one tests for an unchanged value, the other stores
 * the new one.
 */
#include "data/DoubleScalarDataView.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.DoubleScalarDataView"));
}

DoubleScalarDataView::DoubleScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter)
    : BaseScalarDataView(remote, identifier, filter, DUVE::Value::Double)
{
    // The type tag has to match dval, the member this class reads and writes.
    m_value.type = DUVE::Value::Double;
}

DoubleScalarDataView::~DoubleScalarDataView()
{
    LOG4CXX_TRACE(logger, m_name << ": dtor");
}

varnu::ValueType DoubleScalarDataView::getValueType()
{
    LOG4CXX_TRACE(logger, m_name << ": getValueType()");
    return varnu::ValueType_Double;
}

bool DoubleScalarDataView::reads(varnu::ValueType kind) const
{
    return kind == varnu::ValueType_Double;
}

void DoubleScalarDataView::internalSetDoubleValue(double value)
{
    LOG4CXX_TRACE(logger, m_name << ": internalSetDoubleValue(" << value << ")");
    // Ordered comparisons: a NaN equals nothing.
    writeValue([&] { return value == m_value.dval; },
               [&] {
                   // With a default of 0.0, writing 2.5 gives cardinality 1 and writing 0.0 gives
                   // 0; a NaN gives 1 even over a NaN default.
                   m_cardinality = value == m_default.dval ? 0 : 1;
                   m_value.dval = value;
               });
}

const double& DoubleScalarDataView::internalGetDoubleValue()
{
    LOG4CXX_TRACE(logger, m_name << ": internalGetDoubleValue()");
    return m_value.dval;
}

void DoubleScalarDataView::internalSetIntValue(int value, bool)
{
    internalSetDoubleValue(static_cast<double>(value));
}

void DoubleScalarDataView::frontendSetEmpty()
{
    // Changes the local fields without going through writeValue.
    m_value.dval = m_default.dval;
    m_cardinality = 0;
}

} // namespace duzo4rar
