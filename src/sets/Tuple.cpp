#include "sets/Tuple.h"

#include "session/GuardedCall.h"
#include "session/Session.h"
#include "session/WireText.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.Tuple"));
}

Tuple::Tuple(Session* session)
    : m_dimension(0), m_elements(), m_session(session), m_sessionIndex(-1), m_logText(), m_errorHandler(),
      m_handedOut(false)
{
    LOG4CXX_TRACE(logger, "ctor()");
    registerWithSession();
}

Tuple::Tuple(int dimension, const std::vector<Common::SmartPtr<BaseSet> >& domain)
    : m_dimension(dimension), m_elements(), m_session(nullptr), m_sessionIndex(-1), m_logText(), m_errorHandler(),
      m_handedOut(false)
{
    LOG4CXX_TRACE(logger, "ctor()");
    m_elements.reserve(static_cast<size_t>(dimension));
    for (int i = 0; i < dimension; ++i)
        m_elements.push_back(Element::create(domain[static_cast<size_t>(i)].get(), true));
    m_session = domain[0]->getOwningSession();
    registerWithSession();
}

void Tuple::registerWithSession()
{
    m_sessionIndex = m_session->registerTuple(this);
    m_errorHandler = new ErrorHandler(m_session->getUserCallBackSlot(), "Tuple");
}

Tuple::~Tuple()
{
    for (Element* element : m_elements)
        delete element;
    m_elements.clear();
    m_errorHandler = nullptr;
}

// --- positions -------------------------------------------------------------------------------

void Tuple::checkIndex(int index) const
{
    if (index < 0)
        m_errorHandler->localError(varnu::InvalidUse, "The index is negative.");
    if (index >= m_dimension)
        m_errorHandler->localError(varnu::InvalidUse, "The index is too high.");
}

bool Tuple::usableIn(const Session* session) const
{
    if (m_session == session)
        return true;
    if (!session || !m_session->sharesProjectWith(*session))
        return false;
    for (const Element* element : m_elements) {
        if (!element->usableInOtherSession())
            return false;
    }
    return true;
}

void Tuple::requireSession(const ErrorHandler& handler, const Session* session) const
{
    if (!usableIn(session))
        handler.localError(varnu::InvalidUse, "The tuple belongs to another session.");
}

void Tuple::requirePositions(int count) const
{
    if (count > m_dimension)
        checkIndex(count - 1);
}

void Tuple::requireNotRefused(const ErrorHandler& handler, const char* outcome) const
{
    for (const Element* element : m_elements)
        element->requireNotRefused(handler, outcome);
}

const varnu::IElement* Tuple::getElement(int index) const
{
    return guardedCall(*m_errorHandler, static_cast<const varnu::IElement*>(nullptr), [&] {
        checkIndex(index);
        return static_cast<const varnu::IElement*>(internalGetElement(index));
    });
}

varnu::IElement* Tuple::getElement(int index)
{
    return guardedCall(*m_errorHandler, static_cast<varnu::IElement*>(nullptr), [&] {
        checkIndex(index);
        return static_cast<varnu::IElement*>(internalGetElement(index));
    });
}

bool Tuple::isValid() const
{
    LOG4CXX_TRACE(logger, "isValid()");
    for (const Element* element : m_elements) {
        if (element->getElementNr() < LowestTemporaryElementNr)
            return false;
    }
    return true;
}

// --- copies -----------------------------------------------------------------------------------

varnu::ITuple* Tuple::clone() const
{
    LOG4CXX_TRACE(logger, "clone()");
    return copyTuple()->handOut();
}

Tuple* Tuple::copyTuple() const
{
    if (m_dimension < 1)
        return new Tuple(m_session);
    std::vector<Common::SmartPtr<BaseSet> > domain;
    domain.reserve(m_elements.size());
    for (const Element* element : m_elements)
        domain.push_back(element->getSet());
    Tuple* copy = new Tuple(m_dimension, domain);
    for (size_t i = 0; i < m_elements.size(); ++i)
        copy->m_elements[i]->setElementNr(m_elements[i]->getElementNr());
    return copy;
}

void Tuple::copy(const varnu::ITuple* other)
{
    LOG4CXX_TRACE(logger, "copy()");
    guardedCall(*m_errorHandler, [&] {
        checkDimension(other->getDimension());
        for (int i = 0; i < m_dimension; ++i)
            internalGetElement(i)->assignOtherElement(other->getElement(i));
    });
}

void Tuple::checkDimension(int size) const
{
    if (size == m_dimension)
        return;
    std::ostringstream text;
    text << "The dimension of the tuple (" << size << ") does not match the dimension of the data (" << m_dimension
         << ")." << std::endl;
    m_errorHandler->localError(varnu::InvalidUse, text.str().c_str());
}

void Tuple::setTuple(const varnu::Tuple& tuple)
{
    LOG4CXX_TRACE(logger, "setTuple()");
    guardedCall(*m_errorHandler, [&] {
        requireWholeLabels(tuple, *m_errorHandler);
        fromTuple(tuple);
    });
}

void Tuple::fromTuple(const varnu::Tuple& t)
{
    checkDimension(t.size());
    for (int i = 0; i < m_dimension; ++i) {
        const varnu::Tuple::Entry& entry = t[i];
        Element* element = internalGetElement(i);
        if (entry.kind == varnu::Tuple::Integer)
            element->internalSetLabel(entry.integer);
        else if (entry.kind == varnu::Tuple::Label)
            element->internalSetLabel(entry.label.c_str());
    }
}

