/*
 * Elements whose number is the integer itself shifted by IntegerElNrOffset, so reading a value
 * needs neither a label table nor the host. The setters drop the cached ordinal and store the
 * shifted number; the checking ones then ask whether the set holds it. Operations that need a text
 * label do not apply here: the internal ones throw to their caller, while most public ones report
 * at once and return a neutral value.
 */
#include "sets/IntElement.h"

#include "session/GuardedCall.h"
#include "sets/BaseSet.h"

#include <log4cxx/logger.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntElement"));

const char* const kNoLabels = "Cannot retieve the label from the integer set, use printLabel.";

// What asString refers to after a failure that the call-back let pass.
const std::string kNoLabel;

} // namespace

IntElement::IntElement(BaseSet* set, bool internal) : Element(set, internal), m_value(0) {}

// Looks at the number alone, not at the set: an integer that has since left the set still counts
// as assigned.
void IntElement::requireAssigned() const
{
    if (m_elementNr < LowestTemporaryElementNr)
        m_errorHandler->localError(varnu::InvalidUse, "Element is not assigned.");
}

// Subtracts in 64 bits, so that the difference cannot overflow before it is narrowed to int. The
// number IntegerElNrOffset + 7 gives 7.
int IntElement::value() const
{
    return static_cast<int>(static_cast<int64_t>(m_elementNr) - IntegerElNrOffset);
}

// --- setters -------------------------------------------------------------------------------

void IntElement::setIntLabel(int value)
{
    LOG4CXX_TRACE(logger, "setIntLabel()");
    guardedCall(*m_errorHandler, [&] { internalSetLabel(value); });
}

void IntElement::internalSetLabel(int value)
{
    // The cached ordinal belongs to the old number and must go with it, since m_elementNr is
    // written here without setElementNr.
    m_ordinal = -1;
    m_elementNr = integerElNr(value);
    if (!inSetNamed()) {
        m_errorHandler->localError(varnu::RuntimeError,
                                   ("The element '" + std::to_string(value) + "' is not in the set.").c_str());
    }
}

void IntElement::internalSetLabel(const char* label)
{
    m_errorHandler->localError(varnu::InvalidUse,
                               (std::string("Setting '") + textOf(label) + "': Set is a subset of integers.").c_str());
}

bool IntElement::check_setLabel(const char* label)
{
    LOG4CXX_TRACE(logger, "check_setLabel(" << textOf(label) << " )");
    return false;
}

bool IntElement::check_setIntLabel(int value)
{
    LOG4CXX_TRACE(logger, "check_setIntLabel");
    // The false passed here is the answer when the lookup itself fails and the call-back lets that
    // pass, so false does not prove that the set lacks the value.
    return guardedCall(*m_errorHandler, false, [&] {
        m_ordinal = -1;
        m_elementNr = integerElNr(value);
        return inSetNamed();
    });
}

void IntElement::nocheck_setLabel(const char* label)
{
    LOG4CXX_TRACE(logger, "nocheck_setLabel(" << textOf(label) << " )");
    direct(varnu::InvalidUse, std::string("Setting '") + textOf(label) + "': The set is a subset of integers.");
}

void IntElement::nocheck_setIntLabel(int value)
{
    LOG4CXX_TRACE(logger, "nocheck_setIntLabel");
    m_ordinal = -1;
    // Stored without asking the set, so the element may name an integer the set does not hold.
    m_elementNr = integerElNr(value);
}

void IntElement::internalAddLabel(int value)
{
    m_ordinal = -1;
    // The set supplies the number. If it throws, the element keeps its old number and has lost
    // only the cached ordinal.
    m_elementNr = m_set->internalAddLabel(value);
}

void IntElement::internalAddLabel(const char* label)
{
    m_errorHandler->localError(varnu::InvalidUse,
                               (std::string("Adding '") + textOf(label) + "': Set is a subset of integers.").c_str());
}

// --- getters ---------------------------------------------------------------------------------

const char* IntElement::getLabel() const
{
    LOG4CXX_TRACE(logger, "getLabel");
    direct(varnu::InvalidUse, "Set is a subset of Integers.");
    return nullptr;
}

IntElement::operator const char*() const
{
    LOG4CXX_TRACE(logger, "cast operator const char*");
    direct(varnu::InvalidUse, kNoLabels);
    // Reached only when the call-back lets the failure pass, so callers must be ready for null.
    return nullptr;
}

void IntElement::getLabel(std::string&) const
{
    LOG4CXX_TRACE(logger, "getLabel");
    direct(varnu::InvalidUse, kNoLabels);
}

const std::string& IntElement::asString() const
{
    LOG4CXX_TRACE(logger, "asString()");
    direct(varnu::InvalidUse, kNoLabels);
    return kNoLabel;
}

int IntElement::getIntLabel() const
{
    LOG4CXX_TRACE(logger, "getIntLabel()");
    if (m_elementNr < LowestTemporaryElementNr)
        direct(varnu::InvalidUse, "Element is not initialized.");
    return value();
}

void IntElement::getIntLabel(int& out) const
{
    LOG4CXX_TRACE(logger, "getIntLabel");
    guardedCall(*m_errorHandler, [&] {
        // Throws before the assignment, so after a failure out still has the caller's value.
        requireAssigned();
        out = value();
    });
}

const int& IntElement::asInt() const
{
    LOG4CXX_TRACE(logger, "asInt()");
    guardedCall(*m_errorHandler, [&] {
        requireAssigned();
        m_value = value();
    });
    // The reference is to the element's own field, which the next successful asInt overwrites: a
    // reference taken at 7 reads 9 once asInt has answered 9. After a failure it shows the last
    // value answered, or 0 if there was none.
    return m_value;
}

std::string IntElement::shownElement() const
{
    return std::to_string(value());
}

void IntElement::printLabel(std::ostream& out) const
{
    LOG4CXX_TRACE(logger, "printLabel()");
    guardedCall(*m_errorHandler, [&] {
        requireAssigned();
        out << value();
    });
}

} // namespace duzo4rar
