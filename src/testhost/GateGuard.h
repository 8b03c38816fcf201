#ifndef DUZO4RAR_GATEGUARD_H
#define DUZO4RAR_GATEGUARD_H

#include <vector>

namespace duzo4rar {

class MockBaseData;
class RunThreadState;
class ThreadDelay;

// Ends what a test started at its gates when the test's scope ends, however
// it ends (an assertion failure or an exception included): the destructor
// opens every gate handed to it, then joins every delay thread and then the
// call-back threads of every data mock handed to it, each list in the order
// given. So a test that fails with a gate closed neither hangs nor leaves a
// thread waiting at a gate that is about to be destroyed.
//
// Declare the guard after the gates and delays it guards (locals are
// destroyed in reverse order), and hand it every gate a guarded thread may
// wait at: a delay's target (and for a ChainedThreadDelay its next delay's
// target, the next delay joined after the chained one) and each guarded
// mock's gate. Gates, delays and mocks are not owned and must outlive the
// guard. A guarded mock must start no thread at a local gate after the guard
// has ended: register it with another gate first if it will.
//
// Test thread only; takes no lock of its own (opening a gate takes the
// gate's).
class GateGuard {
public:
    GateGuard();
    // Guards the gate from the start.
    explicit GateGuard(RunThreadState& gate);
    ~GateGuard();
    GateGuard(const GateGuard&) = delete;
    GateGuard& operator=(const GateGuard&) = delete;

    void reopenOnExit(RunThreadState& gate);
    // The delay is joined on exit (a delay never started is skipped).
    void joinOnExit(ThreadDelay& delay);
    // The mock's call-back threads are joined and deleted on exit.
    void joinOnExit(MockBaseData& mock);

private:
    std::vector<RunThreadState*> m_gates;
    std::vector<ThreadDelay*> m_delays;
    std::vector<MockBaseData*> m_mocks;
};

} // namespace duzo4rar

#endif
