// Measures the remote-invocation layer against raw sockets, in one run:
//  - a two-way call with a small payload against a raw socket-pair
//    ping-pong between two threads;
//  - a one-way call carrying 1 MiB of doubles, which the served object reads
//    in place (IPacketExtractor::extractInPlace), against raw socket-pair
//    writes of the same bytes into a buffer.
// Goals: the round trip at most 1.5x the raw one, the bulk at least 85 % of
// raw, medians of the same run; each printed with whether it is met.
// Run it pinned to one CPU (taskset -c 0 build/release/bench/tulk_bench):
// unpinned, every cross-CPU wake-up of a halted CPU costs tens of
// microseconds and round trips become bimodal. Each measurement runs kRounds
// rounds and prints the fastest, the median and the slowest; waiting for the
// server's end of a round sleeps, so that it takes no CPU from what it
// measures.
#include "BenchSupport.h"

#include "TULK/TULK.h"

#include "Common/ConditionVariable.h"
#include "Common/Lock.h"
#include "Common/Time.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const int kRounds = 7;
int kPingCalls = 20000;
const size_t kPingBytes = 64;
int kBulkCalls = 300;
const size_t kBulkDoubles = (1 << 20) / sizeof(double);

const char* const kPingNames[] = {"n", "text", "returnValue", ""};
const char* const kBulkNames[] = {"values", ""};

using Bench::recvAll;
using Bench::Rounds;
using Bench::secondsSince;
using Bench::sendAll;

// Seconds per round trip of kPingBytes between two threads.
Rounds rawPingPong()
{
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    std::thread echo([&] {
        char buffer[kPingBytes];
        while (recvAll(sv[1], buffer, kPingBytes) && sendAll(sv[1], buffer, kPingBytes)) {
        }
    });
    char buffer[kPingBytes] = {};
    Rounds rounds;
    for (int r = 0; r < kRounds; ++r) {
        Common::Time start = Common::Time::Now();
        for (int i = 0; i < kPingCalls; ++i) {
            sendAll(sv[0], buffer, kPingBytes);
            recvAll(sv[0], buffer, kPingBytes);
        }
        rounds.add(secondsSince(start) / kPingCalls);
    }
    ::shutdown(sv[0], SHUT_RDWR);
    echo.join();
    ::close(sv[0]);
    ::close(sv[1]);
    return rounds;
}

// Bytes per second of 1 MiB writes read by another thread.
Rounds rawBulk()
{
    return Bench::rawBulk(kRounds, kBulkCalls, kBulkDoubles * sizeof(double));
}

// The served object: ping (two-way) and bulk (one-way).
class BenchServer : public virtual TULK::IObject, public virtual TULK::BaseSkeletonObject {
public:
    const int& getLocalObjectId() const override { return TULK::BaseSkeletonObject::getLocalObjectId(); }
    void heartbeat() override {}
    bool refersToSameObject(const TULK::IObject* other) const override { return other == this; }
    bool refersToSameObject(const TULK::ISkeletonObject* other) const override
    {
        return TULK::BaseSkeletonObject::refersToSameObject(other);
    }
    std::string getVersion() override { return "bench"; }
    const char* getActivateLogName() const override { return "Bench"; }
    int getMethodId(const char*) const override { return 2; }

    void notifyPacket(const int& methodId, TULK::IPacketExtractor& r) override
    {
        if (methodId != 3)
            return;
        // Read where it lies in the packet, as the library reads its large
        // lists; the first and last value are looked at.
        TULK::PackedList<double> values;
        r.begin(kBulkNames);
        r.extractInPlace(0, values);
        r.end();
        const bool whole = values.size() == kBulkDoubles && values[0] == 1.5 && values[kBulkDoubles - 1] == 1.5;
        Common::ScopedLock lock(m_lock);
        received += whole ? 1 : 0;
        if (received >= m_awaited)
            m_arrived.Signal();
    }

    // Sleeps until count bulk calls have arrived in all.
    void awaitReceived(int count)
    {
        Common::ScopedLock lock(m_lock);
        m_awaited = count;
        while (received < count)
            m_arrived.Wait();
    }
    int receivedCount()
    {
        Common::ScopedLock lock(m_lock);
        return received;
    }

    void invokePacket(const int& methodId, TULK::IPacketExtractor& r, TULK::IPacketInserter& w) override
    {
        if (methodId != 2)
            return;
        int n = 0;
        std::string text;
        r.begin(kPingNames);
        r.extract(0, n);
        r.extract(1, text);
        r.end();
        w.begin(kPingNames);
        w.insert(2, n + static_cast<int>(text.size()));
        w.end();
    }

private:
    Common::LockImpl m_lock;
    Common::ConditionVariable m_arrived{&m_lock};
    int received = 0;
    int m_awaited = 0;
};

class PingHandler : public TULK::ICompletionHandler {
public:
    int result = 0;
    void complete(TULK::IPacketExtractor& r) override
    {
        r.begin(kPingNames);
        r.extract(2, result);
        r.end();
    }
};

