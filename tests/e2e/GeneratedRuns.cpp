/*
 * Reads a generated test's settings from the environment at each call, falling back to the
 * caller's seeds and fixed defaults.
 */
#include "GeneratedRuns.h"

#include <cstdlib>
#include <sstream>

namespace E2e {

namespace {

long environmentNumber(const std::string& name, long otherwise)
{
    const char* text = std::getenv(name.c_str());
    // An empty variable counts as unset, but text with no leading number gives 0, not otherwise.
    return text && *text ? std::strtol(text, nullptr, 10) : otherwise;
}

} // namespace

GeneratedRunsSettings GeneratedRunsSettings::of(const std::string& prefix, const std::vector<uint64_t>& fixedSeeds)
{
    GeneratedRunsSettings settings;
    settings.seconds = environmentNumber(prefix + "_SECONDS", 0);
    settings.shrinkSeconds = environmentNumber(prefix + "_SHRINK_SECONDS", 300);
    settings.seeds = fixedSeeds;
    if (const char* chosen = std::getenv((prefix + "_SEEDS").c_str())) {
        // Even an empty variable replaces the fixed seeds, leaving none to run.
        settings.seeds.clear();
        std::istringstream list(chosen);
        std::string seed;
        // "7,,9" gives 7, 0, 9.
        while (std::getline(list, seed, ','))
            settings.seeds.push_back(std::strtoull(seed.c_str(), nullptr, 10));
    }
    return settings;
}

} // namespace E2e
