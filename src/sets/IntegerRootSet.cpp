/*
 * Answers set queries for the full integer range by arithmetic on element numbers and refuses the
 * writes. Membership goes to the element space's range check, and ordinals are the element numbers
 * shifted by one. Refusals take two routes: single public writes report directly to the error
 * handler, while bulk and internal writes raise an InternalException, which the bulk ones catch
 * and hand back to the handler themselves.
 */
#include "sets/IntegerRootSet.h"

#include "sets/IntegerElementSpace.h"
#include "sets/IntegerRootSetIterator.h"
#include "session/Session.h"

#include <log4cxx/logger.h>

#include <string>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntegerRootSet"));

const char* const kReadOnly = "The integer root set is readonly.";
// The count of numbers from 2 to 0x7FFFFFF9, both included: 0x7FFFFFF9 - 2 + 1 = 0x7FFFFFF8. It is
// also the highest ordinal, so it must change together with the integer range.
const int kCardinality = 0x7FFFFFF8;

} // namespace

IntegerRootSet::IntegerRootSet(Session* session, IntegerElementSpace* space)
    : InternalObject(InternalObjectType_Data, session, "Integers"),
      BaseData(nullptr, session, "Integers"),
      BaseSet(nullptr, session, "Integers")
{
    // Must be set before the first membership query, because inSet and elnrToOrd go through this
    // pointer.
    m_elementSpace = space;
    m_readOnly = true;
}

IntegerRootSet::~IntegerRootSet() {}

void IntegerRootSet::readOnlyError() const
{
    m_errorHandler->directError(varnu::InternalError, kReadOnly);
}

int IntegerRootSet::getCardinality()
{
    LOG4CXX_TRACE(logger, "Integers:getCardinality()");
    return kCardinality;
}

int IntegerRootSet::internalGetCardinality()
{
    return kCardinality;
}

void IntegerRootSet::empty()
{
    LOG4CXX_TRACE(logger, "Integers: empty()");
    readOnlyError();
}

bool IntegerRootSet::contains(int value)
{
    LOG4CXX_TRACE(logger, "Integers:contains (" << value << ")");
    // A value without an element becomes NoElementNr here and so fails the range check; 5 becomes
    // 5 + 0x3FFFFFFE = 1073741827, which passes.
    return inSet(integerElNr(value));
}

void IntegerRootSet::add(int value)
{
    LOG4CXX_TRACE(logger, "Integers: add(" << value << ")");
    readOnlyError();
}

void IntegerRootSet::add(const char* label)
{
    // Streaming a null char pointer is undefined, hence the empty text in its place.
    LOG4CXX_TRACE(logger, "Integers: add(" << (label ? label : "") << ")");
    readOnlyError();
}

void IntegerRootSet::add(const varnu::IElement*)
{
    LOG4CXX_TRACE(logger, "Integers: add(element)");
    readOnlyError();
}

namespace {

// The bulk writes fail as a whole: the message goes through the set's
// handler like any other failure of the call.
void refuseBulkWrite(ErrorHandler& handler)
{
    try {
        handler.localError(varnu::InvalidUse, kReadOnly);
    } catch (InternalException& e) {
        handler.handleException(e);
    }
}

} // namespace

void IntegerRootSet::appendLabels(const char* const*, int)
{
    LOG4CXX_TRACE(logger, "Integers: appendLabels( char**)");
    refuseBulkWrite(*m_errorHandler);
}

void IntegerRootSet::setLabels(const char* const*, int)
{
    LOG4CXX_TRACE(logger, "Integers: setLabels( char**)");
    refuseBulkWrite(*m_errorHandler);
}

void IntegerRootSet::appendLabels(const int*, int)
{
    LOG4CXX_TRACE(logger, "Integers: appendLabels( int*)");
    refuseBulkWrite(*m_errorHandler);
}

void IntegerRootSet::setLabels(const int*, int)
{
    LOG4CXX_TRACE(logger, "Integers: setLabels( int*)");
    refuseBulkWrite(*m_errorHandler);
}

void IntegerRootSet::remove(const varnu::IElement*)
{
    LOG4CXX_TRACE(logger, "Integers: remove(element)");
    readOnlyError();
}

void IntegerRootSet::remove(int value)
{
    LOG4CXX_TRACE(logger, "Integers: remove(" << value << ")");
    readOnlyError();
}

void IntegerRootSet::remove(const char* label)
{
    LOG4CXX_TRACE(logger, "Integers: remove(" << (label ? label : "") << ")");
    readOnlyError();
}

void IntegerRootSet::onSingleClose() {}

ElNr IntegerRootSet::ordToElNr(int ordinal)
{
    // Rejecting large ordinals first also keeps the addition below from overflowing. Ordinal 1
    // gives element number 2, and 0x7FFFFFF8 gives 0x7FFFFFF9.
    if (ordinal < 1 || ordinal > kCardinality)
        return NoElementNr;
    return ordinal + 1;
}

int IntegerRootSet::elnrToOrd()
{
    // The input is the element number last stored in the set, so a caller has to store it before
    // asking; number 2 gives ordinal 1.
    const ElNr n = getStoredElement();
    return inSet(n) ? n - 1 : varnu::OrdinalUndefined;
}

bool IntegerRootSet::inSet(ElNr n)
{
    return m_elementSpace->validElnr(n);
}

BaseSetIterator* IntegerRootSet::internalCreateIterator()
{
    LOG4CXX_TRACE(logger, "Integers: createIterator()");
    return keepIterator(new IntegerRootSetIterator(this, m_errorHandler->getUserCallBack()));
}

ElNr IntegerRootSet::internalAddLabel(const char*)
{
    // localError leaves by exception, which is why no return value follows.
    m_errorHandler->localError(varnu::InvalidUse, kReadOnly);
}

ElNr IntegerRootSet::internalAddLabel(int)
{
    m_errorHandler->localError(varnu::InvalidUse, kReadOnly);
}

void IntegerRootSet::internalEmpty()
{
    m_errorHandler->localError(varnu::InvalidUse, kReadOnly);
}

bool IntegerRootSet::checkInSetForWrite(ElNr)
{
    return true;
}

// A subset passes each new insert up through its parents; the chain ends here.
void IntegerRootSet::addRealChildElement() {}

void IntegerRootSet::getElements() {}

void IntegerRootSet::dataAvailable() {}

void IntegerRootSet::init() {}

void IntegerRootSet::insertExplicit(ElNr)
{
    m_errorHandler->localError(varnu::InvalidUse, kReadOnly);
}

void IntegerRootSet::addRealElement()
{
    readOnlyError();
}

} // namespace duzo4rar
