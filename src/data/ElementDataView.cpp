/*
 * Reads and writes values that are elements of a range set, carried as integer element numbers. A
 * read loads the host's number into the one element value that getElement hands out. A write
 * checks the application's element, takes its number and adds it to the ElementBuffer while labels
 * new to the host are watched. The varnu::Tuple overloads first fill the view's own tuple and then
 * follow the same road.
 */
#include "data/ElementDataView.h"

#include "data/ElementIterator.h"

#include "data/Buffer.h"
#include "data/MultiDimAdmin.h"
#include "data/RangeElement.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"

#include <log4cxx/logger.h>

#include <sstream>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ElementDataView"));
}

ElementDataView::ElementDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter,
                                 const Common::SmartPtr<DataCallBack>& callBack, BaseSet* range)
    : MultiDimView(remote, identifier, filter, callBack), m_range(range), m_element(Element::create(range, false))
{
}

ElementDataView::~ElementDataView()
{
    LOG4CXX_TRACE(logger, m_name << ": dtor()");
    // Closed by internalClose(false), or deleted by the session.
    m_element = nullptr;
}

MultiDimIterator* ElementDataView::newIter(Filter* filter, int freePositions)
{
    return new ElementIterator(freePositions, this, m_errorHandler->getUserCallBack(), filter);
}

int ElementDataView::valueSize() const
{
    return FlushCall<int>::bytes;
}

varnu::ValueType ElementDataView::getValueType()
{
    LOG4CXX_TRACE(logger, m_name << ": getValueType()");
    return varnu::ValueType_Element;
}

void ElementDataView::find(const varnu::ITuple* tuple)
{
    DUVE::Value value;
    readValue(tuple, value);
    takeHostElementNr(*m_errorHandler, *m_range, *m_element, value.ival);
}

const varnu::IElement* ElementDataView::getElement(const varnu::ITuple* tuple)
{
    LOG4CXX_TRACE(logger, m_name << ": getElement( " << logTuple(tuple) << " )");
    return guardedOperation(*m_errorHandler, "getElement", static_cast<const varnu::IElement*>(nullptr), [&] {
        // A failing find skips the return below, and the guard answers null instead of an element
        // still holding an earlier value.
        find(tuple);
        return static_cast<const varnu::IElement*>(m_element);
    });
}

const varnu::IElement* ElementDataView::getElement(const varnu::Tuple& tuple)
{
    return guardedOperation(*m_errorHandler, "getElement", static_cast<const varnu::IElement*>(nullptr), [&] {
        find(&readToMyTuple(tuple));
        return static_cast<const varnu::IElement*>(m_element);
    });
}

ElNr ElementDataView::requireElementNr(const varnu::IElement* value) const
{
    const Element* element = Element::of(value);
    // Numbers from LowestTemporaryElementNr upwards pass, so an element whose label has no host
    // number yet can be written.
    if (!element || element->getElementNr() < LowestTemporaryElementNr) {
        // Comes before the general message so that a refused label can be reported as such.
        if (element)
            element->requireNotRefused(*m_errorHandler, "nothing is written.");
        m_errorHandler->localError(varnu::InvalidUse, "Invalid element.");
    }
    // localError does not return, so element is not null from here on.
    element->requireSession(*m_errorHandler, getSession());
    // The number of another root set names another element of the range.
    if (!m_range->isCompatible(*element))
        m_errorHandler->localError(varnu::InvalidUse, "The elements are not compatible.");
    return element->getElementNr();
}

void ElementDataView::writeElementNr(const Tuple& tuple, ElNr n)
{
    // Made by the first write that gets this far; its checks have passed by then.
    if (!m_Buffer)
        m_Buffer = new ElementBuffer(this);
    // The unchecked cast relies on m_Buffer being an ElementBuffer in this kind of view. A
    // different buffer type would still compile and break here.
    ElementBuffer& buffer = static_cast<ElementBuffer&>(*m_Buffer);
    // Held before the admission: sending another view's entries may run the
    // background flush, which gives labels new to the host their numbers. A
    // temporary n copied aside would enter the buffer stale, and the next
    // realisation would map it to another label, or to none.
    buffer.hold(n);
    // Both halves of an entry can bring a label new to the host, the tuple's positions and the
    // value itself, so both are watched before admission.
    NewLabelWatch newLabels;
    watchTuple(newLabels, tuple);
    newLabels.watch(buffer.held(), *m_range->getElementSpace());
    // The held number is taken when this runs, not when it is defined: if admission turned a
    // temporary number into 57, then 57 is stored.
    const auto add = [&] { buffer.addHeld(tuple); };
    // std::cref passes the lambda without copying it. It refers to locals, so it must not be kept
    // after this call.
    admitAndAdd(newLabels, std::cref(add));
}

void ElementDataView::setValue(const varnu::ITuple* tuple, const varnu::IElement* value)
{
    guardedOperation(*m_errorHandler, "setValue", [&] {
        // The tuple is checked before the value, so when both are bad the tuple's error is
        // reported.
        const Tuple& checked = checkedWriteTuple(tuple);
        const ElNr n = requireElementNr(value);
        LOG4CXX_TRACE(logger, m_name << ": internalSetValue(" << checked.logTuple() << "," << n << ")");
        writeElementNr(checked, n);
    });
}

void ElementDataView::setValue(const varnu::Tuple& tuple, const varnu::IElement* value)
{
    guardedOperation(*m_errorHandler, "setValue", [&] { setValue(&setToMyTuple(tuple), value); });
}

void ElementDataView::insert(const varnu::Tuple& tuple, const varnu::IElement* value)
{
    // The labels go into the domain sets before the write's own checks.
    guardedOperation(*m_errorHandler, "insert", [&] { setValue(&insertToMyTuple(tuple), value); });
}

varnu::IElement* ElementDataView::createElementValue()
{
    LOG4CXX_TRACE(logger, m_name << ": createElementValue()");
    // A separate object from m_element, so the view's later reads leave it unchanged.
    return Element::createHandedOut(m_range.get());
}

void ElementDataView::notInRange(const std::string& value) const
{
    std::ostringstream text;
    text << "The element '" << value << "' is not in the set '" << m_range->getName() << "'.";
    m_errorHandler->localError(varnu::RuntimeError, text.str().c_str());
}

void ElementDataView::internalClose(bool sessionGoingAway)
{
    // The base part runs while the range and the element value are still in place; they go only
    // afterwards.
    MultiDimView::internalClose(sessionGoingAway);
    releaseRangeElement(m_range, m_element, sessionGoingAway);
}

} // namespace duzo4rar
