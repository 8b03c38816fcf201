// Measures the library end to end against the stand-in host, which it starts
// through openSession's start road and which opens the project "bench" ("X":
// doubles over I x J, a million entries, every tuple present), in one run:
//  (a) whole-array setValues of the million values until sync() returns,
//      against a raw socket-pair copy of the bytes the flushes carry (a
//      position of 4 bytes per domain set and a double per value); then,
//      for the floor of (a), the host's store applying the same flush in
//      this process, with no transport around it;
//  (b) one iterator pass over all entries (next() and asDouble(), with a
//      large TuplesAhead), against a raw copy of the bytes the blocks carry
//      (the same 16 per entry); then, for the floor of (b), the same loop
//      alone over a block already received;
//  (c) buffered setValue by tuple into the default view, every tuple once in
//      row-major order (the tuple's integers set as an application sets
//      them), until sync() returns: values per second.
// Every pass of (b) checks the sum of the values the last write of (a) left,
// and a last pass checks what (c) wrote: a figure of a wrong result is no
// figure.
//
// Goals. (a) and (b) are held against the bound of their own passes, the
// passes over the data that neither can avoid, each timed alone in the same
// run, per value:
//  (a) the library's whole-array writer alone (data_bench's setValues
//      against the in-process mock host, run as a child process), the
//      host's store alone, and the raw copy of the value's bytes; goal: at
//      least 0.75 of that bound;
//  (b) the loop alone, the host's cut of the blocks alone (its store
//      reading the whole array block by block, in this process), and the
//      raw copy of the entry's bytes; goal: at least 0.85 of that bound;
//  (c) at least 5 million values a second.
// The ratios to raw are printed too, without a goal. Then (a) and (b) once
// more unpinned: every thread of the bench and of the host may run on any
// CPU, as applications run them; held against the pinned run's bounds, and
// the goal that unpinned is not slower than pinned.
//
// Beside each figure, what lies between the two sides and no bound counts:
// the rounds' spread (slowest to fastest, as a share of the median: a
// machine's other work shows there first), and per pass the context
// switches of both processes' threads (each a turn between sender and
// receiver, or a wait for a block) and the page faults (fresh memory).
//
// Run it pinned to one CPU (taskset -c 0 build/release/bench/e2e_bench): the
// host process it starts inherits the pinning, so the library, the host and
// the raw copy share that CPU. Each measurement runs kRounds rounds and
// prints the fastest, the median and the slowest; (a) and (b), pinned and
// unpinned, run a warm-up pass first, as the raw copy a warm-up round,
// whose time and page faults are printed apart. The ratios compare medians
// measured in the same run. Figures are printed, never asserted. Exit code 1
// with the message when the session fails or a check does not hold.
#include "BenchSupport.h"

#include "Common/Time.h"
#include "DemoProject.h"
#include "ProjectStore.h"
#include "StoreTypes.h"
#include "Varnu.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bench::Rounds;
using Bench::secondsSince;

// Rounds of each measurement; a second argument changes it (for profiling,
// where the start-up must not dominate).
int kRounds = 5;
// The project a session opens: the host's "bench", whose I and J are 1 to
// kSide; the "sizes" run opens the same project at other sizes.
const char* kProject = e8host::BenchProject::kName;
int kSide = e8host::BenchProject::kSide;
size_t kEntries = static_cast<size_t>(kSide) * kSide;
// Bytes per entry on the wire, flush and block alike: two positions and a
// double.
const size_t kEntryBytes = 2 * sizeof(int) + sizeof(double);
// A pass's cost per entry at another size against its cost at a million
// entries: at most this much ("sizes").
const double kFlat = 1.25;
// Tuples a block: the host's cap.
const int kTuplesAhead = 65536;
// The raw copy's writes: 1 MiB each.
const size_t kRawChunk = 1 << 20;

