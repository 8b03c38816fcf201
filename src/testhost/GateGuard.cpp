#include "testhost/GateGuard.h"

#include "testhost/MockBaseData.h"
#include "testhost/RunThreadState.h"

namespace duzo4rar {

GateGuard::GateGuard() : m_gates(), m_delays(), m_mocks() {}

GateGuard::GateGuard(RunThreadState& gate) : GateGuard()
{
    reopenOnExit(gate);
}

GateGuard::~GateGuard()
{
    // Every gate first: a delay or mock thread may wait at any of them.
    for (RunThreadState* gate : m_gates)
        gate->activate();
    for (ThreadDelay* delay : m_delays)
        delay->join();
    for (MockBaseData* mock : m_mocks)
        mock->waitForThreadsToStop();
}

void GateGuard::reopenOnExit(RunThreadState& gate)
{
    m_gates.push_back(&gate);
}

void GateGuard::joinOnExit(ThreadDelay& delay)
{
    m_delays.push_back(&delay);
}

void GateGuard::joinOnExit(MockBaseData& mock)
{
    m_mocks.push_back(&mock);
}

} // namespace duzo4rar
