/*
 * Gives an element scalar access by label. Each write or read passes a lambda on m_element to the
 * inherited writeElement or read, so the handling around the access stays in the base and only the
 * label step is here.
 */
#include "data/StringElementScalar.h"

#include "session/Session.h"
#include "sets/Element.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.StringElementScalar"));

// What asString refers to after a failure that the call-back let pass.
const std::string kNoText;

} // namespace

StringElementScalar::StringElementScalar(DUVE::IData* remote, Session* session, const char* name, BaseSet* range)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(remote, session, name),
      ElementScalar(remote, session, name, range)
{
}

void StringElementScalar::setValue(const char* label)
{
    LOG4CXX_TRACE(logger, getName() << ": setValue(char*)");
    writeElement([&] { m_element->assignLabel(label); });
}

void StringElementScalar::getValue(std::string& label)
{
    LOG4CXX_TRACE(logger, getName() << ": getValue(string)");
    read([&] { m_element->getLabel(label); });
}

const std::string& StringElementScalar::asString()
{
    LOG4CXX_TRACE(logger, getName() << ": asString");
    const std::string* label = &kNoText;
    // The pointer moves only after m_element->asString() has returned. If the read fails before
    // that and the failure is let pass, it still refers to kNoText, so the dereference below has a
    // target.
    read([&] { label = &m_element->asString(); });
    return *label;
}

const char* StringElementScalar::valuetype()
{
    return "string element";
}

} // namespace duzo4rar