void Tuple::insertTuple(const varnu::Tuple& t)
{
    checkDimension(t.size());
    // A label the host refused on its way (a flush an add ran dropped it,
    // code 5 naming it) stops nothing of the other positions: their labels
    // are set writes of their own and go. The first such failure is thrown
    // once every position was translated; any other failure at once.
    std::unique_ptr<InternalException> dropped;
    for (int i = 0; i < m_dimension; ++i) {
        const varnu::Tuple::Entry& entry = t[i];
        Element* element = internalGetElement(i);
        try {
            if (entry.kind == varnu::Tuple::Integer)
                element->internalAddLabel(entry.integer);
            else if (entry.kind == varnu::Tuple::Label)
                element->internalAddLabel(entry.label.c_str());
        } catch (InternalException& e) {
            const std::vector<varnu::VarnuMessage>& messages = e.getMessages();
            const bool refusedLabel = !e.isConnectionFailure() && !messages.empty() &&
                                      std::all_of(messages.begin(), messages.end(), [](const varnu::VarnuMessage& m) {
                                          return m.code == varnu::RuntimeError;
                                      });
            if (!refusedLabel)
                throw;
            if (!dropped)
                dropped.reset(new InternalException(e));
        }
    }
    if (dropped)
        throw *dropped;
}

void Tuple::requireWholeLabels(const varnu::Tuple& t, const ErrorHandler& handler)
{
    for (int i = 0; i < t.size(); ++i) {
        if (t[i].kind == varnu::Tuple::Label)
            requireNoNullCharacter(handler, "label", t[i].label);
    }
}

bool Tuple::setsEveryEntry(const varnu::Tuple& t)
{
    for (int i = 0; i < t.size(); ++i) {
        const int kind = t[i].kind;
        if (kind != varnu::Tuple::Integer && kind != varnu::Tuple::Label)
            return false;
    }
    return true;
}

// --- the end -----------------------------------------------------------------------------------

void Tuple::close()
{
    LOG4CXX_TRACE(logger, "close()");
    if (m_session->closeEnded(endedKey(this)))
        return;
    guardedCall(*m_errorHandler, [&] { internalClose(false); });
}

void Tuple::internalClose(bool sessionGoingAway)
{
    LOG4CXX_TRACE(logger, "internalClose()");
    if (sessionGoingAway) {
        for (Element* element : m_elements)
            element->forgetSet();
        return;
    }
    // The tuple leaves the session, and is deleted, before the set references
    // go: a last reference destroys its set, a failure of that reaches the
    // call-back, and the call-back may close the session, which deletes every
    // tuple still registered. Nothing of the tuple is touched once a set is
    // let go.
    std::vector<Common::SmartPtr<BaseSet> > sets;
    sets.reserve(m_elements.size());
    for (Element* element : m_elements) {
        sets.push_back(element->getSet());
        element->releaseSet();
    }
    const Common::SmartPtr<RegistryGeneration> generation = m_session->getGeneration();
    m_session->closeTuple(this);
    releaseSets(sets, *generation);
}

void Tuple::releaseSets(std::vector<Common::SmartPtr<BaseSet> >& sets, const RegistryGeneration& generation)
{
    if (!generation.isCurrent()) {
        // All data or the session closed already (a holder's own step
        // reached the call-back): the sets are deleted, none may be looked
        // at.
        for (Common::SmartPtr<BaseSet>& set : sets)
            set.forget();
        return;
    }
    // References that others share go first: no set goes with them. Then the
    // last ones, each of which destroys its set.
    std::stable_partition(sets.begin(), sets.end(),
                          [](const Common::SmartPtr<BaseSet>& set) { return !set || set->getTotalRefCount() > 1; });
    size_t next = 0;
    try {
        for (; next < sets.size(); ++next) {
            if (!generation.isCurrent()) {
                // The call-back closed all data, or the session, on the
                // failure of a set given back before: the rest are deleted.
                sets[next].forget();
                continue;
            }
            sets[next] = nullptr;
        }
    } catch (...) {
        // The call-back raised the failure of one set: the references not yet
        // given back are dropped unreleased (the session deletes those sets
        // when it closes), so that no second failure is raised meanwhile.
        for (++next; next < sets.size(); ++next)
            sets[next].forget();
        throw;
    }
}

// --- the session's renumbering, printing ------------------------------------------------------

void Tuple::renumber(const RenumberArray& map)
{
    LOG4CXX_TRACE(logger, "renumber()");
    for (Element* element : m_elements)
        element->renumber(map);
}

void Tuple::reset()
{
    for (Element* element : m_elements)
        element->reset();
}

void Tuple::printLabels(std::ostream& out) const
{
    out << "(";
    for (size_t i = 0; i < m_elements.size(); ++i) {
        if (i > 0)
            out << ", ";
        m_elements[i]->printLabel(out);
    }
    out << ")";
}

const char* Tuple::logTuple() const
{
    std::ostringstream text;
    text << "{";
    for (size_t i = 0; i < m_elements.size(); ++i)
        text << (i > 0 ? "," : "") << m_elements[i]->getElementNr();
    text << "}";
    m_logText = text.str();
    return m_logText.c_str();
}

// --- InternTuple --------------------------------------------------------------------------------

InternTuple::InternTuple(int dimension, const std::vector<Common::SmartPtr<BaseSet> >& domain)
    : Tuple(dimension, domain)
{
}

void InternTuple::close() {}

} // namespace duzo4rar
