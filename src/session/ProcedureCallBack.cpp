#include "session/ProcedureCallBack.h"

namespace duzo4rar {

ProcedureCallBack::ProcedureCallBack(ProcedureShared* shared) : m_shared(shared) {}

ProcedureCallBack::~ProcedureCallBack() {}

void ProcedureCallBack::onProcedureFinished(const int& runNr, const int& result, const DUVE::Status& status)
{
    m_shared->finished(runNr, result, status);
}

void ProcedureCallBack::onProcedureCancelled(const int& runNr)
{
    m_shared->cancelled(runNr);
}

} // namespace duzo4rar
