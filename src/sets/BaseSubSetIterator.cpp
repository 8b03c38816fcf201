/*
 * Walks a subset by index over the sorted number vector that the set owns: -1 is before the first
 * element, the vector's size past the last. Stepping, searching and the endless cycle all move
 * that one position, and positionNumber() turns it into the number the base class hands out. Once
 * the set marks the iterator out of date, stepping and reading fail until reset() or a successful
 * search.
 */
#include "sets/BaseSubSetIterator.h"

#include "session/GuardedCall.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"
#include "sets/IntElement.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.BaseSubSetIterator"));
log4cxx::LoggerPtr labelLogger(log4cxx::Logger::getLogger("duzo4rar.LabelSubSetIterator"));
log4cxx::LoggerPtr integerLogger(log4cxx::Logger::getLogger("duzo4rar.IntegerSubSetIterator"));
} // namespace

BaseSubSetIterator::BaseSubSetIterator(std::vector<ElNr>& elements, BaseSet* set, ErrorHandler* handler)
    : BaseSetIterator(set, handler), m_elements(elements), m_position(-1)
{
}

void BaseSubSetIterator::reset()
{
    LOG4CXX_DEBUG(logger, setName() << ": reset()");
    guardedCall(*m_errorHandler, [&] {
        // The flush comes before the load so that the contents include what was pending. Position
        // and state change last, which is why a failure in either call leaves them alone.
        m_set->flushIfPending();
        m_set->getElements();
        m_position = -1;
        setRunning();
    });
}

bool BaseSubSetIterator::next()
{
    LOG4CXX_TRACE(logger, setName() << ": next()");
    return guardedCall(*m_errorHandler, false, [&] {
        // A refused call raises here, before the position moves. With two elements the position
        // goes from -1 to 0, 1 and 2, and reaching 2 sets AtEnd.
        checkStep(true);
        ++m_position;
        if (m_position < static_cast<int>(m_elements.size()))
            return true;
        m_state = AtEnd;
        return false;
    });
}

ElNr BaseSubSetIterator::positionNumber() const
{
    // Position is tested before state, so an iterator before its first element reports code 4 even
    // when out of date.
    if (m_position < 0 || m_position >= static_cast<int>(m_elements.size()))
        fail(varnu::InvalidUse, "Not currently on a position.");
    if (m_state == OutOfDate)
        fail(varnu::RuntimeError, "Iterator out of date.");
    return m_elements[static_cast<size_t>(m_position)];
}

void BaseSubSetIterator::getElement(varnu::IElement* element)
{
    LOG4CXX_TRACE(logger, setName() << ": getElementNr()");
    copyPositionTo(element);
}

const varnu::IElement* BaseSubSetIterator::element() const
{
    LOG4CXX_TRACE(logger, setName() << ": element()");
    return positionElement();
}

ElNr BaseSubSetIterator::cyclicNextElNr()
{
    // With the numbers 3 and 7, repeated calls give 3, 7, 0, 3. The position is the one next()
    // uses, so mixing the two disturbs a walk.
    ++m_position;
    if (m_position < static_cast<int>(m_elements.size()))
        return m_elements[static_cast<size_t>(m_position)];
    m_position = -1;
    return 0;
}

bool BaseSubSetIterator::searchElNr(ElNr n)
{
    // With 2, 5, 9 and n = 6 this lands on index 2, the number 9.
    const std::vector<ElNr>::const_iterator it = std::lower_bound(m_elements.begin(), m_elements.end(), n);
    if (it == m_elements.end()) {
        m_state = AtEnd;
        return false;
    }
    m_position = static_cast<int>(it - m_elements.begin());
    setRunning();
    return true;
}

bool BaseSubSetIterator::lowerBound(const varnu::IElement* element)
{
    return guardedCall(*m_errorHandler, false, [&] { return searchElNr(numberOf(element)); });
}

bool BaseSubSetIterator::lowerBoundLabel(const char*)
{
    direct(varnu::InvalidUse, "Iterator on integer set.");
    return false;
}

bool BaseSubSetIterator::lowerBoundLabel(int)
{
    direct(varnu::InvalidUse, "Iterator on label set.");
    return false;
}

// --- the two kinds ------------------------------------------------------------------------------

LabelSubSetIterator::LabelSubSetIterator(std::vector<ElNr>& elements, BaseSet* set, ErrorHandler* handler)
    : BaseSubSetIterator(elements, set, handler)
{
    makeCurrent(new Element(set, true));
}

bool LabelSubSetIterator::lowerBoundLabel(const char* label)
{
    LOG4CXX_TRACE(labelLogger, setName() << ": lowerBoundLabel(" << (label ? label : "") << ")");
    ElNr n;
    try {
        n = m_set->getElementSpace()->getElement(label);
    } catch (InternalException&) {
        // Position and state stay as they were, unlike a search that finds nothing, which sets
        // AtEnd.
        return false;
    }
    return searchElNr(n);
}

IntegerSubSetIterator::IntegerSubSetIterator(std::vector<ElNr>& elements, BaseSet* set, ErrorHandler* handler)
    : BaseSubSetIterator(elements, set, handler)
{
    makeCurrent(new IntElement(set, true));
}

bool IntegerSubSetIterator::lowerBoundLabel(int value)
{
    LOG4CXX_TRACE(integerLogger, setName() << ": lowerBoundLabel(" << value << ")");
    // A number past every int is past every element.
    const int64_t n = static_cast<int64_t>(value) + IntegerElNrOffset;
    // Value 5 gives 1073741827. The largest int gives 3221225469, which the cast alone would wrap
    // to a negative number and so to the first element.
    return searchElNr(static_cast<ElNr>(std::min<int64_t>(n, std::numeric_limits<ElNr>::max())));
}

} // namespace duzo4rar
