/*
 * Keeps the integer of a view without free index positions, together with a cardinality that tells
 * whether it differs from the default.
 */
#include "data/IntScalarDataView.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntScalarDataView"));
}

IntScalarDataView::IntScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter)
    : BaseScalarDataView(remote, identifier, filter, DUVE::Value::Int)
{
}

IntScalarDataView::~IntScalarDataView()
{
    LOG4CXX_TRACE(logger, m_name << ": dtor");
}

varnu::ValueType IntScalarDataView::getValueType()
{
    LOG4CXX_TRACE(logger, m_name << ": getValueType()");
    return varnu::ValueType_Int;
}

bool IntScalarDataView::reads(varnu::ValueType kind) const
{
    return kind == varnu::ValueType_Int;
}

void IntScalarDataView::internalSetIntValue(int value, bool)
{
    writeValue([&] { return value == m_value.ival; },
               [&] {
                   // A value equal to the default counts as no entry: with a default of 7, writing
                   // 7 gives cardinality 0 and writing 0 gives 1.
                   m_cardinality = value == m_default.ival ? 0 : 1;
                   m_value.ival = value;
               });
}

const int& IntScalarDataView::internalGetIntValue()
{
    return m_value.ival;
}

// Changes only the view's own copy; MultiDimAdmin::empty calls it after the host has emptied the
// data.
void IntScalarDataView::frontendSetEmpty()
{
    m_value.ival = m_default.ival;
    m_cardinality = 0;
}

} // namespace duzo4rar
