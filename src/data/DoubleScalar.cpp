/*
 * Reads and writes a scalar as a double: writes, including empty() and the int overload, meet in
 * setValue(double), and reads go through read() before the record's double is taken.
 */
#include "data/DoubleScalar.h"

#include "session/Session.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.DoubleScalar"));
}

// InternalObject and BaseData are virtual bases, so the most derived class has to construct them
// itself.
DoubleScalar::DoubleScalar(DUVE::IData* remote, Session* session, const char* name)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(remote, session, name),
      BaseScalar(remote, session, name)
{
}

varnu::ValueType DoubleScalar::getValueType()
{
    LOG4CXX_TRACE(logger, getName() << ": getValueType");
    return varnu::ValueType_Double;
}

void DoubleScalar::empty()
{
    LOG4CXX_TRACE(logger, getName() << ": empty");
    setValue(m_default.dval);
}

void DoubleScalar::setValue(double value)
{
    LOG4CXX_TRACE(logger, getName() << ": setValue(double)");
    writeMember(&DUVE::Valuerecord::dval, value, DUVE::Value(value));
}

void DoubleScalar::setValue(int value)
{
    setValue(static_cast<double>(value));
}

void DoubleScalar::getValue(double& value)
{
    LOG4CXX_TRACE(logger, getName() << ": getValue(double)");
    read([&] { value = m_value.dval; });
}

const double& DoubleScalar::asDouble()
{
    LOG4CXX_TRACE(logger, getName() << ": asDouble");
    // The empty action still makes read() do its work. The caller gets a reference to the member,
    // so later changes show through it.
    read([] {});
    return m_value.dval;
}

} // namespace duzo4rar
