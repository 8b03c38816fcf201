#include "data/StringScalarDataView.h"

#include "session/FrameRoom.h"
#include "session/WireText.h"

#include <log4cxx/logger.h>

#include <cstring>
#include <string>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.StringScalarDataView"));
}

StringScalarDataView::StringScalarDataView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter)
    : BaseScalarDataView(remote, identifier, filter, DUVE::Value::String)
{
}

StringScalarDataView::~StringScalarDataView()
{
    LOG4CXX_TRACE(logger, m_name << ": dtor");
}

varnu::ValueType StringScalarDataView::getValueType()
{
    LOG4CXX_TRACE(logger, m_name << ": getValueType()");
    return varnu::ValueType_String;
}

bool StringScalarDataView::reads(varnu::ValueType kind) const
{
    return kind == varnu::ValueType_String;
}

void StringScalarDataView::internalSetStringValue(const char* value, bool)
{
    if (!value)
        m_errorHandler->localError(varnu::InvalidUse, "The text is a null pointer.");
    // Refused before the cache changes or anything is sent.
    requireCarried(*m_errorHandler, *getSession(), "text", value);
    requireRoom(*m_errorHandler, *getSession(), "text", 0, value, std::strlen(value));
    writeValue([&] { return m_value.sval == value; },
               [&] {
                   // Unknown beside a default the session does not hold
                   // whole: the next count or read asks the host.
                   m_cardinality = !m_uncarried.defaultCarried ? -1 : m_default.sval == value ? 0 : 1;
                   m_value.sval = value;
               });
}

const char* StringScalarDataView::internalGetCharValue()
{
    // Also where no read prepares it (an iterator's asCString): a text the
    // session's encoding could not carry is not answered from the cache.
    requireTextCarried();
    return m_value.sval.c_str();
}

const std::string& StringScalarDataView::internalGetStringValue()
{
    requireTextCarried();
    return m_value.sval;
}

void StringScalarDataView::frontendSetEmpty()
{
    // The value is the default now. One that did not reach the session
    // whole counts 0 all the same, but the cache holds none of its text: each
    // read fails alone (code 5) until a change notice or a write.
    m_cardinality = 0;
    m_uncarried.valueUncarried = !m_uncarried.defaultCarried;
    m_value.sval = m_uncarried.defaultCarried ? m_default.sval : std::string();
}

} // namespace duzo4rar
