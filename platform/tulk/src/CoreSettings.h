#ifndef TULK_IMPL_CORESETTINGS_H
#define TULK_IMPL_CORESETTINGS_H

#include "TextCodec.h"

#include <cstdint>

namespace TULK {
namespace impl {

// What a core's connections need of its configuration; fixed when the core
// is created and shared (read-only) with everything the core makes.
struct CoreSettings {
    CoreSettings(int64_t timeout, int64_t connectTimeout, const std::string& encoding, int64_t maxFrame,
                 bool perConnection, int connections, int64_t idleTimeout, int64_t budget)
        : timeoutMs(timeout), connectTimeoutMs(connectTimeout), codec(encoding), maxFrameSize(maxFrame),
          serialPerConnection(perConnection), maxConnections(connections), idleTimeoutMs(idleTimeout),
          frameBudget(budget)
    {
    }

    const int64_t timeoutMs;
    const int64_t connectTimeoutMs;
    const TextCodec codec;
    const int64_t maxFrameSize;
    // Served calls of one connection run one at a time, in arrival order.
    const bool serialPerConnection;
    // Greeted connections served at once; 0: no limit.
    const int maxConnections;
    // A listener's greeted connection that holds no per-peer object, has no
    // call in flight and has heard nothing for this long is dropped; 0: none.
    const int64_t idleTimeoutMs;
    // Bytes that unfinished large frames of all connections may hold; 0: no
    // bound (see FrameBudget).
    const int64_t frameBudget;
};

} // namespace impl
} // namespace TULK

#endif
