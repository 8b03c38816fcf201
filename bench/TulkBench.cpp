// Measures the remote-invocation layer against raw sockets, in one run:
//  - a two-way call with a small payload against a raw socket-pair
//    ping-pong between two threads;
//  - a one-way call carrying 1 MiB of doubles against raw socket-pair writes
//    of the same bytes.
// Run it pinned to one CPU (taskset -c 0 build/release/bench/tulk_bench):
// unpinned, every cross-CPU wake-up of a halted CPU costs tens of
// microseconds and round trips become bimodal.
#include "TULK/TULK.h"

#include "Common/Time.h"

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

const int kRounds = 5;
int kPingCalls = 20000;
const size_t kPingBytes = 64;
int kBulkCalls = 300;
const size_t kBulkDoubles = (1 << 20) / sizeof(double);

const char* const kNoNames[] = {""};
const char* const kPingNames[] = {"n", "text", "returnValue", ""};
const char* const kBulkNames[] = {"values", ""};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double secondsSince(Common::Time start)
{
    return static_cast<double>((Common::Time::Now() - start).InMicroseconds()) / 1e6;
}

bool sendAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool recvAll(int fd, char* p, size_t n)
{
    while (n > 0) {
        ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Seconds per round trip of kPingBytes between two threads.
double rawPingPong()
{
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    std::thread echo([&] {
        char buffer[kPingBytes];
        while (recvAll(sv[1], buffer, kPingBytes) && sendAll(sv[1], buffer, kPingBytes)) {
        }
    });
    char buffer[kPingBytes] = {};
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
        Common::Time start = Common::Time::Now();
        for (int i = 0; i < kPingCalls; ++i) {
            sendAll(sv[0], buffer, kPingBytes);
            recvAll(sv[0], buffer, kPingBytes);
        }
        rounds.push_back(secondsSince(start) / kPingCalls);
    }
    ::shutdown(sv[0], SHUT_RDWR);
    echo.join();
    ::close(sv[0]);
    ::close(sv[1]);
    return median(rounds);
}

// Bytes per second of 1 MiB writes read by another thread.
double rawBulk()
{
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    const size_t bytes = kBulkDoubles * sizeof(double);
    std::vector<double> values(kBulkDoubles, 1.5);
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
        std::thread reader([&] {
            std::vector<char> in(bytes);
            for (int i = 0; i < kBulkCalls; ++i)
                recvAll(sv[1], in.data(), bytes);
        });
        Common::Time start = Common::Time::Now();
        for (int i = 0; i < kBulkCalls; ++i)
            sendAll(sv[0], reinterpret_cast<const char*>(values.data()), bytes);
        reader.join();
        rounds.push_back(static_cast<double>(bytes) * kBulkCalls / secondsSince(start));
    }
    ::close(sv[0]);
    ::close(sv[1]);
    return median(rounds);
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
        std::vector<double> values;
        r.begin(kBulkNames);
        r.extract(0, values);
        r.end();
        received += values.size() == kBulkDoubles ? 1 : 0;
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

    std::atomic<int> received{0};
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

double layerCall(Layer& layer)
{
    const TULK::MethodInfo ping{2, "ping"};
    const std::string text = "hello";
    std::vector<double> rounds;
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
        rounds.push_back(secondsSince(start) / kPingCalls);
    }
    return median(rounds);
}

double layerBulk(Layer& layer)
{
    const TULK::MethodInfo bulk{3, "bulk"};
    std::vector<double> values(kBulkDoubles, 1.5);
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
        const int before = layer.served->received;
        Common::Time start = Common::Time::Now();
        for (int i = 0; i < kBulkCalls; ++i) {
            Common::SmartPtr<TULK::IRemoteRequest> request(layer.remote->createRequest(bulk, nullptr, 0));
            TULK::IPacketInserter& w = request->getInserter();
            w.begin(kBulkNames);
            w.insert(0, values);
            w.end();
            request->send();
        }
        while (layer.served->received < before + kBulkCalls)
            std::this_thread::yield();
        rounds.push_back(static_cast<double>(kBulkDoubles * sizeof(double)) * kBulkCalls / secondsSince(start));
    }
    return median(rounds);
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
    double rawRtt = 1;
    double rawBandwidth = 1;
    double layerRtt = 1;
    double layerBandwidth = 1;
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
    std::printf("round trip, small payload: raw socket pair %.2f us, layer two-way call %.2f us: %.2fx the raw time\n",
                rawRtt * 1e6, layerRtt * 1e6, layerRtt / rawRtt);
    std::printf("bulk, 1 MiB of doubles:    raw socket pair %.0f MiB/s, layer one-way call %.0f MiB/s: %.0f%% of raw\n",
                rawBandwidth / (1 << 20), layerBandwidth / (1 << 20), 100.0 * layerBandwidth / rawBandwidth);
    return 0;
}
