/*
 * Gives the current value of an iteration as a double, through base class helpers, after the
 * constructor has told the ring which value type to expect.
 */
#include "data/DoubleIterator.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.DoubleIterator"));

// Kept at namespace scope because asDouble returns a reference, which would dangle if it named a
// local zero.
const double kNoValue = 0;

} // namespace

DoubleIterator::DoubleIterator(int dimension, MultiDimView* view, varnu::ICallBack* const& callBack, Filter* filter)
    : MultiDimIterator(dimension, view, callBack, filter)
{
    m_ring->expectValues<double>();
}

DoubleIterator::~DoubleIterator() {}

const double& DoubleIterator::asDouble()
{
    if (LOG4CXX_UNLIKELY(log4cxx::Logger::isTraceEnabledFor(logger)))
        trace(logger, ": asDouble()");
    return fastValue(kNoValue);
}

void DoubleIterator::getValue(double& value)
{
    LOG4CXX_TRACE(logger, logName() << ": getValue(double)");
    copyValue(value);
}

} // namespace duzo4rar