// Fails the run: a figure measured past a failure would mean nothing.
void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// Calls each with the /proc folder of every thread of process pid ("self"
// for this one).
void forEachThread(const std::string& pid, const std::function<void(const std::string& folder)>& each)
{
    const std::string dir = "/proc/" + pid + "/task";
    DIR* tasks = ::opendir(dir.c_str());
    if (!tasks)
        fail(dir + " cannot be read");
    while (dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] != '.')
            each(dir + "/" + task->d_name);
    }
    ::closedir(tasks);
}

// The host process this one started (its child named "varnusdk_e8host").
pid_t hostPid()
{
    std::vector<int> children;
    forEachThread("self", [&](const std::string& folder) {
        std::ifstream list(folder + "/children");
        int pid = 0;
        while (list >> pid)
            children.push_back(pid);
    });
    for (int pid : children) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "varnusdk_e8host")
            return pid;
    }
    fail("no host process among this process's children");
    return 0;
}

// Returns once no host process is among this process's children (the host
// of a closed session ends on its own; at most 30 s).
void waitNoHost()
{
    for (int i = 0; i < 3000; ++i) {
        try {
            hostPid();
        } catch (const std::runtime_error&) {
            return;
        }
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    fail("the host of a closed session did not end");
}

// The CPU clock of that process.
clockid_t hostCpuClock(pid_t host)
{
    clockid_t clock;
    if (::clock_getcpuclockid(host, &clock) != 0)
        fail("the host's CPU clock cannot be read");
    return clock;
}

// Lets every thread of process pid run on every CPU of the machine.
void unpin(pid_t pid)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (long c = 0; c < cpus && c < CPU_SETSIZE; ++c)
        CPU_SET(static_cast<int>(c), &all);
    forEachThread(std::to_string(pid), [&](const std::string& folder) {
        const int tid = std::atoi(folder.c_str() + folder.rfind('/') + 1);
        if (tid > 0)
            ::sched_setaffinity(tid, sizeof all, &all);
    });
}

// What the kernel counted for both processes, this one and the host: the
// context switches of every thread (a thread that gave up its CPU to wait
// and one the scheduler took it from) and the minor page faults (first
// touches of fresh memory).
struct KernelCounts {
    double switches = 0;
    double faults = 0;
};

// The sum of "name: n" over the status files of the host's threads.
double hostThreadsCount(pid_t host, const char* name)
{
    const std::string key = std::string(name) + ":";
    double sum = 0;
    forEachThread(std::to_string(host), [&](const std::string& folder) {
        std::ifstream status(folder + "/status");
        std::string word;
        while (status >> word) {
            if (word == key) {
                double n = 0;
                status >> n;
                sum += n;
            }
        }
    });
    return sum;
}

KernelCounts kernelCounts(pid_t host)
{
    KernelCounts counts;
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    counts.switches = static_cast<double>(self.ru_nvcsw + self.ru_nivcsw) +
                      hostThreadsCount(host, "voluntary_ctxt_switches") +
                      hostThreadsCount(host, "nonvoluntary_ctxt_switches");
    // The host's minor faults, all its threads: field 10 of its stat, after
    // the name in parentheses.
    std::ifstream stat("/proc/" + std::to_string(host) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int k = 3; k <= 10 && rest >> field; ++k) {
    }
    counts.faults = static_cast<double>(self.ru_minflt) + std::atof(field.c_str());
    return counts;
}

