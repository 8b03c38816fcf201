#ifndef E2E_GENERATEDRUNS_H
#define E2E_GENERATEDRUNS_H

#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace E2e {

// What the environment asks of a generated test whose variables begin with
// prefix (VARNU_FLUSH_RULE, ...): <prefix>_SECONDS runs random seeds for
// that long (0: the fixed seeds), <prefix>_SEEDS the chosen seeds
// (comma-separated) instead of the fixed ones, <prefix>_SHRINK_SECONDS
// (default 300) bounds the shortening of all failing runs together.
struct GeneratedRunsSettings {
    long seconds = 0;
    long shrinkSeconds = 300;
    std::vector<uint64_t> seeds;

    static GeneratedRunsSettings of(const std::string& prefix, const std::vector<uint64_t>& fixedSeeds);
};

// Leaves steps out of a failing run while it still fails the same way
// (Outcome::sameFailure): halves first, then ever smaller pieces, then single
// steps until none can go or the deadline passed. Each try is
// Runner::replay(params, steps), which runs on a fresh host.
//
// Runner gives Params, Outcome and replay; Outcome has steps (the steps
// that ran), failedAt (the failing step; steps.size() where no one step
// failed, and then no step after it is dropped for being after it) and
// sameFailure(other).
template <class Runner>
typename Runner::Outcome shortenRun(const typename Runner::Params& params, typename Runner::Outcome failing,
                                    std::chrono::steady_clock::time_point deadline)
{
    typedef typename Runner::Outcome Outcome;
    typedef std::chrono::steady_clock Clock;
    const auto upToFailure = [](const Outcome& outcome) {
        auto steps = outcome.steps;
        if (outcome.failedAt < steps.size())
            steps.resize(outcome.failedAt + 1);
        return steps;
    };
    auto steps = upToFailure(failing);
    size_t piece = steps.size() / 2;
    while (piece >= 1 && Clock::now() < deadline) {
        bool shorter = false;
        for (size_t from = 0; from < steps.size() && Clock::now() < deadline;) {
            decltype(steps) fewer(steps.begin(), steps.begin() + static_cast<long>(from));
            if (from + piece < steps.size())
                fewer.insert(fewer.end(), steps.begin() + static_cast<long>(from + piece), steps.end());
            const Outcome tried = Runner::replay(params, fewer);
            if (tried.sameFailure(failing)) {
                failing = tried;
                steps = upToFailure(tried);
                shorter = true;
            } else {
                from += piece;
            }
        }
        if (piece > 1)
            piece /= 2;
        else if (!shorter)
            break;
    }
    return failing;
}

// Runs the seeds settings asks for through Runner (Params::of(seed),
// Params::describe(), generate(params), Outcome::failed, failedAt and
// describe(params)), shortens each failing run and returns the texts of the
// shortest runs found, one after the other ("" when none failed). With
// random seeds each seed is printed on standard error as it starts, and
// each failure as it is found, after name ("flush rule: seed ...").
template <class Runner>
std::string runGeneratedSeeds(const std::string& name, const GeneratedRunsSettings& settings)
{
    typedef std::chrono::steady_clock Clock;
    std::random_device device;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(settings.seconds);
    std::string failures;
    // One bound for the shortening of every failing run, from the first.
    bool shortening = false;
    Clock::time_point shrinkEnd;
    for (size_t n = 0; settings.seconds > 0 ? Clock::now() < end : n < settings.seeds.size(); ++n) {
        const uint64_t seed = settings.seconds > 0 ? (uint64_t(device()) << 32) ^ device() : settings.seeds[n];
        const typename Runner::Params params = Runner::Params::of(seed);
        if (settings.seconds > 0)
            std::cerr << name << ": " << params.describe() << std::endl;
        const typename Runner::Outcome outcome = Runner::generate(params);
        if (!outcome.failed)
            continue;
        std::cerr << name << ": seed " << seed << " failed after " << (outcome.failedAt + 1) << " steps; shortening it"
                  << std::endl;
        if (!shortening)
            shrinkEnd = Clock::now() + std::chrono::seconds(settings.shrinkSeconds);
        shortening = true;
        const std::string text = shortenRun<Runner>(params, outcome, shrinkEnd).describe(params);
        if (settings.seconds > 0)
            std::cerr << text << std::endl;
        failures += "\n" + text;
    }
    return failures;
}

} // namespace E2e

#endif
