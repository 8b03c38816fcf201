#ifndef DUZO4RAR_FLUSHCALL_H
#define DUZO4RAR_FLUSHCALL_H

#include "sets/ElNr.h"

#include "duveIds.h"

#include <string>
#include <vector>

namespace duzo4rar {

// The one-way value flush of DUVE::IData for values of type T (int for
// integer and element values, double, std::string): the flush payload, the
// request number, the tuples' element numbers entry after entry and one
// value per entry. Shared by the write buffers and the whole-array writers.
// bytes: what one value counts against the budget and MaxTransmitSize (a
// text counts 8 whatever its length).
template <class T>
struct FlushCall;

template <>
struct FlushCall<int> {
    static const int bytes = 4;
    static const char* name() { return "flushInts"; }
    static void send(DUVE::IData& data, int requestNr, const std::vector<ElNr>& tuples, const std::vector<int>& values)
    {
        data.flushInts(requestNr, tuples, values);
    }
};

template <>
struct FlushCall<double> {
    static const int bytes = 8;
    static const char* name() { return "flushDoubles"; }
    static void send(DUVE::IData& data, int requestNr, const std::vector<ElNr>& tuples,
                     const std::vector<double>& values)
    {
        data.flushDoubles(requestNr, tuples, values);
    }
};

template <>
struct FlushCall<std::string> {
    static const int bytes = 8;
    static const char* name() { return "flushStrings"; }
    static void send(DUVE::IData& data, int requestNr, const std::vector<ElNr>& tuples,
                     const std::vector<std::string>& values)
    {
        data.flushStrings(requestNr, tuples, values);
    }
};

} // namespace duzo4rar

#endif
