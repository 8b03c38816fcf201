/*
 * Keeps a call count and a list of mismatch texts under one mutex, which the reading methods take
 * too, so a test can poll the count while calls still come in.
 */
#ifndef DUVE_TESTS_RECORDINGSINK_H
#define DUVE_TESTS_RECORDINGSINK_H

#include "EchoCases.generated.h"

#include <mutex>
#include <string>
#include <vector>

// Collects what echo objects report; calls arrive on the layer's threads.
class RecordingSink : public EchoTest::EchoSink {
public:
    void called(const char*) override
    {
        // The name passed in is dropped; only the number of calls is kept.
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_calls;
    }
    void mismatch(const std::string& what) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_mismatches.push_back(what);
    }
    int calls() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }
    // All mismatches, one per line ("" when none).
    std::string mismatches() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::string out;
        for (const std::string& m : m_mismatches)
            out += m + "\n";
        return out;
    }

private:
    // Mutable, because the const readers have to lock it.
    mutable std::mutex m_mutex;
    int m_calls = 0;
    std::vector<std::string> m_mismatches;
};

#endif
