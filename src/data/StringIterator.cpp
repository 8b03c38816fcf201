/*
 * Reads the current text of a value iterator in three forms. Each public reader runs carriedValue
 * inside guardedCall on the ring, which supplies the fallback when a failure is let pass.
 */
#include "data/StringIterator.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.StringIterator"));

const std::string kNoValue;

} // namespace

StringIterator::StringIterator(int dimension, MultiDimView* view, varnu::ICallBack* const& callBack, Filter* filter)
    : MultiDimIterator(dimension, view, callBack, filter)
{
    m_ring->expectValues<std::string>();
}

StringIterator::~StringIterator() {}

const std::string& StringIterator::asString()
{
    if (LOG4CXX_UNLIKELY(log4cxx::Logger::isTraceEnabledFor(logger)))
        trace(logger, ": asString()");
    // The lambda returns an address, so the caller gets a reference to the block's own text, not a
    // copy; the fallback is the namespace-level kNoValue, which outlives the call.
    return *guardedCall(*m_ring, &kNoValue, [this] { return &carriedValue(); });
}

const char* StringIterator::asCString()
{
    LOG4CXX_TRACE(logger, logName() << ": asCString()");
    return guardedCall(*m_ring, static_cast<const char*>(nullptr), [this] { return carriedValue().c_str(); });
}

void StringIterator::getValue(std::string& value)
{
    LOG4CXX_TRACE(logger, logName() << ": getValue(std::string)");
    guardedCall(*m_ring, [&] { value = carriedValue(); });
}

const std::string& StringIterator::carriedValue() const
{
    const std::string& value = currentValue<std::string>();
    // Checked before the reference leaves, so no reader hands out a text that was not carried.
    requireCarried();
    return value;
}

} // namespace duzo4rar
