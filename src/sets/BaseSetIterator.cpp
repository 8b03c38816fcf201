#include "sets/BaseSetIterator.h"

#include "session/GuardedCall.h"
#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.BaseSetIterator"));
}

BaseSetIterator::BaseSetIterator(BaseSet* set, ErrorHandler* handler)
    : m_set(set), m_errorHandler(handler), m_state(Running), m_current()
{
}

BaseSetIterator::~BaseSetIterator()
{
    // The current element's reference first: the set may go with the
    // iterator's own.
    if (m_current)
        m_current->releaseSet();
    m_current.reset();
    m_set = nullptr;
}

void BaseSetIterator::forgetSet()
{
    if (m_current)
        m_current->forgetSet();
    m_set.forget();
}

void BaseSetIterator::makeCurrent(Element* element)
{
    m_current.reset(element);
}

const char* BaseSetIterator::setName() const
{
    return m_set->getName();
}

void BaseSetIterator::close()
{
    LOG4CXX_TRACE(logger, setName() << ": close()");
    if (m_set->getOwningSession()->closeEnded(endedKey(this)))
        return;
    // Held across the deletion, which gives the iterator's references back:
    // the set must not go while its own operation runs.
    Common::SmartPtr<BaseSet> set(m_set);
    set->removeIterator(this);
}

bool BaseSetIterator::elementCompatible(const varnu::IElement* element)
{
    LOG4CXX_TRACE(logger, setName() << ": elementCompatible()");
    return m_set->elementCompatible(element);
}

varnu::IElement* BaseSetIterator::createElement()
{
    LOG4CXX_TRACE(logger, setName() << ": createElement()");
    return m_set->createElement();
}

void BaseSetIterator::setRunning()
{
    if (m_state == Running)
        return;
    LOG4CXX_TRACE(logger, setName() << ": setRunning()");
    m_state = Running;
}

void BaseSetIterator::fail(varnu::VarnuMessageCode code, const char* text) const
{
    m_errorHandler->localError(code, text);
}

void BaseSetIterator::direct(varnu::VarnuMessageCode code, const char* text) const
{
    m_errorHandler->directError(code, text);
}

void BaseSetIterator::checkStep(bool outOfDateCounts) const
{
    if (outOfDateCounts && m_state == OutOfDate)
        fail(varnu::RuntimeError, "Iterator out of date.");
    if (m_state == AtEnd)
        fail(varnu::InvalidUse, "Iterator already at end.");
}

void BaseSetIterator::copyPositionTo(varnu::IElement* element) const
{
    guardedCall(*m_errorHandler, [&] {
        const ElNr n = positionNumber();
        if (!m_set->elementCompatible(element))
            fail(varnu::InvalidUse, "The elements are not compatible.");
        // Compatible means: one of the library's elements, of this session
        // or of one that shares its project, where only a number the host
        // gave names the same element.
        Element* target = const_cast<Element*>(Element::of(element));
        if (target->getSet()->getOwningSession() != m_set->getOwningSession() &&
            (isTemporaryElNr(n) || n == DeletedElementNr))
            fail(varnu::InvalidUse, "The element belongs to another session.");
        // An element of another set of the root set counts its ordinal
        // there.
        if (target->getSet() == m_set.get())
            target->takeWalkPosition(n, positionOrdinal(), false);
        else
            target->setElementNr(n);
    });
}

const varnu::IElement* BaseSetIterator::positionElement() const
{
    return guardedCall(*m_errorHandler, static_cast<const varnu::IElement*>(nullptr), [&] {
        const ElNr n = positionNumber();
        m_current->takeWalkPosition(n, positionOrdinal(), true);
        return static_cast<const varnu::IElement*>(m_current.get());
    });
}

int BaseSetIterator::positionOrdinal() const
{
    return varnu::OrdinalUndefined;
}

ElNr BaseSetIterator::numberOf(const varnu::IElement* element) const
{
    const Element* e = Element::of(element);
    if (!e)
        fail(varnu::InvalidUse, "Invalid element.");
    return e->getElementNr();
}

} // namespace duzo4rar
