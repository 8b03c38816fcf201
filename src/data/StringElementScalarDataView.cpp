/*
 * Turns labels into element numbers for a view whose values are elements of a label range, and
 * gives the current element's label back. A write resolves the label to a number, by insert or by
 * lookup, and passes it to internalSetElementNumber. The getters answer straight from m_element
 * and do no refresh of their own.
 */
#include "data/StringElementScalarDataView.h"

#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "session/WireText.h"
#include "sets/KeptCopy.h"
#include "sets/LabelElementSpace.h"

#include <log4cxx/logger.h>

#include <string>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.StringElementScalarDataView"));
}

StringElementScalarDataView::StringElementScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier,
                                                         Filter* filter, BaseSet* range)
    : ElementScalarDataView(remote, identifier, filter, range)
{
}

StringElementScalarDataView::~StringElementScalarDataView()
{
    LOG4CXX_TRACE(logger, m_name << ": dtor");
}

const char* StringElementScalarDataView::valuetype()
{
    return "string element";
}

bool StringElementScalarDataView::reads(varnu::ValueType kind) const
{
    return kind == varnu::ValueType_String || kind == varnu::ValueType_Element;
}

void StringElementScalarDataView::internalSetStringValue(const char* label, bool addIfMissing)
{
    LOG4CXX_TRACE(logger, m_name << ": internalSetStringValue(" << (label ? label : "") << ", " << addIfMissing
                                 << ")");
    // Number 0 stands for the empty element, so a null or empty label skips insert and lookup and
    // is written as 0.
    ElNr n = 0;
    if (!label || !*label) {
        // The empty element.
    } else if (addIfMissing) {
        n = m_range->internalAddLabel(label);
    } else {
        // The cast is unchecked: the range must have a label element space. Two checks follow,
        // root set before range. With "a" and "b" in the root set and only "a" in the range, "a"
        // passes, "b" has a number but ends in notInRange, and "c" gets NoElementNr and the root
        // set message.
        n = KeptCopy::labelNumber(*static_cast<LabelElementSpace*>(m_range->getElementSpace()), label);
        if (n == NoElementNr)
            m_errorHandler->localError(varnu::RuntimeError,
                                       (std::string("The label '") + shownText(*m_range->getElementSpace()->getSession(), label) + "' does not exist in the root set.\n").c_str());
        if (!KeptCopy::holdsNamed(*m_range, n))
            notInRange(shownText(*m_range->getElementSpace()->getSession(), label));
    }
    internalSetElementNumber(n);
}

const char* StringElementScalarDataView::internalGetCharValue()
{
    LOG4CXX_TRACE(logger, m_name << ": internalGetCharValue");
    return m_element->getLabel();
}

const std::string& StringElementScalarDataView::internalGetStringValue()
{
    LOG4CXX_TRACE(logger, m_name << ": internalGetStringValue");
    return m_element->asString();
}

} // namespace duzo4rar
