#include "data/Filter.h"

#include "session/Session.h"
#include "sets/BaseSet.h"
#include "sets/Element.h"
#include "sets/ElNr.h"
#include "sets/Tuple.h"

#include <log4cxx/logger.h>

#include <string>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.Filter"));
}

Filter::Filter(const std::vector<Common::SmartPtr<BaseSet> >& domains)
    : m_errorHandler(), m_restricting(), m_tuple(nullptr), m_session(nullptr), m_sessionIndex(-1)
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
      m_session(other.m_session), m_sessionIndex(-1)
{
    m_tuple = static_cast<Tuple*>(other.m_tuple->clone());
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
    for (BaseSet* set : m_restricting) {
        if (set)
            set->close();
    }
    m_tuple->close();
    // Deletes this filter.
    m_session->closeFilter(this);
}

void Filter::notAvailable(const char* operation) const
{
    m_errorHandler->directError(varnu::InternalError,
                                (std::string(operation) + " is not available in this version.").c_str());
}

void Filter::restrict(int, const varnu::ISetData*)
{
    notAvailable("restrict");
}

void Filter::restrict(int, const varnu::IElement*)
{
    notAvailable("restrict");
}

void Filter::restrict(int, const char*)
{
    notAvailable("restrict");
}

void Filter::restrict(int, int)
{
    notAvailable("restrict");
}

void Filter::print(std::ostream&) const
{
    notAvailable("print");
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
