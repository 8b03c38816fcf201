#ifndef VARNU_BENCHSUPPORT_H
#define VARNU_BENCHSUPPORT_H

// What the benchmark programs share: rounds of one measurement, the clock,
// and the raw socket-pair copies they compare the library against. Header
// only; no program links anything for it beyond common.
#include "Common/Time.h"

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Bench {

// The rounds of one measurement; min, max and median of at least one.
struct Rounds {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double min() const { return *std::min_element(v.begin(), v.end()); }
    double max() const { return *std::max_element(v.begin(), v.end()); }
    double median() const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

inline double secondsSince(Common::Time start)
{
    return static_cast<double>((Common::Time::Now() - start).InMicroseconds()) / 1e6;
}

// CPU seconds clock has counted: a process's (CLOCK_PROCESS_CPUTIME_ID, or
// clock_getcpuclockid's for another), all its threads together.
inline double cpuSeconds(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// n bytes to or from a blocking socket; false once it fails or closes.
inline bool sendAll(int fd, const char* p, size_t n)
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

inline bool recvAll(int fd, char* p, size_t n)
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

// Bytes per second of rounds rounds, each copying calls writes of bytes
// bytes through a fresh Unix socket pair to a reader thread, which receives
// them into a buffer of its own: the bulk copy a transport cannot beat.
// cpu, when given, receives per round the CPU seconds of this process.
inline Rounds rawBulk(int rounds, int calls, size_t bytes, Rounds* cpu = nullptr)
{
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    std::vector<char> out(bytes, 1);
    Rounds result;
    for (int r = 0; r < rounds; ++r) {
        std::thread reader([&] {
            std::vector<char> in(bytes);
            for (int i = 0; i < calls; ++i)
                recvAll(sv[1], in.data(), bytes);
        });
        const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        Common::Time start = Common::Time::Now();
        for (int i = 0; i < calls; ++i)
            sendAll(sv[0], out.data(), bytes);
        reader.join();
        result.add(static_cast<double>(bytes) * calls / secondsSince(start));
        if (cpu)
            cpu->add(static_cast<double>(bytes) * calls / (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart));
    }
    ::close(sv[0]);
    ::close(sv[1]);
    return result;
}

} // namespace Bench

#endif
