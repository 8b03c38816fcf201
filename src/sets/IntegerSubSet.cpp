#include "sets/IntegerSubSet.h"

#include "sets/KeptCopy.h"
#include "sets/BaseSubSetIterator.h"
#include "sets/ElementSpace.h"
#include "sets/Element.h"
#include "session/ArrayArgument.h"
#include "session/FrameRoom.h"
#include "session/Session.h"

#include "duveStub.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <string>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntegerSubSet"));

const char* const kNoElement = "Element does not exist.";
} // namespace

IntegerSubSet::IntegerSubSet(DUVE::IData* data, Session* session, const char* name)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(data, session, name),
      BaseSet(data, session, name)
{
    LOG4CXX_TRACE(logger, getName() << ": ctor()");
}

IntegerSubSet::~IntegerSubSet()
{
    LOG4CXX_TRACE(logger, getName() << ": dtor()");
}

void IntegerSubSet::init()
{
    initSubSet(true, "wrapped.InitSetData()");
}

// --- public operations ----------------------------------------------------------

bool IntegerSubSet::contains(int value)
{
    LOG4CXX_TRACE(logger, getName() << ":contains (" << value << ")");
    const ElNr n = integerElNr(value);
    // A value outside the range is in no set.
    return n != NoElementNr && guarded(false, [&] { return inSet(n); });
}

void IntegerSubSet::add(int value)
{
    LOG4CXX_TRACE(logger, getName() << ":add(" << value << ")");
    guarded([&] {
        errorIfReadOnly();
        addElNr(requireIntegerElNr(value));
    });
}

void IntegerSubSet::add(const char*)
{
    m_errorHandler->directError(varnu::InvalidUse, "The set is a subset of integers, use add(int label).");
}

void IntegerSubSet::add(const varnu::IElement* element)
{
    guarded([&] {
        errorIfReadOnly();
        const Element* e = Element::of(element);
        if (e)
            e->requireSession(*m_errorHandler, session());
        if (!e || !isCompatible(*e))
            m_errorHandler->localError(varnu::InvalidUse, "This is not an element of Integers.");
        addElNr(e->getElementNr());
    });
}

void IntegerSubSet::appendLabels(const char* const*, int)
{
    m_errorHandler->directError(varnu::InvalidUse, "Set is a subset of Integers.");
}

void IntegerSubSet::setLabels(const char* const*, int)
{
    m_errorHandler->directError(varnu::InvalidUse, "Set is a subset of Integers.");
}

void IntegerSubSet::appendLabels(const int* values, int count)
{
    LOG4CXX_TRACE(logger, getName() << ": appendLabels( int*)");
    guarded([&] { setAppendLabels(false, values, count); });
}

void IntegerSubSet::setLabels(const int* values, int count)
{
    LOG4CXX_TRACE(logger, getName() << ": setLabels( int* )");
    guarded([&] { setAppendLabels(true, values, count); });
}

void IntegerSubSet::remove(int value)
{
    LOG4CXX_TRACE(logger, getName() << ":remove (" << value << ")");
    guarded([&] {
        errorIfReadOnly();
        const ElNr n = integerElNr(value);
        // Not an element, so not in the set: nothing to remove.
        if (n != NoElementNr)
            deleteElNr(n);
    });
}

void IntegerSubSet::remove(const char*)
{
    m_errorHandler->directError(varnu::InvalidUse, "The set is a subset of integers, use remove(int label).");
}

// --- internals ----------------------------------------------------------------------

void IntegerSubSet::internalEmpty()
{
    LOG4CXX_TRACE(logger, getName() << ": empty()");
    // A read-only descendant blocks the emptying, before anything changes.
    errorIfReadOnlyRecursive();
    sendBufferedValuesFirst();
    if (internalGetCardinality() > 0) {
        // What this set's inserts would have brought into the parent on the
        // host, the parent must now send itself.
        m_parent->claimRealChildInserts(m_realInserts);
        emptyRecursive();
    }
    // Whatever count the session keeps: another session may have added to
    // the set since.
    emptyOnHost();
}

void IntegerSubSet::emptyRecursive()
{
    LOG4CXX_TRACE(logger, getName() << ": emptyRecursive()");
    m_elementArray->prepareEmpty();
    ++m_contentsLoads;
    InsertMap().swap(m_realInserts);
    // The reserved bytes go back; no delete of the emptied set remains.
    resetBufferSizes();
    m_cardinality = 0;
    emptyChildren();
}

