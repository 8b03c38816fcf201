/*
 * Turns the element numbers of an iteration into elements, integers or labels of the range set.
 * The getters share valueElement(), which loads the current number into one reused element;
 * getValue(element) loads the caller's element instead. The iterator and its value element both
 * refer to the range set, and close() and parentClosed() settle those references before the base
 * class ends the iterator.
 */
#include "data/ElementIterator.h"

#include "data/ElementDataView.h"
#include "data/RangeElement.h"
#include "sets/BaseSet.h"
#include "sets/HeldSets.h"
#include "sets/Element.h"
#include "sets/ElementSpace.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ElementIterator"));

// These outlive the calls that return references to them after a failure.
const int kNoInt = 0;
const std::string kNoString;

} // namespace

ElementIterator::ElementIterator(int dimension, ElementDataView* view, varnu::ICallBack* const& callBack,
                                 Filter* filter)
    : MultiDimIterator(dimension, view, callBack, filter),
      m_range(view->getRange()),
      m_integerRange(view->getRange()->getElementSpace()->isInteger()),
      m_value(nullptr),
      m_elementView(view)
{
    // Element numbers are what the blocks hold, so int is right for a label range too.
    m_ring->expectValues<int>();
}

ElementIterator::~ElementIterator()
{
    // close() or parentClosed() gave the references back before.
    delete m_value;
    // forget() keeps the smart pointer's destructor from giving back a reference here.
    m_range.forget();
}

Element& ElementIterator::valueElement()
{
    // Fetched first, so a bad position neither makes the value element nor changes it.
    const int n = currentValue<int>();
    if (!m_value)
        m_value = Element::create(m_range.get(), true);
    takeHostElementNr(*m_ring, *m_range, *m_value, n);
    return *m_value;
}

void ElementIterator::requireRange(bool integers) const
{
    // For asInt over a label range, integers is true and m_integerRange is false, which gives the
    // first message.
    if (m_integerRange != integers)
        m_ring->localError(varnu::InvalidUse,
                           integers ? "The range is not a subset of Integers." : "The range is a subset of Integers.");
}

const varnu::IElement* ElementIterator::asElement()
{
    LOG4CXX_TRACE(logger, logName() << ": asElement()");
    return guardedCall(*m_ring, static_cast<const varnu::IElement*>(nullptr),
                       [this] { return static_cast<const varnu::IElement*>(&valueElement()); });
}

void ElementIterator::getValue(varnu::IElement* element)
{
    LOG4CXX_TRACE(logger, logName() << ": getValue(element)");
    guardedCall(*m_ring, [&] {
        // A bad position is reported even when element is also null. The checks that follow only
        // read the element, so a failure in them leaves it unchanged.
        const int n = currentValue<int>();
        if (!element)
            m_ring->localError(varnu::InvalidUse, "The element is null.");
        const Element* own = Element::of(element);
        if (!own)
            m_ring->localError(varnu::InvalidUse, "The element was not made by this library.");
        own->requireSession(*m_ring, m_view->getSession());
        // The application's element, of the range's root set (any of its
        // sets); the number is judged by the range's element space. An
        // element of another root set would hold another element's number.
        if (!m_range->isCompatible(*own))
            m_ring->localError(varnu::InvalidUse, "The elements are not compatible.");
        // The cast restores write access to an object the caller passed as non-const; Element::of
        // gave a const pointer.
        takeHostElementNr(*m_ring, *m_range, *const_cast<Element*>(own), n);
    });
}

const int& ElementIterator::asInt()
{
    LOG4CXX_TRACE(logger, logName() << ": asInt()");
    // The guard returns a pointer so that the fallback can be the address of kNoInt; it is never
    // null and can be dereferenced at once.
    return *guardedCall(*m_ring, &kNoInt, [this] {
        requireRange(true);
        return &valueElement().asInt();
    });
}

const std::string& ElementIterator::asString()
{
    LOG4CXX_TRACE(logger, logName() << ": asString()");
    return *guardedCall(*m_ring, &kNoString, [this] {
        requireRange(false);
        return &valueElement().asString();
    });
}

const char* ElementIterator::asCString()
{
    LOG4CXX_TRACE(logger, logName() << ": asCString()");
    return guardedCall(*m_ring, static_cast<const char*>(nullptr), [this] {
        requireRange(false);
        // Points into the string the value element gave, so it is valid no longer than that string
        // stays unchanged.
        return valueElement().asString().c_str();
    });
}

varnu::IElement* ElementIterator::createElementValue()
{
    LOG4CXX_TRACE(logger, logName() << ": createElementValue()");
    return m_elementView->createElementValue();
}

void ElementIterator::releaseRange(bool sessionGoingAway)
{
    if (sessionGoingAway) {
        // The session deletes the set.
        if (m_value)
            m_value->forgetSet();
        m_range.forget();
        return;
    }
    // The value element lets go first, while the iterator's own reference still holds the set.
    if (m_value)
        m_value->releaseSet();
    m_range = nullptr;
}

void ElementIterator::close()
{
    // An iterator that has already ended stops here, before its references would be given back
    // again.
    if (m_view->getSession()->closeEnded(endedKey(this)))
        return;
    // The range goes last, once this iterator is gone.
    HeldSets held(*m_view->getSession());
    releaseRange(false);
    // Deletes this iterator.
    MultiDimIterator::close();
    // held is a local and outlives the iterator; no member may be touched at this point.
    held.release();
}

void ElementIterator::parentClosed(bool sessionGoingAway)
{
    // Same order as in close(): the references are settled before the base class's part, and the
    // flag chooses between giving back and forgetting.
    releaseRange(sessionGoingAway);
    MultiDimIterator::parentClosed(sessionGoingAway);
}

} // namespace duzo4rar
