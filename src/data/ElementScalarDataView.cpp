/*
 * Keeps a scalar view's element value in step across three places: the cached number m_value.ival,
 * the cardinality and the element object m_element. Reads pass the cached number to m_element in
 * afterRead. Both kinds of write end in internalSetElementNumber, which swaps a temporary number
 * for the host's before writeValue compares or stores anything. The range set and m_element are
 * held until internalClose.
 */
#include "data/ElementScalarDataView.h"

#include "data/MultiDimAdmin.h"
#include "data/RangeElement.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "sets/NewLabelWatch.h"

#include <log4cxx/logger.h>

#include <sstream>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ElementScalarDataView"));
}

ElementScalarDataView::ElementScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                                             BaseSet* range)
    : BaseScalarDataView(remote, identifier, filter, DUVE::Value::Element),
      m_range(range),
      m_element(Element::create(range, false))
{
}

ElementScalarDataView::~ElementScalarDataView()
{
    LOG4CXX_TRACE(logger, m_name << ": dtor");
    // Closed by internalClose(false), or deleted by the session.
    m_element = nullptr;
}

varnu::ValueType ElementScalarDataView::getValueType()
{
    return varnu::ValueType_Element;
}

varnu::IElement* ElementScalarDataView::createElementValue()
{
    LOG4CXX_TRACE(logger, m_name << ": createElementValue()");
    return Element::createHandedOut(m_range.get());
}

void ElementScalarDataView::afterRead()
{
    takeHostElementNr(*m_errorHandler, *m_range, *m_element, m_value.ival);
}

void ElementScalarDataView::internalSetElementValue(const varnu::IElement* value)
{
    LOG4CXX_TRACE(logger, m_name << ": internalSetElementValue");
    // Checked before the assignment, so a refused label leaves m_element holding its previous
    // element.
    if (const Element* given = Element::of(value))
        given->requireNotRefused(*m_errorHandler, "nothing is written.");
    m_element->assignOtherElement(value);
    internalSetElementNumber(m_element->getElementNr());
}

// Hands out m_element without refreshing it, so the caller must have completed the read first.
const varnu::IElement* ElementScalarDataView::internalGetElementValue()
{
    LOG4CXX_TRACE(logger, m_name << ": internalGetElementValue");
    return m_element;
}

void ElementScalarDataView::internalSetElementNumber(ElNr n)
{
    if (isTemporaryElNr(n)) {
        // The host must never receive a temporary number: the element
        // object, registered with the session, takes the host's number, or
        // none when the host refused the label (then nothing is sent).
        LOG4CXX_DEBUG(logger, m_name << ": the element is new to the host, flushing first");
        // A caller may pass a bare number, so m_element has to hold it before the flush can
        // renumber it.
        m_element->setElementNr(n);
        NewLabelWatch newLabel;
        newLabel.watch(*m_element);
        getSession()->flibAll();
        newLabel.requireRealised(*m_errorHandler, "nothing is written.");
        // The parameter still holds the temporary number; without this reload the comparison and
        // the write below would use it.
        n = m_element->getElementNr();
    }
    writeValue([&] { return n == m_value.ival; },
               [&] {
                   // With default 0, writing 7 gives cardinality 1 and writing 0 gives 0.
                   m_cardinality = n != m_default.ival ? 1 : 0;
                   m_value.ival = n;
                   m_element->setElementNr(n);
               });
}

// Changes local state only and sends nothing.
void ElementScalarDataView::frontendSetEmpty()
{
    m_value.ival = m_default.ival;
    m_cardinality = 0;
    m_element->setElementNr(m_default.ival);
}

void ElementScalarDataView::notInRange(const std::string& value) const
{
    std::ostringstream text;
    text << "The element '" << value << "' is not in the set '" << m_range->getName() << "'.\n";
    // localError throws, which is what makes the noreturn declaration hold.
    m_errorHandler->localError(varnu::RuntimeError, text.str().c_str());
}

void ElementScalarDataView::internalClose(bool sessionGoingAway)
{
    BaseScalarDataView::internalClose(sessionGoingAway);
    // Comes after the base class has closed, because giving the range back may close the set.
    releaseRangeElement(m_range, m_element, sessionGoingAway);
}

} // namespace duzo4rar
