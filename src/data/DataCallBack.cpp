/*
 * Hands each flush answer to the shared state, which judges whether anything is still pending, and
 * deactivates the object when the returned flag says so.
 */
#include "data/DataCallBack.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {
log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.DataCallBack"));
}

DataCallBack::DataCallBack(SharedMultiDim* shared) : m_shared(shared), m_deactivateWhenFinished(false) {}

DataCallBack::~DataCallBack() {}

void DataCallBack::flushComplete(const int32_t& requestNr, const DUVE::Status& status)
{
    LOG4CXX_TRACE(logger, m_shared->getName() << ": flushComplete( reqnr:" << requestNr << ")");
    // deactivate() runs after the shared state has returned, so this call adds nothing to the time
    // its lock is held.
    if (m_shared->flushComplete(requestNr, status, m_deactivateWhenFinished))
        deactivate();
}

void DataCallBack::onData(const int32_t&, const int32_t&, const int32_t&, const std::vector<int>&,
                          const DUVE::Status&)
{
}

void DataCallBack::deactivateIfFinished()
{
    // True means idle: no later answer would come to deactivate the object, so it happens here.
    if (m_shared->idleOrMark(m_deactivateWhenFinished))
        deactivate();
}

void DataCallBack::onTimeOut()
{
    // Taken: an answer arriving meanwhile does not deactivate it again.
    if (m_deactivateWhenFinished.exchange(false))
        deactivate();
}

} // namespace duzo4rar
