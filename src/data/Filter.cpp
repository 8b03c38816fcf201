#include "data/Filter.h"

#include "session/InternalException.h"
#include "session/RegistryGeneration.h"
#include "session/Session.h"
#include "session/WireText.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/ElNr.h"
#include "sets/ElementSpace.h"
#include "sets/HeldSets.h"
#include "sets/Tuple.h"
#include "sets/KeptCopy.h"

#include <log4cxx/logger.h>

#include <exception>
#include <memory>
#include <sstream>
#include <string>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.Filter"));

// A label argument as the messages of session show it.
std::string shownLabel(Session& session, const char* label)
{
    return shownText(session, label);
}

int shownLabel(Session&, int label)
{
    return label;
}

} // namespace

Filter::Filter(const std::vector<Common::SmartPtr<BaseSet> >& domains)
    : m_errorHandler(), m_restricting(), m_tuple(nullptr), m_session(nullptr), m_sessionIndex(-1), m_handedOut(false)
{
    const int dimension = static_cast<int>(domains.size());
    m_tuple = new Tuple(dimension, domains);
    LOG4CXX_TRACE(logger, "ctor");
    m_restricting.assign(domains.size(), nullptr);
    for (int i = 0; i < dimension; ++i)
        m_tuple->internalGetElement(i)->setElementNr(FreeElementNr);
    m_session = domains.front()->getOwningSession();
    m_errorHandler = new ErrorHandler(m_session->getUserCallBackSlot(), "Filter");
    m_sessionIndex = m_session->registerFilter(this);
}

Filter::Filter(const Filter& other)
    : varnu::IFilter(), m_errorHandler(), m_restricting(other.m_restricting), m_tuple(nullptr),
      m_session(other.m_session), m_sessionIndex(-1), m_handedOut(false)
{
    m_tuple = other.m_tuple->copyTuple();
    LOG4CXX_TRACE(logger, "copy ctor");
    for (BaseSet* set : m_restricting) {
        if (set)
            set->_addRef();
    }
    m_errorHandler = new ErrorHandler(m_session->getUserCallBackSlot(), "Filter");
    m_sessionIndex = m_session->registerFilter(this);
}

Filter::~Filter()
{
    LOG4CXX_TRACE(logger, "dtor");
    m_restricting.clear();
    m_errorHandler = nullptr;
}

Filter* Filter::of(varnu::IFilter* filter)
{
    return dynamic_cast<Filter*>(filter);
}

void Filter::close()
{
    LOG4CXX_TRACE(logger, "close");
    if (m_session->closeEnded(endedKey(this)))
        return;
    // The filter leaves the session, and is deleted, before what it holds
    // goes: a set's last reference destroys it, a failure of that reaches
    // the call-back, and the call-back may close all data or the session,
    // which deletes every filter and tuple still registered and the sets
    // not yet given back.
    Session* session = m_session;
    Tuple* tuple = m_tuple;
    std::vector<BaseSet*> restricting;
    restricting.swap(m_restricting);
    const Common::SmartPtr<RegistryGeneration> generation = session->getGeneration();
    // Deletes this filter, not its tuple.
    session->closeFilter(this);
    tuple->close();
    for (BaseSet* set : restricting) {
        if (!generation->isCurrent())
            return;
        // The library's reference, given back without the application's
        // last close (InternalObject::close).
        if (set)
            set->_releaseRef();
    }
}

template <class F>
void Filter::restricting(F body)
{
    // A restricting set given back in the middle (fixTo) may lose its last
    // holder: its end may fail, and the call-back that receives that may
    // close all data or the session, which deletes this filter. The sets go
    // last, once the filter is done, and before a failure of the restrict
    // goes to the call-back: a throwing call-back would otherwise leave
    // every set of the session held until the session closes, so that no
    // set's close would be its last.
    const Common::SmartPtr<ErrorHandler> handler(m_errorHandler);
    HeldSets held(*m_session);
    std::unique_ptr<InternalException> failure;
    std::exception_ptr raised;
    try {
        body();
    } catch (InternalException& e) {
        failure.reset(new InternalException(e));
    } catch (...) {
        // The call-back's own, thrown for a failure reported inside the body
        // (a domain set's): it goes on once the sets are given back, as the
        // first failure, whatever the call-back throws for a set's end.
        if (!ErrorHandler::fromCallBack())
            throw;
        raised = std::current_exception();
    }
    const bool reachable = held.releaseBefore(failure || raised);
    if (raised)
        ErrorHandler::rethrowFromCallBack(raised);
    if (reachable && failure)
        handler->handleException(*failure);
}

