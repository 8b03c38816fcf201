// Measures the client's identifier data alone, against the in-process mock
// host (which answers every flush on the calling thread), in one run:
//  - buffered setValue(ITuple*, double) into the default view of a 2-D
//    double identifier: 10 million calls cycling through tuples made before
//    timing; values per second and heap allocations per call (counted by a
//    replaced global operator new), whose goal is the buffer's growth steps
//    only;
//  - whole-array setValues of one million doubles: values per second, and
//    the bytes the flushes carried per value against the flush payload's own
//    size per value (4 per position and 8 per double: no copy beyond it).
// Run it pinned to one CPU (taskset -c 0 build/release/bench/data_bench).
// Each measurement runs kRounds rounds and prints the fastest, the median and
// the slowest.
#include "BenchSupport.h"

#include "data/MultiDimAdmin.h"
#include "session/Config.h"
#include "session/Session.h"
#include "sets/Element.h"
#include "sets/ElNr.h"
#include "sets/Tuple.h"
#include "testhost/MockData.h"
#include "testhost/MockSession.h"
#include "testhost/TestWorld.h"

#include "Common/SmartPtr.h"
#include "Common/Time.h"
#include "TULK/TULK.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<long> g_allocations(0);

} // namespace

// Every allocation of the process is counted; the benchmark reads the count
// around what it measures.
void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

const int kRounds = 5;
const int kSetValueCalls = 10000000;
const int kSide = 1000;
const int kTuples = 1024;

using Bench::Rounds;
using Bench::secondsSince;

// The mock identifier "X", counting the bytes of the flushes it receives.
class CountingData : public duzo4rar::MockData<2> {
public:
    explicit CountingData(duzo4rar::MockSession* session)
        : duzo4rar::MockData<2>(duzo4rar::RemoteDoubleMultiDim, session, "X", false, duzo4rar::MockDouble)
    {
    }
    void flushDoubles(const int& requestNr, const std::vector<int>& tuples, const std::vector<double>& values) override
    {
        bytes += tuples.size() * sizeof(int) + values.size() * sizeof(double);
        entries += values.size();
        endFlush(requestNr);
    }
    std::size_t bytes = 0;
    std::size_t entries = 0;
};

// A session on the mock host with "X", a 2-D double identifier over two
// integer subsets of kSide elements each (a domain of a million tuples), at
// the default MaxTransmitSize and MaxBufferSize.
struct World {
    World()
    {
        mockSession = new duzo4rar::MockSession();
        std::vector<duzo4rar::ElNr> numbers;
        for (int v = 1; v <= kSide; ++v)
            numbers.push_back(v + duzo4rar::IntegerElNrOffset);
        for (const char* name : {"A", "B"}) {
            mockSession->addData(duzo4rar::TestWorld::makeSubSet(mockSession.get(), name, numbers.data(), kSide,
                                                                 "Integers", false, duzo4rar::RemoteIntegerSubSet),
                                 nullptr);
        }
        data = new CountingData(mockSession.get());
        const char* domains[] = {"A", "B"};
        const char* roots[] = {"Integers", "Integers"};
        data->setDomainNames(domains, roots);
        mockSession->addData(data, nullptr);
        Common::SmartPtr<TULK::IConfig> tulkConfig(TULK::ICore::standardConfig());
        Common::SmartPtr<TULK::ICore> core(TULK::ICore::createInstance(nullptr, tulkConfig.get()));
        duzo4rar::Config config;
        session = new duzo4rar::Session(&config, core.get(), mockSession.get());
        x = session->openMultiDim("X");
    }
    ~World() { session->close(); }

    Common::SmartPtr<duzo4rar::MockSession> mockSession;
    CountingData* data = nullptr;
    duzo4rar::Session* session = nullptr;
    varnu::IMultiDimData* x = nullptr;
};

