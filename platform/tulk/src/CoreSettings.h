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
                 bool perConnection, int connections)
        : timeoutMs(timeout), connectTimeoutMs(connectTimeout), codec(encoding), maxFrameSize(maxFrame),
          serialPerConnection(perConnection), maxConnections(connections)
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
};

} // namespace impl
} // namespace TULK

#endif
