/*
 * Walks integer values by setting the base iterator's ring to int once, at construction, and
 * reading the current value by reference or by copy.
 */
#include "data/IntIterator.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.IntIterator"));

// A named constant rather than a literal, because asInt returns a reference that must outlive the
// call.
const int kNoValue = 0;

} // namespace

IntIterator::IntIterator(int dimension, MultiDimView* view, varnu::ICallBack* const& callBack, Filter* filter)
    : MultiDimIterator(dimension, view, callBack, filter)
{
    m_ring->expectValues<int>();
}

IntIterator::~IntIterator() {}

const int& IntIterator::asInt()
{
    if (LOG4CXX_UNLIKELY(log4cxx::Logger::isTraceEnabledFor(logger)))
        trace(logger, ": asInt()");
    return fastValue(kNoValue);
}

void IntIterator::getValue(int& value)
{
    LOG4CXX_TRACE(logger, logName() << ": getValue(int)");
    copyValue(value);
}

} // namespace duzo4rar