// Per round, items per second of elapsed time and of the CPU time both
// processes spent, this one and the host, and the kernel's counts per
// round.
struct Meter {
    // firstApart: the first pass is a warm-up, timed and counted apart (its
    // time and page faults printed beside the rounds, not among them), as
    // the raw copy's first round is left out: the first pass of a
    // connection touches the memory the later ones reuse (the host's frame
    // buffers, the store's room), and would otherwise weigh in the median
    // of a few rounds.
    Meter(pid_t host, clockid_t clock, bool firstApart = false)
        : hostPid(host), hostClock(clock), warmUp(firstApart), warmUpLeft(firstApart)
    {
    }
    // The passes to run: kRounds, and the warm-up when there is one.
    int passes() const { return kRounds + (warmUp ? 1 : 0); }
    void start()
    {
        countsStart = kernelCounts(hostPid);
        cpuStart = cpu();
        begin = Common::Time::Now();
    }
    void stop(size_t items)
    {
        const double seconds = secondsSince(begin);
        const double cpuSeconds = cpu() - cpuStart;
        const KernelCounts now = kernelCounts(hostPid);
        if (warmUpLeft) {
            warmUpLeft = false;
            firstNs = seconds * 1e9 / static_cast<double>(items);
            firstFaults = now.faults - countsStart.faults;
            return;
        }
        elapsed.add(static_cast<double>(items) / seconds);
        perCpu.add(static_cast<double>(items) / cpuSeconds);
        switches.add(now.switches - countsStart.switches);
        faults.add(now.faults - countsStart.faults);
    }
    double cpu() const { return Bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) + Bench::cpuSeconds(hostClock); }

    pid_t hostPid;
    clockid_t hostClock;
    Common::Time begin;
    double cpuStart = 0;
    KernelCounts countsStart;
    Rounds elapsed;
    Rounds perCpu;
    Rounds switches;
    Rounds faults;
    bool warmUp;
    bool warmUpLeft;
    double firstNs = 0;
    double firstFaults = 0;
};

// Returns once this process and the host have spent less than a
// millisecond of CPU time in 20 ms (at most 10 s): the blocks asked for
// have arrived.
void waitIdle(clockid_t host)
{
    const auto busy = [host] { return Bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) + Bench::cpuSeconds(host); };
    double before = busy();
    for (int i = 0; i < 500; ++i) {
        const timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
        const double now = busy();
        if (now - before < 1e-3)
            return;
        before = now;
    }
}

// The sum of the values of x, in one iterator pass.
double iterateSum(varnu::IMultiDimData* x, size_t& count)
{
    varnu::IIterator* it = x->createIterator(kTuplesAhead);
    double sum = 0;
    count = 0;
    while (it->next()) {
        sum += it->asDouble();
        ++count;
    }
    it->close();
    return sum;
}

// The sum of 0.5 + k + shift over k < kEntries: exact in doubles.
double arraySum(double shift)
{
    const double n = static_cast<double>(kEntries);
    return n * (n - 1) / 2 + n * (0.5 + shift);
}

void checkSum(varnu::IMultiDimData* x, double expected, const char* what)
{
    size_t count = 0;
    const double sum = iterateSum(x, count);
    if (count != kEntries || sum != expected) {
        fail(std::string(what) + ": the iterator gave " + std::to_string(count) + " entries summing to " +
             std::to_string(sum) + ", not " + std::to_string(kEntries) + " summing to " + std::to_string(expected));
    }
}

// (a): values per second; the last round's array, shifted by the round,
// stays in the host.
void benchSetValues(varnu::IMultiDimData* x, double& lastShift, Meter& rate)
{
    std::vector<double> values(kEntries);
    for (int round = 0; round < rate.passes(); ++round) {
        lastShift = round;
        for (size_t k = 0; k < kEntries; ++k)
            values[k] = 0.5 + static_cast<double>(k) + lastShift;
        rate.start();
        x->setValues(values.data(), static_cast<int>(values.size()));
        x->sync();
        rate.stop(kEntries);
    }
}

// The host's share of (a): its store applying the flush of the whole array
// (every tuple of "X" in row-major order and a value each), called directly
// in this process on a store of its own built as the host builds "bench".
// What it measures is the check and the write of a million values; whatever
// the transport and the library cost comes on top of it.
void benchStoreAlone(Rounds& rate)
{
    e8host::ProjectStore store(e8host::BenchProject::build(e8host::BenchProject::kName, kSide));
    const e8host::ProjectStore::Item* x = store.lookup("X", e8host::kAnyKind);
    e8host::ProjectStore::Item* total = store.lookup("total", e8host::kAnyKind);
    if (!x || !total)
        fail("the store alone: \"bench\" lacks \"X\" or \"total\"");
    const e8host::ProjectStore::Selection whole = store.select(x, nullptr, nullptr);
    std::vector<int> tuples;
    tuples.reserve(2 * kEntries);
    for (int i = 1; i <= kSide; ++i) {
        for (int j = 1; j <= kSide; ++j) {
            tuples.push_back(e8host::ElementNumbers::ofInteger(i));
            tuples.push_back(e8host::ElementNumbers::ofInteger(j));
        }
    }
    std::vector<double> values(kEntries);
    for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < kEntries; ++k)
            values[k] = 0.5 + static_cast<double>(k) + round;
        const Common::Time begin = Common::Time::Now();
        store.write(whole, tuples, values);
        rate.add(static_cast<double>(kEntries) / secondsSince(begin));
    }
    if (store.sumInto(x, total) != arraySum(kRounds - 1))
        fail("the store alone: the values read back do not sum to the last round's");
}