struct Layer {
    Layer()
        : server(TULK::ICore::createInstance(nullptr, TULK::ICore::standardConfig())),
          client(TULK::ICore::createInstance(nullptr, TULK::ICore::standardConfig())), served(new BenchServer)
    {
        server->activate(served.get(), "Server", 0);
        std::string url = server->listen(("unix:///tmp/tulk-bench-" + std::to_string(::getpid()) + ".sock").c_str());
        reg = client->connect(url.c_str(), 0);
        remote = reg->lookup("Server");
    }
    ~Layer()
    {
        remote = nullptr;
        reg = nullptr;
        client->shutdown(0);
        server->shutdown(0);
        server->deactivate(served.get());
    }
    Common::SmartPtr<TULK::ICore> server;
    Common::SmartPtr<TULK::ICore> client;
    Common::SmartPtr<BenchServer> served;
    Common::SmartPtr<TULK::IObjectRegister> reg;
    Common::SmartPtr<TULK::IRemoteObject> remote;
};

Rounds layerCall(Layer& layer)
{
    const TULK::MethodInfo ping{2, "ping"};
    const std::string text = "hello";
    Rounds rounds;
    for (int r = 0; r < kRounds; ++r) {
        Common::Time start = Common::Time::Now();
        for (int i = 0; i < kPingCalls; ++i) {
            PingHandler handler;
            Common::SmartPtr<TULK::IRemoteRequest> request(layer.remote->createRequest(ping, &handler, 0));
            TULK::IPacketInserter& w = request->getInserter();
            w.begin(kPingNames);
            w.insert(0, i);
            w.insert(1, text);
            w.end();
            request->send();
            if (handler.result != i + 5) {
                std::fprintf(stderr, "wrong answer\n");
                std::exit(1);
            }
        }
        rounds.add(secondsSince(start) / kPingCalls);
    }
    return rounds;
}

Rounds layerBulk(Layer& layer)
{
    const TULK::MethodInfo bulk{3, "bulk"};
    std::vector<double> values(kBulkDoubles, 1.5);
    Rounds rounds;
    for (int r = 0; r < kRounds; ++r) {
        const int before = layer.served->receivedCount();
        Common::Time start = Common::Time::Now();
        for (int i = 0; i < kBulkCalls; ++i) {
            Common::SmartPtr<TULK::IRemoteRequest> request(layer.remote->createRequest(bulk, nullptr, 0));
            TULK::IPacketInserter& w = request->getInserter();
            w.begin(kBulkNames);
            w.insert(0, values);
            w.end();
            request->send();
        }
        layer.served->awaitReceived(before + kBulkCalls);
        rounds.add(static_cast<double>(kBulkDoubles * sizeof(double)) * kBulkCalls / secondsSince(start));
    }
    return rounds;
}

} // namespace

// Optional arguments: the number of calls per round of each measurement.
int main(int argc, char** argv)
{
    if (argc > 1)
        kPingCalls = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        kBulkCalls = std::max(1, std::atoi(argv[2]));
    // A third argument "raw" or "layer" measures only that side (for
    // profiling); the ratios then make no sense.
    const std::string only = argc > 3 ? argv[3] : "";
    // Nothing the layer logs is wanted here.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    Rounds rawRtt;
    Rounds rawBandwidth;
    Rounds layerRtt;
    Rounds layerBandwidth;
    if (only != "layer") {
        rawRtt = rawPingPong();
        rawBandwidth = rawBulk();
    }
    if (only != "raw") {
        Layer layer;
        layerCall(layer); // warm-up
        layerRtt = layerCall(layer);
        layerBandwidth = layerBulk(layer);
    }
    const double us = 1e6;
    const double mib = 1 << 20;
    if (!rawRtt.v.empty())
        std::printf("round trip, small payload, raw socket pair: min %.2f, median %.2f, max %.2f us\n",
                    rawRtt.min() * us, rawRtt.median() * us, rawRtt.max() * us);
    if (!layerRtt.v.empty())
        std::printf("round trip, small payload, layer two-way call: min %.2f, median %.2f, max %.2f us\n",
                    layerRtt.min() * us, layerRtt.median() * us, layerRtt.max() * us);
    if (!rawBandwidth.v.empty())
        std::printf("bulk, 1 MiB of doubles, raw socket pair: min %.0f, median %.0f, max %.0f MiB/s\n",
                    rawBandwidth.min() / mib, rawBandwidth.median() / mib, rawBandwidth.max() / mib);
    if (!layerBandwidth.v.empty())
        std::printf("bulk, 1 MiB of doubles, layer one-way call: min %.0f, median %.0f, max %.0f MiB/s\n",
                    layerBandwidth.min() / mib, layerBandwidth.median() / mib, layerBandwidth.max() / mib);
    if (!rawRtt.v.empty() && !layerRtt.v.empty()) {
        const double rtt = layerRtt.median() / rawRtt.median();
        const double bulk = layerBandwidth.median() / rawBandwidth.median();
        std::printf("median round trip: %.2fx the raw time; goal <= 1.50x: %s\n", rtt, rtt <= 1.5 ? "met" : "NOT met");
        std::printf("median bulk: %.0f%% of raw; goal >= 85%%: %s\n", 100.0 * bulk, bulk >= 0.85 ? "met" : "NOT met");
    }
    return 0;
}
