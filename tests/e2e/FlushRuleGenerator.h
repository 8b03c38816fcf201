#ifndef E2E_FLUSHRULEGENERATOR_H
#define E2E_FLUSHRULEGENERATOR_H

#include "FlushRuleKnowledge.h"
#include "FlushRuleModel.h"
#include "FlushRuleStep.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace E2e {

// Draws the steps of a generated run from a seed: each step a public
// operation with arguments the model and the run's knowledge allow now
// (FlushRuleKnowledge::applicable holds for every step drawn). Labels it
// makes up are named after the step ("n12_0" new, "x12_0zzz..." longer than
// the host takes, "e12_0\xff" not UTF-8), so that a shortened replay names
// the same ones. The same seed, model and knowledge give the same step.
// Used by one thread.
class FlushRuleGenerator {
public:
    explicit FlushRuleGenerator(uint64_t seed);

    // The step with this index. afterReportPoint: the step before it sent
    // everything (clearBuffers is mostly drawn there, where nothing is
    // buffered).
    FlushRuleStep next(int index, const FlushRuleModel& model, const FlushRuleKnowledge& knowledge,
                       bool afterReportPoint);

private:
    // One try at a step of a kind; false when the model leaves none now.
    bool draw(FlushRuleStep::Kind kind, int index, const FlushRuleModel& model, const FlushRuleKnowledge& knowledge,
              bool afterReportPoint, FlushRuleStep& step);
    bool chance(double p);
    int uniform(int low, int high);
    template <class T>
    const T& pick(const std::vector<T>& from)
    {
        return from[static_cast<size_t>(uniform(0, static_cast<int>(from.size()) - 1))];
    }
    // A value of the identifier's or scalar's kind; "" when none can be
    // had (no element of the range).
    std::string value(const std::string& name, int index, const FlushRuleModel& model,
                      const FlushRuleKnowledge& knowledge, bool plain);
    // A label for a set write: new, one the host refuses, or one the
    // encoding cannot carry (rarely), named after the step.
    std::string madeUpLabel(int index, int which, bool plain);
    // The step drawn, noted for the next draw.
    FlushRuleStep drawn(const FlushRuleStep& step);
    // A usable label of set, mostly one whose set write may still be
    // buffered when there is one; "" when set has none.
    std::string favouringPending(const std::string& set, const FlushRuleModel& model,
                                 const FlushRuleKnowledge& knowledge);
    // A usable label of set the writing session may remove; "" when set
    // has fewer than four.
    std::string removableMember(const std::string& set, const FlushRuleModel& model,
                                const FlushRuleKnowledge& knowledge);
    // A tuple of usable labels; false when a domain has none.
    bool key(const std::vector<std::string>& domains, const FlushRuleModel& model,
             const FlushRuleKnowledge& knowledge, std::vector<std::string>& key);

    std::mt19937_64 m_random;
    // P or EP when the step drawn last refused a write of it, else "".
    std::string m_refusedJustBefore;
};

} // namespace E2e

#endif