// The host's share of (b): its store cutting the blocks of one pass over
// the whole array (blocks of kTuplesAhead entries, each from the tuple after
// the last one of the block before, as the host's iterator cuts them),
// called directly in this process on a store of its own holding the values
// of the last round of (a). Entries per second.
void benchCutAlone(Rounds& rate)
{
    e8host::ProjectStore store(e8host::BenchProject::build(e8host::BenchProject::kName, kSide));
    const e8host::ProjectStore::Item* x = store.lookup("X", e8host::kAnyKind);
    if (!x)
        fail("the cut alone: \"bench\" lacks \"X\"");
    const e8host::ProjectStore::Selection whole = store.select(x, nullptr, nullptr);
    e8host::ProjectStore::Block block;
    for (int round = 0; round < kRounds; ++round) {
        double sum = 0;
        size_t count = 0;
        std::vector<int> from;
        const Common::Time begin = Common::Time::Now();
        for (;;) {
            store.readBlock(whole, from.empty() ? nullptr : from.data(), !from.empty(), kTuplesAhead, block);
            const size_t n = block.size();
            if (n == 0)
                break;
            count += n;
            sum += block.doubles[n - 1];
            from.assign(block.tuples.end() - 2, block.tuples.end());
        }
        rate.add(static_cast<double>(count) / secondsSince(begin));
        if (count != kEntries || sum == 0)
            fail("the cut alone: wrong entries");
    }
}

// The library's share of (a): data_bench's whole-array setValues of the
// same million doubles against the in-process mock host, run as a child
// process (it inherits this one's CPUs). Nanoseconds a value, the median of
// its rounds: three times as many as here, as one round takes a
// millisecond, where a burst of the machine's other work would otherwise
// move the median and the bound with it.
double writerAloneNs()
{
    const std::string command = std::string(VARNU_DATA_BENCH) + " writer " + std::to_string(3 * kRounds);
    FILE* child = ::popen(command.c_str(), "r");
    if (!child)
        fail("data_bench cannot be started");
    char line[256];
    double ns = -1;
    while (std::fgets(line, sizeof line, child))
        std::sscanf(line, "writer alone: %lf", &ns);
    if (::pclose(child) != 0 || ns <= 0)
        fail("data_bench gave no figure for the writer alone");
    return ns;
}

// (b): entries per second of one pass each, checked against expected.
void benchIterate(varnu::IMultiDimData* x, double expected, Meter& rate)
{
    for (int round = 0; round < rate.passes(); ++round) {
        size_t count = 0;
        rate.start();
        const double sum = iterateSum(x, count);
        rate.stop(count);
        if (count != kEntries || sum != expected)
            fail("iterator pass: wrong entries or sum");
    }
}

// The application's own part of (b): the same loop as a pass of (b), timed
// over the entries of the first block while that block and the next are
// already in the library (the first next() asks for both, then both
// processes are left to go idle), so that no block arrives, is cut or is
// copied meanwhile and the block read is as fresh in the cache as in (b).
// What it measures is next() and asDouble() within a block; the rest of the
// pass runs untimed and is checked as in (b).
void benchLoopAlone(varnu::IMultiDimData* x, double expected, Meter& rate)
{
    for (int round = 0; round < kRounds; ++round) {
        varnu::IIterator* it = x->createIterator(kTuplesAhead);
        if (!it->next())
            fail("the loop alone: no first entry");
        waitIdle(rate.hostClock);
        double sum = it->asDouble();
        size_t count = 1;
        rate.start();
        while (count < static_cast<size_t>(kTuplesAhead) && it->next()) {
            sum += it->asDouble();
            ++count;
        }
        rate.stop(count - 1);
        while (it->next()) {
            sum += it->asDouble();
            ++count;
        }
        it->close();
        if (count != kEntries || sum != expected)
            fail("the loop alone: wrong entries or sum");
    }
}