// The buffered setValue calls: values per second (millions) and heap
// allocations per call, per round.
void measureSetValue(int rounds, Rounds& rate, Rounds& allocations)
{
    World world;
    std::vector<varnu::ITuple*> tuples;
    for (int i = 0; i < kTuples; ++i) {
        varnu::ITuple* tuple = world.x->createTuple();
        dynamic_cast<duzo4rar::Tuple*>(tuple)->internalGetElement(0)->setElementNr(1 + i % kSide +
                                                                                   duzo4rar::IntegerElNrOffset);
        dynamic_cast<duzo4rar::Tuple*>(tuple)->internalGetElement(1)->setElementNr(1 + i / 7 % kSide +
                                                                                   duzo4rar::IntegerElNrOffset);
        tuples.push_back(tuple);
    }
    for (int round = 0; round < rounds; ++round) {
        world.x->sync();
        const long before = g_allocations.load();
        const Common::Time start = Common::Time::Now();
        for (int i = 0; i < kSetValueCalls; ++i)
            world.x->setValue(tuples[static_cast<size_t>(i & (kTuples - 1))], static_cast<double>(i));
        const double seconds = secondsSince(start);
        allocations.add(static_cast<double>(g_allocations.load() - before) / kSetValueCalls);
        rate.add(kSetValueCalls / seconds / 1e6);
    }
    for (varnu::ITuple* tuple : tuples)
        tuple->close();
}

void benchSetValue()
{
    Rounds rate;
    Rounds allocations;
    measureSetValue(kRounds, rate, allocations);
    // Per flush of 65536 entries (MaxTransmitSize / 16 bytes): 14 doubling
    // steps of the two arrays.
    const double growthOnly = 2.0 * 14 / 65536;
    std::printf("setValue(ITuple*, double), buffered, %d calls per round:\n", kSetValueCalls);
    std::printf("  values per second: %.1f million (fastest %.1f, slowest %.1f); goal >= 20 million: %s\n",
                rate.median(), rate.max(), rate.min(), rate.median() >= 20 ? "met" : "NOT met");
    std::printf("  heap allocations per call: %.6f (the growth steps alone: %.6f); goal: growth steps only: %s\n",
                allocations.median(), growthOnly, allocations.median() <= growthOnly * 2 ? "met" : "NOT met");
}

// The whole-array setValues of a million doubles: values per second of
// each round, and the bytes the flushes carried per value.
Rounds measureSetValues(int rounds, double& bytesPerValue)
{
    World world;
    std::vector<double> values(static_cast<size_t>(kSide) * kSide);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>(i);
    Rounds rate;
    for (int round = 0; round < rounds; ++round) {
        world.data->bytes = 0;
        world.data->entries = 0;
        const Common::Time start = Common::Time::Now();
        world.x->setValues(values.data(), static_cast<int>(values.size()));
        world.x->sync();
        const double seconds = secondsSince(start);
        rate.add(static_cast<double>(values.size()) / seconds / 1e6);
        bytesPerValue = static_cast<double>(world.data->bytes) / static_cast<double>(world.data->entries);
    }
    return rate;
}

void benchSetValues()
{
    double bytesPerValue = 0;
    const Rounds rate = measureSetValues(kRounds, bytesPerValue);
    const double payload = 2 * sizeof(int) + sizeof(double);
    std::printf("setValues of %d doubles:\n", kSide * kSide);
    std::printf("  values per second: %.1f million (fastest %.1f, slowest %.1f)\n", rate.median(), rate.max(),
                rate.min());
    std::printf("  bytes sent per value: %.1f, the flush payload's own: %.1f; goal: no extra copy beyond the "
                "payload: %s\n",
                bytesPerValue, payload, bytesPerValue <= payload ? "met" : "NOT met");
}

} // namespace

// With the argument "writer" (and optionally the rounds), the whole-array
// setValues as this program measures it without arguments (after the
// buffered setValue rounds, untimed here), printed as one line for
// e2e_bench, which times the library's writer alone this way beside its
// end-to-end write: "writer alone: <median ns a value>".
int main(int argc, char** argv)
{
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    if (argc > 1 && std::string(argv[1]) == "writer") {
        const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kRounds;
        Rounds unused;
        measureSetValue(1, unused, unused);
        double bytesPerValue = 0;
        const Rounds rate = measureSetValues(rounds, bytesPerValue);
        std::printf("writer alone: %.4f\n", 1e3 / rate.median());
        return 0;
    }
    benchSetValue();
    benchSetValues();
    return 0;
}
