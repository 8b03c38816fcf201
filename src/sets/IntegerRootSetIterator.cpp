/*
 * Walks the integer range with a single counter, without loading any contents. Stepping, resetting
 * and searching move the counter and set the state together, and the element accessors work from
 * the position it gives. One number below the range means before the first element, one above
 * means at the end, so both must stay outside the valid numbers.
 */
#include "sets/IntegerRootSetIterator.h"

#include "session/GuardedCall.h"
#include "sets/IntElement.h"
#include "sets/IntegerRootSet.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstdint>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntegerRootSetIterator"));
}

// Starts one below the first number, so that the first next() lands on element number 2, the value
// -1073741820.
IntegerRootSetIterator::IntegerRootSetIterator(IntegerRootSet* set, varnu::ICallBack* const& userCallBack)
    : BaseSetIterator(set, new ErrorHandler(userCallBack, "integers")), m_current(MinIntegerElNr - 1)
{
    makeCurrent(new IntElement(set, true));
}

void IntegerRootSetIterator::reset()
{
    LOG4CXX_TRACE(logger, "Integers: reset()");
    m_current = MinIntegerElNr - 1;
    m_state = Running;
}

bool IntegerRootSetIterator::next()
{
    LOG4CXX_TRACE(logger, "Integers: next()");
    return guardedCall(*m_errorHandler, false, [&] {
        checkStep(false);
        ++m_current;
        if (m_current <= MaxIntegerElNr)
            return true;
        m_state = AtEnd;
        return false;
    });
}

ElNr IntegerRootSetIterator::positionNumber() const
{
    // Tests the counter itself, which covers both the position before the first element and the
    // one at the end.
    if (m_current < MinIntegerElNr || m_current > MaxIntegerElNr)
        fail(varnu::RuntimeError, "Not currently on position.");
    return m_current;
}

void IntegerRootSetIterator::getElement(varnu::IElement* element)
{
    LOG4CXX_TRACE(logger, "Integers: getElementNr()");
    copyPositionTo(element);
}

const varnu::IElement* IntegerRootSetIterator::element() const
{
    LOG4CXX_TRACE(logger, "Integers:  element()");
    return positionElement();
}

ElNr IntegerRootSetIterator::cyclicNextElNr()
{
    return 0;
}

// Each number in the range exists, so the lower bound is n itself, or the first element when n
// lies below the range. Only an n above the range finds nothing.
bool IntegerRootSetIterator::search(int64_t n)
{
    if (n > MaxIntegerElNr) {
        m_current = MaxIntegerElNr + 1;
        m_state = AtEnd;
        return false;
    }
    m_current = static_cast<ElNr>(std::max<int64_t>(n, MinIntegerElNr));
    m_state = Running;
    return true;
}

bool IntegerRootSetIterator::lowerBound(const varnu::IElement* element)
{
    return guardedCall(*m_errorHandler, false, [&] {
        const ElNr n = numberOf(element);
        LOG4CXX_TRACE(logger, "Integers: lowerBound(" << n << ")");
        return search(n);
    });
}

// Widening before the addition matters: 2147483647 + 0x3FFFFFFE is 3221225469, which would
// overflow a 32-bit int, but here compares as past the range and ends the iteration.
bool IntegerRootSetIterator::lowerBoundLabel(int value)
{
    LOG4CXX_TRACE(logger, "Integers: lowerBoundLabel(" << value << ")");
    return search(static_cast<int64_t>(value) + IntegerElNrOffset);
}

bool IntegerRootSetIterator::lowerBoundLabel(const char* label)
{
    LOG4CXX_TRACE(logger, "Integers: lowerBoundLabel(" << (label ? label : "") << ")");
    direct(varnu::InvalidUse, "Label type is integer.");
    return false;
}

} // namespace duzo4rar