// (c): values per second; (i, j) gets (i - 1) * kSide + (j - 1) + 0.5 +
// the round.
void benchSetValue(varnu::IMultiDimData* x, double& lastShift, Meter& rate)
{
    varnu::ITuple* tuple = x->createTuple();
    varnu::IElement* first = tuple->getElement(0);
    varnu::IElement* second = tuple->getElement(1);
    for (int round = 0; round < kRounds; ++round) {
        lastShift = 100.0 + round;
        double value = 0.5 + lastShift;
        rate.start();
        for (int i = 1; i <= kSide; ++i) {
            first->setIntLabel(i);
            for (int j = 1; j <= kSide; ++j) {
                second->setIntLabel(j);
                x->setValue(tuple, value);
                value += 1.0;
            }
        }
        x->sync();
        rate.stop(kEntries);
    }
    tuple->close();
}

// The median, fastest and slowest round, and the spread between the last
// two as a share of the median.
void print(const char* what, const Rounds& rounds, double scale, const char* unit)
{
    std::printf("%s: median %.1f %s (fastest %.1f, slowest %.1f; spread %.0f %% of the median)\n", what,
                rounds.median() / scale, unit, rounds.max() / scale, rounds.min() / scale,
                100 * (rounds.max() - rounds.min()) / rounds.median());
}

// The kernel's counts of a pass, medians of the rounds: context switches of
// both processes' threads (a hand-off between the two sides, or a wait for
// room or bytes in the socket) per pass and per MiB on the wire, and minor
// page faults per pass and per MiB (fresh memory touched for the first time).
void printCounts(const char* what, const Meter& meter)
{
    const double mibs = static_cast<double>(kEntries * kEntryBytes) / (1 << 20);
    std::printf("  %s: %.0f context switches a pass (%.1f a MiB), %.0f page faults a pass (%.1f a MiB)", what,
                meter.switches.median(), meter.switches.median() / mibs, meter.faults.median(),
                meter.faults.median() / mibs);
    if (meter.warmUp)
        std::printf("; the warm-up pass before: %.2f ns a value, %.0f page faults", meter.firstNs, meter.firstFaults);
    std::printf("\n");
}

// The library's median bytes a second against raw's, by elapsed time and by
// CPU time.
void printRatio(const char* what, const Meter& library, const Rounds& raw, const Rounds& rawCpu)
{
    const double bytes = static_cast<double>(kEntryBytes);
    const double ratio = library.elapsed.median() * bytes / raw.median();
    const double cpuRatio = library.perCpu.median() * bytes / rawCpu.median();
    std::printf("%s: %.2f of raw by elapsed time, %.2f by CPU time\n", what, ratio, cpuRatio);
}

// A measurement against the bound of its passes: the sum of the passes'
// nanoseconds a value, as a rate, the median's share of it (and the
// fastest round's), and the goal; a goal of 0 prints none.
void printBound(const char* what, const Meter& measured, const char* passes, double boundNs, double goal)
{
    const double share = measured.elapsed.median() * boundNs / 1e9;
    std::printf("%s: bound (%s) %.2f ns a value, %.1f million a second; median %.2f ns a value, %.2f of the "
                "bound (fastest round %.2f)",
                what, passes, boundNs, 1e3 / boundNs, 1e9 / measured.elapsed.median(), share,
                measured.elapsed.max() * boundNs / 1e9);
    if (goal > 0)
        std::printf("; goal >= %.2f: %s", goal, share >= goal ? "met" : "NOT met");
    std::printf("\n");
}

