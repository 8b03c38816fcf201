#include "data/BaseScalar.h"

#include "sets/KeptCopy.h"

#include "data/FetchScalarValue.h"

#include "session/Session.h"

#include <log4cxx/logger.h>

#include <vector>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.BaseScalar"));

// What the as operations of a kind the scalar does not serve refer to.
const int kNoInt = 0;
const double kNoDouble = 0.0;
const std::string kNoText;

} // namespace

BaseScalar::BaseScalar(DUVE::IData* remote, Session* session, const char* name)
    : InternalObject(InternalObjectType_Data, session, name),
      BaseData(remote, session, name),
      m_value(),
      m_default()
{
    m_errorHandler = new ErrorHandler(session->getUserCallBackSlot(), name);
}

BaseScalar::~BaseScalar() {}

varnu::DataType BaseScalar::getType()
{
    LOG4CXX_TRACE(logger, getName() << ": getType");
    return varnu::DataType_Scalar;
}

int BaseScalar::getDimension()
{
    LOG4CXX_TRACE(logger, getName() << ": getDimension");
    return 0;
}

int BaseScalar::getCardinality()
{
    LOG4CXX_TRACE(logger, getName() << ": getCardinality");
    return guardedCall(*m_errorHandler, -1, [&] {
        // A text the session's encoding cannot carry is counted without
        // being read: the count needs no text.
        if (m_cardinality < 0 && (m_uncarried.valueUncarried || !fetchValue()))
            return uncarriedCount(*m_errorHandler, *getOwningSession(), m_uncarried);
        // Known now (unless the host withheld the value): an element scalar
        // checks its number as every read does.
        if (m_cardinality >= 0)
            retrieveValue();
        return m_cardinality;
    });
}

// --- the cast errors of the kinds a scalar does not serve -------------------------

void BaseScalar::setValue(double)
{
    LOG4CXX_TRACE(logger, getName() << ": setValue(double)");
    m_errorHandler->eSetDouble(valuetype());
}

void BaseScalar::setValue(int)
{
    LOG4CXX_TRACE(logger, getName() << ": setValue(int)");
    m_errorHandler->eSetInt(valuetype());
}

void BaseScalar::setValue(const varnu::IElement*)
{
    LOG4CXX_TRACE(logger, getName() << ": setValue(element)");
    m_errorHandler->eSetElement(valuetype());
}

void BaseScalar::setValue(const char*)
{
    LOG4CXX_TRACE(logger, getName() << ": setValue(char*)");
    m_errorHandler->eSetChars(valuetype());
}

void BaseScalar::getValue(double&)
{
    LOG4CXX_TRACE(logger, getName() << ": getValue(double)");
    m_errorHandler->eGetDouble(valuetype());
}

void BaseScalar::getValue(int&)
{
    LOG4CXX_TRACE(logger, getName() << ": getValue(int)");
    m_errorHandler->eGetInt(valuetype());
}

void BaseScalar::getValue(varnu::IElement*)
{
    LOG4CXX_TRACE(logger, getName() << ": getValue(element)");
    m_errorHandler->eGetElement(valuetype());
}

void BaseScalar::getValue(std::string&)
{
    LOG4CXX_TRACE(logger, getName() << ": getValue(string)");
    m_errorHandler->eGetString(valuetype());
}

varnu::IElement* BaseScalar::createElementValue()
{
    LOG4CXX_TRACE(logger, getName() << ": createElementValue");
    m_errorHandler->eGetElement(valuetype());
    return nullptr;
}

const int& BaseScalar::asInt()
{
    LOG4CXX_TRACE(logger, getName() << ": asInt");
    m_errorHandler->eGetInt(valuetype());
    return kNoInt;
}

const double& BaseScalar::asDouble()
{
    LOG4CXX_TRACE(logger, getName() << ": asDouble");
    m_errorHandler->eGetDouble(valuetype());
    return kNoDouble;
}

const std::string& BaseScalar::asString()
{
    LOG4CXX_TRACE(logger, getName() << ": asString");
    m_errorHandler->eGetString(valuetype());
    return kNoText;
}

const varnu::IElement* BaseScalar::asElement()
{
    LOG4CXX_TRACE(logger, getName() << ": asElement");
    m_errorHandler->eGetElement(valuetype());
    return nullptr;
}

// --- the host ------------------------------------------------------------------------------

void BaseScalar::init()
{
    LOG4CXX_DEBUG(logger, getName() << ": init");
    try {
        DUVE::Status status;
        bool readOnly = false;
        // Tag 0 until the reply's value arrives (initTextNotCarried).
        m_value = DUVE::Value();
        try {
            m_data->initScalar(m_default, m_value, readOnly, status);
        } catch (const TULK::TextConversionException&) {
            // A text the session's encoding cannot carry: the scalar opens
            // (writable as far as the client knows: the host refuses a write
            // of a read-only one), and each read of its value fails alone
            // (code 5) until the text is one the encoding carries; its count
            // answers all the same (getCardinality).
            LOG4CXX_DEBUG(logger, getName() << ": its text cannot be carried by the session's encoding");
            initTextNotCarried(m_value, m_uncarried);
            m_readOnly = false;
            m_cardinality = -1;
            return;
        } catch (...) {
            m_errorHandler->onRemoteException("initScalar");
        }
        m_errorHandler->handleStatus(status);
        m_readOnly = readOnly;
        // A value the host withheld (too long for this session's frames)
        // leaves the scalar open, its value unknown.
        m_cardinality = valueWithheld(m_value, m_default) ? -1 : m_default != m_value ? 1 : 0;
    } catch (InternalException&) {
        // The scalar is gone after this; only the exception goes on.
        abandonInit();
        throw;
    }
}

void BaseScalar::abandonInit()
{
    LOG4CXX_DEBUG(logger, getName() << ": init failed, the scalar is closed");
    BaseData::onSingleClose();
    delete this;
}

void BaseScalar::onChanged(int)
{
    LOG4CXX_DEBUG(logger, getName() << ": onChanged");
    m_cardinality = -1;
    m_uncarried.valueUncarried = false;
}

void BaseScalar::retrieveValue()
{
    if (KeptCopy::answersValue(m_cardinality >= 0))
        return;
    if (!fetchValue())
        textNotCarried(*m_errorHandler, *getOwningSession());
}

bool BaseScalar::fetchValue()
{
    LOG4CXX_DEBUG(logger, getName() << ": fetching the value");
    return fetchScalarValue(*m_errorHandler, *m_data, m_value, m_default, m_cardinality, m_uncarried);
}

void BaseScalar::sendValue(const DUVE::Valuerecord& value)
{
    DUVE::Status status;
    try {
        m_data->setScalarValue(value, status);
    } catch (...) {
        m_errorHandler->onRemoteException("setValue");
    }
    m_errorHandler->handleStatus(status);
}

void BaseScalar::markWritten()
{
    getOwningSession()->setScalarDirty(this);
}

} // namespace duzo4rar
