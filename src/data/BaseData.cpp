#include "data/BaseData.h"

#include "session/Session.h"

#include <log4cxx/logger.h>

#include <exception>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.BaseData"));
}

BaseData::BaseData(DUVE::IData* remote, Session* session, const char* name)
    : InternalObject(InternalObjectType_Data, session, name),
      m_errorHandler(),
      m_data(remote),
      m_cardinality(-1),
      m_readOnly(false)
{
}

BaseData::~BaseData()
{
    m_data = nullptr;
    m_errorHandler = nullptr;
}

void BaseData::onFlushesTimeOut() {}

void BaseData::appendHandedOut(std::vector<const void*>&) const {}

void BaseData::onSessionClose()
{
    m_data = nullptr;
}

void BaseData::onSingleClose()
{
    if (!m_data)
        return;
    // The proxy is gone whatever the close does: a second notification makes
    // no host call.
    Common::SmartPtr<DUVE::IData> data(m_data);
    m_data = nullptr;
    // One-way, and the identifier is gone whatever the host makes of it: a
    // failure (a broken connection) is logged, not reported to the
    // application.
    try {
        data->close();
    } catch (const std::exception& e) {
        LOG4CXX_WARN(logger, getName() << ": close failed: " << e.what());
    } catch (...) {
        LOG4CXX_WARN(logger, getName() << ": close failed");
    }
}

const char* BaseData::valuetype()
{
    return valueTypeWord(getValueType());
}

const char* BaseData::valueTypeWord(int valueType)
{
    switch (valueType) {
    case varnu::ValueType_Double:
        return "double";
    case varnu::ValueType_Int:
        return "int";
    case varnu::ValueType_Element:
        return "element";
    case varnu::ValueType_String:
        return "string";
    default:
        return "value type";
    }
}

void BaseData::errorIfReadOnly() const
{
    if (m_readOnly)
        m_errorHandler->localError(varnu::InvalidUse, "Write attempt on read only data.");
}

Session* BaseData::getOwningSession() const
{
    return static_cast<Session*>(getSession());
}

} // namespace duzo4rar
