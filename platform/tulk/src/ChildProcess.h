#ifndef TULK_IMPL_CHILDPROCESS_H
#define TULK_IMPL_CHILDPROCESS_H

#include "Common/Lock.h"
#include "Common/SmartPtr.h"
#include "Common/Time.h"
#include "TULK/Core.h"

#include <sys/types.h>

#include <memory>
#include <string>

namespace TULK {
namespace impl {

class ChildErrorOutput;
class Connection;
class CoreImpl;

// A process started by a core with posix_spawn (an argument vector, never a
// shell) and reached over an inherited socket pair: the child finds its end
// as the descriptor named by TULK_PARENT_FD (see ICore::acceptParent). Its
// standard error passes through this process (see ChildErrorOutput).
class ChildProcess : public IChildProcess {
public:
    // How long stop() waits after SIGTERM before it kills.
    static const int kGraceMs = 5000;
    // The descriptor number of the child's end in the child.
    static const int kChildFd = 3;

    // Starts the process and its connection; throws RuntimeException naming
    // the executable when it cannot be started.
    static Common::SmartPtr<ChildProcess> start(CoreImpl* core, IProcessStartInfo* info);
    ~ChildProcess() override;

    IObjectRegister* getObjectRegister() override;
    IConnection* getConnection() override;
    void stop() override;
    bool isRunning() override;
    int getProcessId() const override;
    bool waitForEnd(int64_t timeoutMs, std::string& how) override;

    // The two halves of stop(), so a core can stop all its children within
    // one grace period: close the connection and send SIGTERM; then wait
    // until the deadline, SIGKILL and reap.
    void terminate();
    void finish(Common::Time graceDeadline);

private:
    ChildProcess(pid_t pid, const std::string& name, Common::SmartPtr<Connection> connection,
                 std::unique_ptr<ChildErrorOutput> errors);
    // Under m_lock: reaps the child if it has ended (or waits for it).
    bool reapLocked(bool wait);

    const pid_t m_pid;
    const std::string m_name; // "child process <pid> (<executable>)"
    Common::SmartPtr<Connection> m_connection;
    const std::unique_ptr<ChildErrorOutput> m_errors;
    Common::LockImpl m_lock; // guards the reaping and the status below
    bool m_reaped;
    bool m_statusKnown;
    int m_status; // waitpid's status, once reaped by us
};

// Hands out ChildProcess objects of one core.
class ChildProcessFactory : public IChildProcessFactory {
public:
    explicit ChildProcessFactory(CoreImpl* core);
    IChildProcess* startProcess(IProcessStartInfo* info) override;

private:
    Common::SmartPtr<CoreImpl> m_core;
};

} // namespace impl
} // namespace TULK

#endif
