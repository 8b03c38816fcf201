#include "data/StringScalar.h"

#include "session/FrameRoom.h"
#include "session/Session.h"
#include "session/WireText.h"

#include <log4cxx/logger.h>

#include <cstring>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.StringScalar"));
}

StringScalar::StringScalar(DUVE::IData* remote, Session* session, const char* name)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(remote, session, name),
      BaseScalar(remote, session, name)
{
}

varnu::ValueType StringScalar::getValueType()
{
    LOG4CXX_TRACE(logger, getName() << ": getValueType");
    return varnu::ValueType_String;
}

void StringScalar::empty()
{
    LOG4CXX_TRACE(logger, getName() << ": empty");
    if (defaultCarried()) {
        setValue(m_default.sval.c_str());
        return;
    }
    // The default held is the part converted before the encoding failed:
    // no value to write.
    guardedCall(*m_errorHandler, [&] {
        errorIfReadOnly();
        textNotCarried(*m_errorHandler, *getOwningSession());
    });
}

void StringScalar::setValue(const char* text)
{
    LOG4CXX_TRACE(logger, getName() << ": setValue(char*)");
    guardedCall(*m_errorHandler, [&] {
        errorIfReadOnly();
        if (!text)
            m_errorHandler->localError(varnu::InvalidUse, "The text is a null pointer.");
        // Refused before the session learns of a write or the cache changes.
        requireCarried(*m_errorHandler, *getOwningSession(), "text", text);
        requireRoom(*m_errorHandler, *getOwningSession(), "text", 0, text, std::strlen(text));
        writeValue([&] { return m_value.sval == text; },
                   [&] {
                       m_value.type = DUVE::Value::String;
                       m_value.sval = text;
                       // Unknown beside a default the session does not
                       // hold whole: the next count or read asks the host.
                       m_cardinality = !defaultCarried() ? -1 : m_value != m_default ? 1 : 0;
                       return m_value;
                   });
    });
}

void StringScalar::getValue(std::string& text)
{
    LOG4CXX_TRACE(logger, getName() << ": getValue(string)");
    read([&] { text = m_value.sval; });
}

const std::string& StringScalar::asString()
{
    LOG4CXX_TRACE(logger, getName() << ": asString");
    read([] {});
    return m_value.sval;
}

} // namespace duzo4rar
