/*
 * Adds integer access to an element scalar by running each conversion on m_element inside the
 * base's writeElement or read. The integer itself is not stored in this class.
 */
#include "data/IntElementScalar.h"

#include "session/Session.h"
#include "sets/Element.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntElementScalar"));

// What asInt refers to after a failure that the call-back let pass.
const int kNoInt = 0;

} // namespace

IntElementScalar::IntElementScalar(DUVE::IData* remote, Session* session, const char* name, BaseSet* range)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(remote, session, name),
      ElementScalar(remote, session, name, range)
{
}

void IntElementScalar::setValue(int value)
{
    LOG4CXX_TRACE(logger, getName() << ": setValue(int)");
    writeElement([&] { m_element->internalSetLabel(value); });
}

void IntElementScalar::getValue(int& value)
{
    LOG4CXX_TRACE(logger, getName() << ": getValue(int)");
    read([&] { m_element->getIntLabel(value); });
}

const int& IntElementScalar::asInt()
{
    LOG4CXX_TRACE(logger, getName() << ": asInt");
    // Starts at the constant so that there is something valid to refer to when read returns
    // without running the step. Otherwise the reference comes from m_element, which setValue
    // relabels.
    const int* value = &kNoInt;
    read([&] { value = &m_element->asInt(); });
    return *value;
}

const char* IntElementScalar::valuetype()
{
    return "integer element";
}

} // namespace duzo4rar
