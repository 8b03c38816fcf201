/*
 * Hands the host's reports on a run to the shared receiver, which ignores those numbered for
 * another run than the current one.
 */
#include "session/ProcedureCallBack.h"

#include "session/OneWayArguments.h"

#include "duveIds.h"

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

void ProcedureCallBack::notifyPacket(const int& methodId, TULK::IPacketExtractor& reader)
{
    serveOneWay(
        reader, [&](TULK::IPacketExtractor& arguments) { ProcedureCallBackSkeleton::notifyPacket(methodId, arguments); },
        [&](const OneWayArguments& arguments, const std::string& text) {
            int runNr = 0;
            // Argument 0 is the run number, and the receiver needs it to tell the current run from
            // an earlier one, so a finish report without a readable number ends no wait.
            if (methodId == DUVE::ProcedureCallBackIds::Method::Info::onProcedureFinished.id && arguments.number(0, runNr))
                m_shared->unreadableFinish(runNr, text);
        });
}

} // namespace duzo4rar
