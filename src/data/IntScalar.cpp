/*
 * Holds a single integer in the ival members of the base's m_value and m_default. Writes pass
 * through setValue, also those of empty; reads run inside the base's read.
 */
#include "data/IntScalar.h"

#include "session/Session.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntScalar"));
}

IntScalar::IntScalar(DUVE::IData* remote, Session* session, const char* name)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(remote, session, name),
      BaseScalar(remote, session, name)
{
}

varnu::ValueType IntScalar::getValueType()
{
    LOG4CXX_TRACE(logger, getName() << ": getValueType");
    return varnu::ValueType_Int;
}

void IntScalar::empty()
{
    LOG4CXX_TRACE(logger, getName() << ": empty");
    setValue(m_default.ival);
}

void IntScalar::setValue(int value)
{
    LOG4CXX_TRACE(logger, getName() << ": setValue(int)");
    DUVE::Value sent;
    sent.setInt(value);
    // The integer goes along twice: plain, for the ival member, and wrapped in a DUVE::Value.
    writeMember(&DUVE::Valuerecord::ival, value, sent);
}

void IntScalar::getValue(int& value)
{
    LOG4CXX_TRACE(logger, getName() << ": getValue(int)");
    // Assigned inside the step, so value keeps its old content if read fails before running it.
    read([&] { value = m_value.ival; });
}

const int& IntScalar::asInt()
{
    LOG4CXX_TRACE(logger, getName() << ": asInt");
    read([] {});
    return m_value.ival;
}

} // namespace duzo4rar
