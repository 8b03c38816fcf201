#include "data/ElementScalar.h"

#include "data/RangeElement.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "sets/NewLabelWatch.h"
#include "sets/KeptCopy.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ElementScalar"));
}

ElementScalar::ElementScalar(DUVE::IData* remote, Session* session, const char* name, BaseSet* range)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(remote, session, name),
      BaseScalar(remote, session, name),
      m_range(range),
      m_element(Element::create(range, false))
{
}

ElementScalar::~ElementScalar() {}

varnu::ValueType ElementScalar::getValueType()
{
    LOG4CXX_TRACE(logger, getName() << ": getValueType");
    return varnu::ValueType_Element;
}

void ElementScalar::empty()
{
    LOG4CXX_TRACE(logger, getName() << ": empty");
    guardedCall(*m_errorHandler, [&] {
        errorIfReadOnly();
        // Only a value known to be the default is left alone: the write of
        // the value last read.
        if (KeptCopy::scalarWriteIsSkipped(m_cardinality >= 0, m_cardinality == 0))
            return;
        writeValue([] { return false; },
                   [&] {
                       m_element->setElementNr(m_default.ival);
                       m_value = m_default;
                       m_value.type = DUVE::Value::Element;
                       m_cardinality = 0;
                       return m_value;
                   });
    });
}

void ElementScalar::setValue(const varnu::IElement* element)
{
    LOG4CXX_TRACE(logger, getName() << ": setValue(element)");
    writeElement([&] {
        // One left without an element by a label the host refused is named,
        // as the flush this write runs itself would name it.
        if (const Element* given = Element::of(element))
            given->requireNotRefused(*m_errorHandler, "nothing is written.");
        m_element->assignOtherElement(element);
    });
}

void ElementScalar::getValue(varnu::IElement* element)
{
    LOG4CXX_TRACE(logger, getName() << ": getValue(element)");
    read([&] {
        if (!element)
            m_errorHandler->localError(varnu::InvalidUse, "The elements are not compatible.");
        element->copy(m_element);
    });
}

varnu::IElement* ElementScalar::createElementValue()
{
    LOG4CXX_TRACE(logger, getName() << ": createElementValue");
    return Element::createHandedOut(m_range.get());
}

const varnu::IElement* ElementScalar::asElement()
{
    LOG4CXX_TRACE(logger, getName() << ": asElement");
    read([] {});
    return m_element;
}

void ElementScalar::setElementNr(ElNr elementNumber)
{
    writeValue([&] { return elementNumber == m_value.ival; },
               [&] {
                   // Only the tagged member travels: the record goes out as
                   // an element number whatever tag the host answered.
                   m_value.setElement(elementNumber);
                   m_cardinality = elementNumber != m_default.ival ? 1 : 0;
                   return m_value;
               });
}

ElNr ElementScalar::elementNumberToSend()
{
    // The write goes at once and must not overtake the set insert that
    // brings its element to the range: a label new to the host (a
    // temporary number), and as well one the host numbered long ago that
    // left the root set and is added back (its own number, with an insert
    // buffered in the range's element space).
    const ElementSpace* space = m_range->getElementSpace();
    if (isTemporaryElNr(m_element->getElementNr()) || (space && space->hasInsert())) {
        LOG4CXX_DEBUG(logger, getName() << ": set inserts are buffered for the range, flushing first");
        NewLabelWatch newLabel;
        newLabel.watch(*m_element);
        getOwningSession()->flibAll();
        newLabel.requireRealised(*m_errorHandler, "nothing is written.");
    }
    return m_element->getElementNr();
}

void ElementScalar::retrieveValue()
{
    BaseScalar::retrieveValue();
    // The host's number, from the opening or a fetch, is checked as the
    // views check theirs: one the range's element space does not know is
    // never looked up.
    takeHostElementNr(*m_errorHandler, *m_range, *m_element, m_value.ival);
}

void ElementScalar::closeElement()
{
    if (m_element) {
        Element* element = m_element;
        m_element = nullptr;
        element->close();
    }
}

void ElementScalar::onSingleClose()
{
    BaseScalar::onSingleClose();
    closeElement();
    // Given back last: the set may close with it.
    m_range = nullptr;
}

void ElementScalar::onSessionClose()
{
    // The session deletes its element objects and sets itself.
    m_element = nullptr;
    m_range.forget();
    BaseScalar::onSessionClose();
}

void ElementScalar::abandonInit()
{
    closeElement();
    Common::SmartPtr<BaseSet> range(m_range);
    m_range = nullptr;
    BaseScalar::abandonInit();
    // The scalar is gone; giving the range back may close the set.
}

} // namespace duzo4rar