void IntegerSubSet::setAppendLabels(bool replace, const int* values, int count)
{
    requireArray(*m_errorHandler, values, count);
    errorIfReadOnly();
    // Every value is checked before anything changes or is sent.
    std::vector<ElNr> numbers;
    numbers.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        numbers.push_back(requireIntegerElNr(values[i]));
    }
    if (replace && numbers.empty()) {
        // No call would go out to clear the host's set.
        internalEmpty();
        return;
    }
    // Whatever was buffered goes first, before the client copy is emptied:
    // an insert into this set reaches the host with the writes that use its
    // element; what the host refuses of other writes is kept for the next
    // updateData, never instead of this write.
    Session& s = *session();
    s.flush(Flush::Full, Flush::KeepForTheNextReport);
    if (replace)
        emptyRecursive();
    const size_t per = static_cast<size_t>(entriesPerCall(s, kNumberBytes));
    // A list that one call carries replaces the set with that call. A longer
    // one must not clear with its first call (the host would drop the values
    // of the members a later call brings back): it goes as inserts alone,
    // and then the members it left out are deleted.
    const bool oneCall = numbers.size() <= per;
    try {
        std::vector<ElNr> chunk;
        for (size_t first = 0; first < numbers.size(); first += per) {
            const size_t end = std::min(numbers.size(), first + per);
            chunk.assign(numbers.begin() + static_cast<std::ptrdiff_t>(first),
                         numbers.begin() + static_cast<std::ptrdiff_t>(end));
            // Only a time-out of the admission moves the request number on,
            // and that ends the call.
            sendInserts(s.getCurrentRequestNr(), chunk, replace && oneCall, Common::Time());
        }
        s.waitForFlushes();
        if (replace && !oneCall) {
            removeMembersBut(s.getCurrentRequestNr(), numbers);
            s.waitForFlushes();
        }
        // Tells this set (and its iterators) that its contents changed.
        s.getChangedData();
    } catch (Session::FlushException&) {
        s.handleFlushErrors();
    }
}

void IntegerSubSet::addElNr(ElNr n)
{
    if (!m_elementSpace->validElnr(n))
        m_errorHandler->localError(varnu::InvalidUse, kNoElement);
    setStoredElement(n);
    m_elementSpace->checkFlushNeeded();
    // Already in the set, or pending (an entry stays as it is).
    if (KeptCopy::addIsSkipped(*this, n))
        return;
    m_elementSpace->signalInsert();
    m_parent->addRealChildElement();
    reserveReal();
    m_realInserts[n] = true;
}

ElNr IntegerSubSet::requireIntegerElNr(int value) const
{
    const ElNr n = integerElNr(value);
    if (n == NoElementNr) {
        m_errorHandler->localError(varnu::InvalidUse,
                                   ("The integer " + std::to_string(value) + " is outside Integers (" +
                                    std::to_string(MinIntegerElNr - IntegerElNrOffset) + " to " +
                                    std::to_string(MaxIntegerElNr - IntegerElNrOffset) + ").")
                                       .c_str());
    }
    return n;
}

void IntegerSubSet::addRealChildElement()
{
    const ElNr n = getStoredElement();
    // An explicit entry stays explicit.
    if (checkInSetForWrite(n))
        return;
    m_parent->addRealChildElement();
    reserveReal();
    m_realInserts[n] = false;
}

ElNr IntegerSubSet::internalAddLabel(const char*)
{
    m_errorHandler->localError(varnu::InvalidUse, "The set is a subset of integers, use add(int label).");
}

ElNr IntegerSubSet::internalAddLabel(int value)
{
    errorIfReadOnly();
    const ElNr n = requireIntegerElNr(value);
    addElNr(n);
    return n;
}

bool IntegerSubSet::inSet(ElNr n)
{
    LOG4CXX_TRACE(logger, getName() << ": inSet(" << n << ")");
    m_elementSpace->checkFlushNeeded();
    return heldOrInserted(n);
}

bool IntegerSubSet::checkInSetForWrite(ElNr n)
{
    return heldOrInserted(n);
}

BaseSetIterator* IntegerSubSet::internalCreateIterator()
{
    LOG4CXX_TRACE(logger, getName() << ": createIterator()");
    flushIfPending();
    getElements();
    return keepIterator(new IntegerSubSetIterator(m_elements, this, newIteratorHandler()));
}

void IntegerSubSet::dataAvailable()
{
    getElements();
}

ElNr IntegerSubSet::getElNrDataLoaded(int value) const
{
    const ElNr n = integerElNr(value);
    return n != NoElementNr && m_loaded && inLoadedElements(n) ? n : NoElementNr;
}

} // namespace duzo4rar
