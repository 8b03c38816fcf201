#include "sets/BaseSet.h"

#include "sets/ElementSpace.h"
#include "session/Session.h"

#include <log4cxx/logger.h>

#include <algorithm>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.BaseSet"));
}

BaseSet::BaseSet(DUVE::IData* data, Session* session, const char* name)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(data, session, name),
      m_elementSpace(nullptr),
      m_parent(),
      m_children(),
      m_elementArray(),
      m_elements()
{
    // The array receives the set's contents and flush answers and is its
    // error handler: every message of the set carries the set's name.
    m_elementArray = new SharedElementArray(this, m_elements);
    m_errorHandler = m_elementArray.get();
}

BaseSet::~BaseSet()
{
    m_parent = nullptr;
    m_errorHandler = nullptr;
    m_elementArray = nullptr;
}

varnu::DataType BaseSet::getType()
{
    LOG4CXX_TRACE(logger, getName() << ":getType()");
    return varnu::DataType_Set;
}

varnu::ValueType BaseSet::getValueType()
{
    LOG4CXX_TRACE(logger, getName() << ":getValueType()");
    return varnu::ValueType_Set;
}

int BaseSet::getDimension()
{
    return 1;
}

bool BaseSet::contains(const char* label)
{
    LOG4CXX_TRACE(logger, getName() << ":contains (" << (label ? label : "") << ")");
    m_errorHandler->directError(varnu::InvalidUse, "Label type is integer.");
    return false;
}

bool BaseSet::contains(int value)
{
    LOG4CXX_TRACE(logger, getName() << ":contains (" << value << ")");
    m_errorHandler->directError(varnu::InvalidUse, "Label type is not integer.");
    return false;
}

void BaseSet::onChanged(int)
{
    LOG4CXX_DEBUG(logger, getName() << ":onChanged()");
    m_cardinality = -1;
}

void BaseSet::onSingleClose()
{
    if (m_parent)
        m_parent->unregisterChildSet(this);
    if (m_elementSpace)
        m_elementSpace->unregisterSet(this);
    m_parent = nullptr;
    m_elementSpace = nullptr;
    BaseData::onSingleClose();
}

void BaseSet::onSessionClose()
{
    BaseData::onSessionClose();
    // The session deletes the parent itself: the reference is dropped
    // without giving it back.
    m_parent.forget();
    m_elementSpace = nullptr;
}

void BaseSet::emptyRecursive() {}

ElNr BaseSet::getStoredElement()
{
    return ElementSpace::s_StackElementNr;
}

void BaseSet::setStoredElement(ElNr n)
{
    ElementSpace::s_StackElementNr = n;
}

void BaseSet::registerChildSet(BaseSet* child)
{
    LOG4CXX_TRACE(logger, getName() << ":registerChildSet()");
    m_children.push_back(child);
}

void BaseSet::unregisterChildSet(BaseSet* child)
{
    LOG4CXX_TRACE(logger, getName() << ":unregisterChildSet()");
    std::vector<BaseSet*>::iterator it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end())
        m_children.erase(it);
}

bool BaseSet::isSubSetOf(BaseSet* other, bool deep) const
{
    BaseSet* p = m_parent.get();
    if (p == other)
        return true;
    if (!p || !deep)
        return false;
    for (p = p->getParent(); p; p = p->getParent()) {
        if (p == other)
            return true;
    }
    return false;
}

} // namespace duzo4rar