// The cost of (a) and (b) per entry at three sizes of the project, each in
// a session (and host) of its own, pinned as the rest: medians of kRounds
// rounds, and each size's cost against the million's.
int runSizes()
{
    struct Size {
        const char* project;
        int side;
        Rounds a;
        Rounds b;
        Rounds aCpu;
        Rounds bCpu;
    };
    std::vector<Size> sizes = {{e8host::BenchProject::kSized[0].name, e8host::BenchProject::kSized[0].side, {}, {}, {}, {}},
                               {e8host::BenchProject::kName, e8host::BenchProject::kSide, {}, {}, {}, {}},
                               {e8host::BenchProject::kSized[1].name, e8host::BenchProject::kSized[1].side, {}, {}, {}, {}}};
    for (Size& size : sizes) {
        kSide = size.side;
        kEntries = static_cast<size_t>(kSide) * kSide;
        waitNoHost();
        std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
        config->setInitLogger(false);
        config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
        config->setTimeout(600);
        varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, size.project, config.get());
        if (!session)
            fail(std::string("the session on \"") + size.project + "\" did not open");
        varnu::IMultiDimData* x = session->openMultiDim("X");
        if (!x || x->getCardinality() != static_cast<int>(kEntries))
            fail(std::string("\"X\" of \"") + size.project + "\" does not hold its entries");
        const pid_t host = hostPid();
        const clockid_t hostClock = hostCpuClock(host);
        Meter a(host, hostClock, true);
        Meter b(host, hostClock, true);
        double shift = 0;
        benchSetValues(x, shift, a);
        benchIterate(x, arraySum(shift), b);
        x->close();
        session->close();
        size.a = a.elapsed;
        size.b = b.elapsed;
        size.aCpu = a.perCpu;
        size.bCpu = b.perCpu;
    }
    std::printf("a pass's cost per entry at three sizes, %d rounds each, a session and host each:\n", kRounds);
    for (const Size& size : sizes) {
        const double entries = static_cast<double>(size.side) * size.side;
        std::printf("  %s, %.0f entries: (a) median %.2f ns a value (fastest %.2f), %.2f by CPU time; (b) median "
                    "%.2f ns an entry (fastest %.2f), %.2f by CPU time\n",
                    size.project, entries, 1e9 / size.a.median(), 1e9 / size.a.max(), 1e9 / size.aCpu.median(),
                    1e9 / size.b.median(), 1e9 / size.b.max(), 1e9 / size.bCpu.median());
    }
    const Size& million = sizes[1];
    bool flat = true;
    for (const Size* size : {&sizes[0], &sizes[2]}) {
        const double a = million.a.median() / size->a.median();
        const double b = million.b.median() / size->b.median();
        flat = flat && a <= kFlat && b <= kFlat;
        std::printf("  %s against %s, cost per entry: (a) %.2f, (b) %.2f\n", size->project, million.project, a, b);
    }
    std::printf("cost per entry flat (each size within %.2f of the million's): %s\n", kFlat, flat ? "met" : "NOT met");
    return 0;
}

