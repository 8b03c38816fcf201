/*
 * Holds the state common to an identifier's views and ties the life of each iterator to its view.
 * Change notices and closing pass through the view to its listed iterators. An iterator leaves the
 * list through removeIterator, internalClose or the destructor, and each of them deletes it, so a
 * listed pointer must not be deleted elsewhere. internalClose has to come before the destructor,
 * which neither calls parentClosed nor closes the filter copy.
 */
#include "data/BaseView.h"

#include "data/BaseData.h"
#include "data/BaseViewIterator.h"
#include "data/Filter.h"
#include "data/MultiDimAdmin.h"
#include "session/Session.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.BaseView"));
}

BaseView::BaseView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter)
    : m_identifier(identifier),
      m_filter(filter ? new Filter(*filter) : nullptr),
      m_name(identifier->getName()),
      m_data(remote),
      m_errorHandler(new ErrorHandler(identifier->getOwningSession()->getUserCallBackSlot(), identifier->getName())),
      m_cardinality(-1),
      m_iterators()
{
    if (filter)
        m_name += "_" + std::to_string(identifier->openViewCount());
}

BaseView::~BaseView()
{
    for (auto it = m_iterators.rbegin(); it != m_iterators.rend(); ++it)
        delete *it;
    m_iterators.clear();
    m_errorHandler = nullptr;
    m_data = nullptr;
}

const char* BaseView::getName() const
{
    return m_identifier->getName();
}

varnu::IElement* BaseView::createElementValue()
{
    LOG4CXX_TRACE(logger, m_name << ": createElementValue()");
    m_errorHandler->eGetElement(valuetype());
    return nullptr;
}

void BaseView::appendIterators(std::vector<const void*>& keys) const
{
    for (const BaseViewIterator* iterator : m_iterators)
        keys.push_back(endedKey(iterator));
}

void BaseView::onChanged(int dataVersion)
{
    for (auto it = m_iterators.rbegin(); it != m_iterators.rend(); ++it)
        (*it)->setOutOfDate(dataVersion);
}

void BaseView::internalClose(bool sessionGoingAway)
{
    if (!sessionGoingAway && m_filter)
        m_filter->close();
    // Gone either way: closed now, or deleted by the session.
    m_filter = nullptr;
    // The list is emptied before any iterator is told, so a removeIterator call during the loop
    // finds nothing and cannot delete twice; the destructor later finds nothing either.
    std::vector<BaseViewIterator*> iterators;
    iterators.swap(m_iterators);
    for (BaseViewIterator* iterator : iterators) {
        iterator->parentClosed(sessionGoingAway);
        delete iterator;
    }
}

void BaseView::frontendSetEmpty()
{
    m_cardinality = 0;
}

const char* BaseView::valuetype()
{
    return BaseData::valueTypeWord(getValueType());
}

Session* BaseView::getSession() const
{
    return m_identifier->getOwningSession();
}

void BaseView::removeIterator(BaseViewIterator* iterator)
{
    for (auto it = m_iterators.rbegin(); it != m_iterators.rend(); ++it) {
        if (*it == iterator) {
            // A reverse iterator's base() lies one element further on, hence the next(): with
            // three entries and a match on the last, it.base() is end() while next(it).base() is
            // index 2.
            m_iterators.erase(std::next(it).base());
            delete iterator;
            return;
        }
    }
}

} // namespace duzo4rar