BaseSet* Filter::domainOf(int index) const
{
    return m_tuple->internalGetElement(index)->getSet();
}

void Filter::restrict(int index, const varnu::ISetData* set)
{
    restricting([&] {
        checkRange(index);
        BaseSet* restricting = dynamic_cast<BaseSet*>(const_cast<varnu::ISetData*>(set));
        if (!restricting)
            m_errorHandler->localError(varnu::InvalidUse, "The set is null or not made by this library.");
        LOG4CXX_TRACE(logger, "restrict level " << index << " to domain: " << restricting->getName());
        checkSetCompatible(index, restricting);
        // Taken before the old one goes: it may be the same set, held by
        // nobody else.
        restricting->_addRef();
        clear(index);
        m_restricting[static_cast<size_t>(index)] = restricting;
    });
}

void Filter::restrict(int index, const varnu::IElement* element)
{
    restricting([&] {
        checkRange(index);
        const Element* own = Element::of(element);
        if (!own)
            m_errorHandler->localError(varnu::InvalidUse, "The element is null or not made by this library.");
        const ElNr n = own->getElementNr();
        LOG4CXX_TRACE(logger, "restrict level " << index << " to element: " << n);
        if (n < LowestTemporaryElementNr || !own->getSet())
            m_errorHandler->localError(varnu::InvalidUse, "Element is not assigned.");
        checkSetCompatible(index, own->getSet());
        fixTo(index, n);
    });
}

template <class Label, class Number>
void Filter::fixToLabel(int index, const Label& label, Number n)
{
    checkRange(index);
    BaseSet* domain = domainOf(index);
    const Common::SmartPtr<RegistryGeneration> generation = m_session->getGeneration();
    // Looked for on the host where the kept copies lack it: a filter names
    // what the host holds as a write does.
    const bool contained = KeptCopy::holdsLabel(*domain, label);
    // The look-up may have flushed, and the call-back that received a failure
    // of that closed all data or the session, and this filter with them.
    if (!generation->isCurrent())
        return;
    if (!contained) {
        std::ostringstream text;
        text << "label '" << shownLabel(*m_session, label) << "' is not part of domain set '" << domain->getName() << "' on level " << index
             << ".";
        m_errorHandler->localError(varnu::InvalidUse, text.str().c_str());
    }
    // Looked up after the membership, which may have flushed and renumbered.
    fixTo(index, n(domain));
}

void Filter::restrict(int index, const char* label)
{
    LOG4CXX_TRACE(logger, "restrict level " << index << " to label: " << (label ? label : ""));
    restricting([&] {
        if (!label)
            m_errorHandler->localError(varnu::InvalidUse, "The label is a null pointer.");
        fixToLabel(index, label, [label](BaseSet* domain) { return domain->getElementSpace()->getElement(label); });
    });
}

void Filter::restrict(int index, int label)
{
    LOG4CXX_TRACE(logger, "restrict level " << index << " to int label: " << label);
    restricting([&] { fixToLabel(index, label, [label](BaseSet*) { return integerElNr(label); }); });
}

void Filter::print(std::ostream& out) const
{
    out << "Filter<";
    appendFilterDescription(out);
    out << ">";
}

void Filter::appendFilterDescription(std::ostream& out) const
{
    for (int i = 0; i < getDimension(); ++i) {
        if (i > 0)
            out << ",";
        const BaseSet* restricting = m_restricting[static_cast<size_t>(i)];
        if (!isFree(i)) {
            out << "@";
            // A position whose label was dropped (the host refused it, the
            // buffers were cleared) or deleted holds no element: the text
            // says so, where the element's printLabel would fail midway.
            // So is one whose label the session's encoding cannot carry:
            // its number names it.
            const Element* fixed = m_tuple->internalGetElement(i);
            if (fixed->getElementNr() < LowestTemporaryElementNr)
                out << "(no element)";
            else if (!fixed->labelCarried())
                out << "element " << fixed->getElementNr();
            else
                fixed->printLabel(out);
        } else if (restricting && restricting != domainOf(i)) {
            out << restricting->getName();
        } else {
            out << "*";
        }
    }
}