int run(const std::string& only)
{
    if (only == "sizes")
        return runSizes();

    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
    // A loaded machine must not turn a slow round into a failure.
    config->setTimeout(600);
    const Common::Time opening = Common::Time::Now();
    varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, kProject, config.get());
    if (!session)
        fail("the session did not open");
    const double openSeconds = secondsSince(opening);
    varnu::IMultiDimData* x = session->openMultiDim("X");
    if (!x || x->getCardinality() != static_cast<int>(kEntries))
        fail("\"X\" does not hold the bench project's entries");

    const pid_t host = hostPid();
    const clockid_t hostClock = hostCpuClock(host);
    const size_t bytes = kEntries * kEntryBytes;
    const int chunks = static_cast<int>(bytes / kRawChunk);
    Rounds raw;
    Rounds rawCpu;
    // "pa" and "pb": the end-to-end pass alone, rounds of it and nothing
    // else (no bound, no raw copy), for a profile of that pass only; "pb"
    // writes the array once first.
    if (only == "pa" || only == "pb") {
        double passShift = 0;
        Meter pass(host, hostClock, true);
        if (only == "pa") {
            benchSetValues(x, passShift, pass);
        } else {
            // One write, no warm-up: the array the passes read.
            const int rounds = kRounds;
            kRounds = 1;
            Meter once(host, hostClock);
            benchSetValues(x, passShift, once);
            kRounds = rounds;
            benchIterate(x, arraySum(passShift), pass);
        }
        x->close();
        session->close();
        print(only == "pa" ? "(a) setValues until sync()" : "(b) iterator pass", pass.elapsed, 1e6,
              "million a second");
        print("  by CPU time", pass.perCpu, 1e6, "million a second");
        printCounts(only.c_str(), pass);
        return 0;
    }
    Bench::rawBulk(1, chunks, kRawChunk); // warm-up
    raw = Bench::rawBulk(kRounds, chunks, kRawChunk, &rawCpu);

    double shift = 0;
    Meter setValues(host, hostClock, true);
    Meter iterate(host, hostClock, true);
    Meter setValue(host, hostClock);
    if (only.empty() || only == "a" || only == "b") {
        benchSetValues(x, shift, setValues);
        checkSum(x, arraySum(shift), "after setValues");
    }
    Rounds storeAlone;
    double writerNs = 0;
    if (only.empty() || only == "a") {
        benchStoreAlone(storeAlone);
        writerNs = writerAloneNs();
    }
    Meter loopAlone(host, hostClock);
    Rounds cutAlone;
    if (only.empty() || only == "b") {
        benchIterate(x, arraySum(shift), iterate);
        benchLoopAlone(x, arraySum(shift), loopAlone);
        benchCutAlone(cutAlone);
    }
    if (only.empty() || only == "c") {
        benchSetValue(x, shift, setValue);
        checkSum(x, arraySum(shift), "after setValue");
    }

    // Raw again: a change of the machine's load during the run shows.
    const Rounds rawAfter = Bench::rawBulk(kRounds, chunks, kRawChunk, &rawCpu);
    for (double r : rawAfter.v)
        raw.add(r);

    // Unpinned, as applications run: both processes on any CPU.
    Meter setValuesFree(host, hostClock, true);
    Meter iterateFree(host, hostClock, true);
    if (only.empty()) {
        unpin(::getpid());
        unpin(host);
        double freeShift = 0;
        benchSetValues(x, freeShift, setValuesFree);
        benchIterate(x, arraySum(freeShift), iterateFree);
    }

    x->close();
    session->close();

    const double mib = 1 << 20;
    const double million = 1e6;
    std::printf("host started and \"bench\" opened in %.2f s; %zu entries, %zu bytes each on the wire, "
                "%d rounds each\n",
                openSeconds, kEntries, kEntryBytes, kRounds);
    print("raw socket-pair copy of the same bytes (before and after)", raw, mib, "MiB/s");
    print("  by CPU time", rawCpu, mib, "MiB/s");
    if (!setValues.elapsed.v.empty()) {
        print("(a) setValues until sync()", setValues.elapsed, million, "million values/s");
        print("  by CPU time", setValues.perCpu, million, "million values/s");
        printRatio("(a) setValues", setValues, raw, rawCpu);
    }
    const double copy = 1e9 * static_cast<double>(kEntryBytes) / raw.median();
    double boundA = 0;
    double boundB = 0;
    if (!storeAlone.v.empty()) {
        print("(a) the host's store alone, applying the same flush in this process", storeAlone, million,
              "million values/s");
        const double store = 1e9 / storeAlone.median();
        std::printf("  %.2f ns a value; the library's writer alone (data_bench) %.2f ns a value; the raw copy of "
                    "its bytes %.2f ns a value\n",
                    store, writerNs, copy);
        boundA = writerNs + store + copy;
        printBound("(a) setValues", setValues, "writer + store + raw copy", boundA, 0.75);
        printCounts("(a)", setValues);
    }
    if (!iterate.elapsed.v.empty()) {
        print("(b) iterator pass, TuplesAhead 65536", iterate.elapsed, million, "million entries/s");
        print("  by CPU time", iterate.perCpu, million, "million entries/s");
        printRatio("(b) iterator pass", iterate, raw, rawCpu);
        print("(b) its loop alone, next() and asDouble() within a block already received", loopAlone.elapsed, million,
              "million entries/s");
        print("(b) the host's cut of the blocks alone, in this process", cutAlone, million, "million entries/s");
        const double loop = 1e9 / loopAlone.elapsed.median();
        const double cut = 1e9 / cutAlone.median();
        std::printf("  loop %.2f ns an entry; cut %.2f ns an entry; the raw copy of its bytes %.2f ns an entry\n",
                    loop, cut, copy);
        boundB = loop + cut + copy;
        printBound("(b) iterator pass", iterate, "loop + cut + raw copy", boundB, 0.85);
        printCounts("(b)", iterate);
    }
    if (!setValue.elapsed.v.empty()) {
        print("(c) setValue by tuple, buffered, until sync()", setValue.elapsed, million, "million values/s");
        print("  by CPU time", setValue.perCpu, million, "million values/s");
        std::printf("(c) setValue by tuple: goal >= 5.0 million/s: %s\n",
                    setValue.elapsed.median() >= 5 * million ? "met" : "NOT met");
    }
    if (!setValuesFree.elapsed.v.empty()) {
        std::printf("unpinned, both processes on any of the machine's CPUs:\n");
        print("(a) setValues until sync()", setValuesFree.elapsed, million, "million values/s");
        printBound("(a) setValues unpinned", setValuesFree, "the pinned run's", boundA, 0);
        printCounts("(a) unpinned", setValuesFree);
        print("(b) iterator pass, TuplesAhead 65536", iterateFree.elapsed, million, "million entries/s");
        printBound("(b) iterator pass unpinned", iterateFree, "the pinned run's", boundB, 0);
        printCounts("(b) unpinned", iterateFree);
        const double a = setValuesFree.elapsed.median() / setValues.elapsed.median();
        const double b = iterateFree.elapsed.median() / iterate.elapsed.median();
        std::printf("unpinned against pinned, medians: (a) %.2f, (b) %.2f; goal >= 1.00 (not slower): %s\n", a, b,
                    a >= 1 && b >= 1 ? "met" : "NOT met");
    }
    return 0;
}

} // namespace

