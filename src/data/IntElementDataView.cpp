/*
 * Lets callers use plain integers where the data holds elements of an integer range set. Reads and
 * single writes translate through m_element, which the view reuses from call to call, so each one
 * overwrites what the last left there. An insert works on element numbers instead and leaves the
 * choice of number to a step it hands to insertElement.
 */
#include "data/IntElementDataView.h"

#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/KeptCopy.h"

#include <log4cxx/logger.h>

#include <string>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntElementDataView"));
}

IntElementDataView::IntElementDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                                       const Common::SmartPtr<DataCallBack>& callBack, BaseSet* range)
    : ElementDataView(remote, identifier, filter, callBack, range)
{
}

IntElementDataView::~IntElementDataView() {}

const char* IntElementDataView::valuetype()
{
    return "integer element";
}

void IntElementDataView::setValues(const int* values, int count)
{
    writeWholeArray<FullDomainWriterIntToElNr>(values, count, true, m_range.get());
}

void IntElementDataView::setValuesCMO(const int* values, int count)
{
    writeWholeArray<FullDomainWriterIntToElNr>(values, count, false, m_range.get());
}

int IntElementDataView::getInt(const varnu::ITuple* tuple)
{
    LOG4CXX_TRACE(logger, m_name << ": getInt( " << logTuple(tuple) << " )");
    return guardedOperation(*m_errorHandler, "getInt", 0, [&] {
        // find has to run first: the label is taken from m_element, not from a result of find.
        find(tuple);
        return m_element->getIntLabel();
    });
}

int IntElementDataView::getInt(const varnu::Tuple& tuple)
{
    // Goes through the pointer overload, whose guard then runs inside this one; the outer guard
    // covers readToMyTuple as well.
    return guardedOperation(*m_errorHandler, "getInt", 0, [&] { return getInt(&readToMyTuple(tuple)); });
}

void IntElementDataView::setValue(const varnu::ITuple* tuple, int value)
{
    guardedOperation(*m_errorHandler, "setValue", [&] {
        // Labelled before anything is buffered, so an integer the range lacks fails here and the
        // write below is not reached.
        m_element->internalSetLabel(value);
        ElementDataView::setValue(tuple, m_element);
    });
}

void IntElementDataView::setValue(const varnu::Tuple& tuple, int value)
{
    guardedOperation(*m_errorHandler, "setValue", [&] {
        m_element->internalSetLabel(value);
        ElementDataView::setValue(&setToMyTuple(tuple), m_element);
    });
}

void IntElementDataView::insert(const varnu::Tuple& tuple, int value, bool addIfMissing)
{
    LOG4CXX_TRACE(logger, m_name << ": insert(" << value << ", " << addIfMissing << ")");
    insertElement(tuple, [&] {
        if (addIfMissing)
            return m_range->internalAddLabel(value);
        // Without leave to add, the range stays as it is: the integer needs both an element number
        // and a place in the range.
        const ElNr n = integerElNr(value);
        if (n == NoElementNr || !KeptCopy::holdsNamed(*m_range, n))
            notInRange(std::to_string(value));
        return n;
    });
}

} // namespace duzo4rar