void Filter::checkSetCompatible(int index, const BaseSet* set) const
{
    const BaseSet* domain = domainOf(index);
    if (set->getElementSpace() != domain->getElementSpace()) {
        std::ostringstream text;
        text << "filter level " << index << " ('" << domain->getName() << "') is not compatible with specified set '"
             << set->getName() << "'";
        m_errorHandler->localError(varnu::InvalidUse, text.str().c_str());
    }
    for (const BaseSet* s = set; s; s = s->getParent()) {
        if (s == domain)
            return;
    }
    std::ostringstream text;
    text << "specified set '" << set->getName() << "' is not a subset of domain - filter level " << index << " ('"
         << domain->getName() << "')";
    m_errorHandler->localError(varnu::InvalidUse, text.str().c_str());
}

void Filter::clear(int index)
{
    LOG4CXX_TRACE(logger, "clear");
    fixTo(index, FreeElementNr);
}

void Filter::fixTo(int index, ElNr n)
{
    BaseSet*& restricting = m_restricting[static_cast<size_t>(index)];
    if (restricting) {
        BaseSet* set = restricting;
        restricting = nullptr;
        set->_releaseRef();
    }
    m_tuple->internalGetElement(index)->setElementNr(n);
}

void Filter::dropTemporaryElements()
{
    for (int i = 0; i < getDimension(); ++i) {
        Element* element = m_tuple->internalGetElement(i);
        if (isTemporaryElNr(element->getElementNr()))
            element->reset();
    }
}

bool Filter::holdsTemporaryElement() const
{
    for (int i = 0; i < getDimension(); ++i) {
        if (isTemporaryElNr(m_tuple->internalGetElement(i)->getElementNr()))
            return true;
    }
    return false;
}

void Filter::checkRange(int index) const
{
    if (index < 0)
        m_errorHandler->localError(varnu::InvalidUse, "The index is negative.");
    if (index >= getDimension())
        m_errorHandler->localError(varnu::InvalidUse, "The index is too high.");
}

bool Filter::isFree(int index) const
{
    return m_tuple->internalGetElement(index)->getElementNr() == FreeElementNr;
}

bool Filter::isFixed(int index) const
{
    checkRange(index);
    return !isFree(index);
}

BaseSet* Filter::getDomain(int index) const
{
    return m_restricting[static_cast<size_t>(index)];
}

int Filter::getDimension() const
{
    return m_tuple->getDimension();
}

int Filter::createDuveFilter(const std::vector<Common::SmartPtr<BaseSet> >& domains, DUVE::Filter& record) const
{
    const int n = static_cast<int>(domains.size());
    if (n != getDimension())
        m_errorHandler->localError(varnu::InvalidUse,
                                   "This filter dimension does not match the number of index domains.");
    for (int i = 0; i < n; ++i) {
        if (!domains[static_cast<size_t>(i)]->isCompatible(*m_tuple->internalGetElement(i)))
            m_errorHandler->localError(varnu::InvalidUse, "Root sets mismatch.");
    }
    for (int j = 0; j < n; ++j) {
        const ElNr fixed = m_tuple->internalGetElement(j)->getElementNr();
        if (fixed != FreeElementNr && fixed < 0) {
            std::ostringstream text;
            text << "Position " << j << " of the filter is fixed to no element (its label was deleted or dropped).";
            m_errorHandler->localError(varnu::InvalidUse, text.str().c_str());
        }
    }
    record.domains.assign(static_cast<size_t>(n), std::string());
    record.elements.assign(static_cast<size_t>(n), FreeElementNr);
    int free = n;
    for (int j = 0; j < n; ++j) {
        const size_t position = static_cast<size_t>(j);
        if (isFixed(j)) {
            record.elements[position] = m_tuple->internalGetElement(j)->getElementNr();
            --free;
            continue;
        }
        const BaseSet* restricting = m_restricting[position];
        if (restricting && restricting != domains[position].get())
            record.domains[position] = restricting->getName();
    }
    return free;
}

} // namespace duzo4rar