// An optional argument "a", "b" or "c" measures only that, with its bound
// ("b" writes the array of (a) first, to check the pass against); "pa" or
// "pb" the end-to-end pass of (a) or (b) alone, nothing else timed or run
// beside it (for profiling); "sizes" the passes of (a) and (b) at 10^5, 10^6
// and 10^7 entries (the host's "bench100k", "bench" and "bench10m"), their
// cost per entry against the million's (20 rounds). An optional second one sets the
// rounds of each measurement (at least 1); with "pa" or "pb", an optional
// third one the project ("bench100k", "bench" or "bench10m").
int main(int argc, char** argv)
{
    // Nothing the library logs is wanted here.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    try {
        // The sizes take 20 rounds unless told: the first rounds of a pass
        // pay for its memory's first touch, which the small size's median
        // of five would still show.
        if (argc > 1 && std::string(argv[1]) == "sizes")
            kRounds = 20;
        if (argc > 2)
            kRounds = std::max(1, std::atoi(argv[2]));
        if (argc > 3) {
            const std::string mode = argv[1];
            if (mode != "pa" && mode != "pb")
                fail("a project is chosen only for \"pa\" or \"pb\"");
            bool known = false;
            for (const e8host::BenchProject::Sized& size : e8host::BenchProject::kSized) {
                if (size.name == std::string(argv[3])) {
                    kProject = size.name;
                    kSide = size.side;
                    known = true;
                }
            }
            if (!known && std::string(argv[3]) != kProject)
                fail(std::string("no bench project \"") + argv[3] + "\"");
            kEntries = static_cast<size_t>(kSide) * kSide;
        }
        return run(argc > 1 ? argv[1] : "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "e2e_bench: %s\n", e.what());
        return 1;
    }
}
