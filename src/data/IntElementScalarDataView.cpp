/*
 * Takes and gives integers for a view whose index positions are all fixed and whose values are
 * elements of an integer range. A write turns the integer into an element number and stores that;
 * a read asks m_element for its integer.
 */
#include "data/IntElementScalarDataView.h"

#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/KeptCopy.h"

#include <log4cxx/logger.h>

#include <string>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntElementScalarDataView"));
}

IntElementScalarDataView::IntElementScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                                                   BaseSet* range)
    : ElementScalarDataView(remote, identifier, filter, range)
{
}

IntElementScalarDataView::~IntElementScalarDataView()
{
    LOG4CXX_TRACE(logger, m_name << ": dtor");
}

const char* IntElementScalarDataView::valuetype()
{
    return "integer element";
}

bool IntElementScalarDataView::reads(varnu::ValueType kind) const
{
    // Both kinds are accepted because the value can be read as an element or as its integer.
    return kind == varnu::ValueType_Int || kind == varnu::ValueType_Element;
}

void IntElementScalarDataView::internalSetIntValue(int value, bool addIfMissing)
{
    LOG4CXX_TRACE(logger, m_name << ": internalSetIntValue(" << value << ", " << addIfMissing << ")");
    ElNr n = NoElementNr;
    if (addIfMissing) {
        n = m_range->internalAddLabel(value);
    } else {
        n = integerElNr(value);
        // notInRange has to leave by an exception, or the call after the branches would store a
        // number the range lacks.
        if (n == NoElementNr || !KeptCopy::holdsNamed(*m_range, n))
            notInRange(std::to_string(value));
    }
    internalSetElementNumber(n);
}

const int& IntElementScalarDataView::internalGetIntValue()
{
    LOG4CXX_TRACE(logger, m_name << ": internalGetIntValue");
    return m_element->asInt();
}

} // namespace duzo4rar
