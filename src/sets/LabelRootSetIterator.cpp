/*
 * Walks the numbers of a label table upwards with two cursors, the current number and an index
 * into the sorted holes, so leaving out non-members needs no search at each step. Stepping moves
 * both together; a search starts from a given number, may change to a newer table and finds the
 * hole index again by binary search. Code that changes the table must also set both cursors to fit
 * it.
 */
#include "sets/LabelRootSetIterator.h"

#include "session/GuardedCall.h"
#include "sets/Element.h"
#include "sets/LabelElementSpace.h"
#include "sets/LabelRootSet.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.LabelRootSetIterator"));

} // namespace

LabelRootSetIterator::LabelRootSetIterator(std::shared_ptr<const LabelTable> table, LabelRootSet* set,
                                           varnu::ICallBack* const& userCallBack)
    : BaseSetIterator(set, new ErrorHandler(userCallBack, set->getName())),
      m_table(),
      m_holeIndex(0),
      m_current(-1),
      m_limit(0)
{
    walk(std::move(table));
    makeCurrent(new Element(set, true));
}

// The table must not be null, as its count is read at once; position and hole index are left to
// the caller.
void LabelRootSetIterator::walk(std::shared_ptr<const LabelTable> table)
{
    m_table = std::move(table);
    m_limit = m_table->count();
}

bool LabelRootSetIterator::skipMissingElements()
{
    // With holes 0, 1 and 4 and a limit of 6, the first step goes from -1 to 0 and on to 2; later
    // steps give 3, then 5, then the end.
    while (m_holeIndex < holeCount() && hole(m_holeIndex) == m_current) {
        ++m_current;
        ++m_holeIndex;
    }
    if (m_current < m_limit)
        return true;
    m_state = AtEnd;
    return false;
}

void LabelRootSetIterator::reset()
{
    LOG4CXX_DEBUG(logger, setName() << ": reset()");
    guardedCall(*m_errorHandler, [&] {
        m_set->flushIfPending();
        // The count comes before getElements, which compares the table with it. A failure up to
        // here leaves the former table and position in place.
        m_set->internalGetCardinality();
        m_set->getElements();
        walk(static_cast<LabelElementSpace*>(m_set->getElementSpace())->table());
        setRunning();
        m_holeIndex = 0;
        m_current = -1;
    });
}

bool LabelRootSetIterator::next()
{
    LOG4CXX_TRACE(logger, setName() << ": next()");
    return guardedCall(*m_errorHandler, false, [&] {
        checkStep(true);
        ++m_current;
        return skipMissingElements();
    });
}

ElNr LabelRootSetIterator::positionNumber() const
{
    if (m_current < 0 || m_current >= m_limit)
        fail(varnu::RuntimeError, "Not currently on position.");
    if (m_state == OutOfDate)
        fail(varnu::RuntimeError, "Iterator out of date.");
    return m_current;
}

int LabelRootSetIterator::positionOrdinal() const
{
    // The walk stands on members of its table only.
    return m_table->elNrToOrd(m_current);
}

void LabelRootSetIterator::getElement(varnu::IElement* element)
{
    LOG4CXX_TRACE(logger, setName() << ": getElement()");
    copyPositionTo(element);
}

const varnu::IElement* LabelRootSetIterator::element() const
{
    LOG4CXX_TRACE(logger, setName() << ": element()");
    return positionElement();
}

ElNr LabelRootSetIterator::cyclicNextElNr()
{
    // Unlike next(), this neither checks nor changes the state: past the last member it goes back
    // before the first and returns 0.
    ++m_current;
    while (m_current < m_limit && m_holeIndex < holeCount() && hole(m_holeIndex) == m_current) {
        ++m_current;
        ++m_holeIndex;
    }
    if (m_current < m_limit)
        return m_current;
    m_current = -1;
    m_holeIndex = 0;
    return 0;
}

bool LabelRootSetIterator::searchElNr()
{
    if (m_set->getCardinality() < 0)
        return false; // reported by the set
    m_set->getElements();
    walk(static_cast<LabelElementSpace*>(m_set->getElementSpace())->table());
    if (m_current >= m_limit) {
        m_state = AtEnd;
        return false;
    }
    // A negative number, such as a temporary one, starts the search at the table's beginning.
    if (m_current < 0)
        m_current = 0;
    setRunning();
    const std::vector<int>& holes = m_table->holes();
    // With holes 2, 3 and 7 and current number 3 the index becomes 1; the skip then moves to
    // number 4 and index 2.
    m_holeIndex = static_cast<int>(std::lower_bound(holes.begin(), holes.end(), m_current) - holes.begin());
    return skipMissingElements();
}

bool LabelRootSetIterator::lowerBound(const varnu::IElement* element)
{
    return guardedCall(*m_errorHandler, false, [&] {
        m_current = numberOf(element);
        LOG4CXX_TRACE(logger, setName() << ": lowerBound(" << m_current << ")");
        return searchElNr();
    });
}

bool LabelRootSetIterator::lowerBoundLabel(const char* label)
{
    LOG4CXX_TRACE(logger, setName() << ": lowerBoundLabel(" << (label ? label : "") << ")");
    return guardedCall(*m_errorHandler, false, [&] {
        m_current = m_set->getElementSpace()->getElement(label);
        return searchElNr();
    });
}

bool LabelRootSetIterator::lowerBoundLabel(int value)
{
    LOG4CXX_TRACE(logger, setName() << ": lowerBoundLabel(" << value << ")");
    direct(varnu::InvalidUse, "Label type is not integer.");
    return false;
}

} // namespace duzo4rar
