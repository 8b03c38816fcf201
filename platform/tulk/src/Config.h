#ifndef TULK_IMPL_CONFIG_H
#define TULK_IMPL_CONFIG_H

#include "WireFormat.h"

#include "Common/Lock.h"
#include "TULK/Core.h"

#include <string>

namespace TULK {
namespace impl {

// The settings of a core. Defaults: time-out 10000 ms, connect time-out
// kDefaultConnectTimeoutMs, "UTF-8", heartbeat interval 5000 ms and time-out 3000 ms, 4
// worker threads, frames of at most 64 MiB, no serial dispatch of either
// kind, no limit of connections, no idle time-out, no budget of unfinished
// frames. The communication configuration (read/write) is a JSON object with
// the keys "workerThreads", "heartbeatInterval", "heartbeatTimeout",
// "maxFrameSize", "serialDispatch", "serialPerConnection", "maxConnections",
// "idleTimeout" and "frameBudget". The heartbeat settings are
// kept for the session's liveness check; the layer itself does not use
// them.
//
// A core keeps a frozen copy: its settings are fixed when it is created, so
// the setters of a frozen configuration throw InvalidUseException.
class Config : public IConfig {
public:
    Config();
    // An unfrozen copy of any configuration.
    explicit Config(const IConfig& other);

    void setConnectTimeout(int64_t ms) override;
    int64_t getConnectTimeout() const override;
    void setTimeout(int64_t ms) override;
    int64_t getTimeout() const override;
    void setCharacterEncoding(const char* encoding) override;
    const char* getCharacterEncoding() const override;
    void read(std::istream& in) override;
    void write(std::ostream& out) const override;
    int64_t getHeartbeatInterval() const override;
    int64_t getHeartbeatTimeout() const override;
    int getWorkerThreads() const override;
    int64_t getMaxFrameSize() const override;
    bool getSerialDispatch() const override;
    bool getSerialPerConnection() const override;
    int getMaxConnections() const override;
    int64_t getIdleTimeout() const override;
    int64_t getFrameBudget() const override;

    void freeze();

    // Limits of the settings.
    static const int kMaxWorkerThreads = 256;
    static const int64_t kMinFrameSize = wire::kMinFrameLimit;
    static const int64_t kMaxFrameSize = int64_t(1) << 30;
    static const int kMaxConnectionLimit = 1000000;
    static const int64_t kMaxFrameBudget = int64_t(1) << 40;

private:
    void checkWritable() const;

    mutable Common::LockImpl m_lock;
    bool m_frozen;
    int64_t m_connectTimeout;
    int64_t m_timeout;
    std::string m_encoding;
    int64_t m_heartbeatInterval;
    int64_t m_heartbeatTimeout;
    int m_workerThreads;
    int64_t m_maxFrameSize;
    bool m_serialDispatch;
    bool m_serialPerConnection;
    int m_maxConnections;
    int64_t m_idleTimeout;
    int64_t m_frameBudget;
};

} // namespace impl
} // namespace TULK

#endif
