#ifndef E2E_FLUSHRULERUNNER_H
#define E2E_FLUSHRULERUNNER_H

#include "FlushRuleStep.h"

#include <cstdint>
#include <string>
#include <vector>

namespace E2e {

// Runs one generated run against a stand-in host of its own (attach road,
// a fresh project): the steps drawn from a seed (generate) or a given list
// (replay, which leaves out the steps the model does not allow at their
// turn). Each step drives the writing session and the model alike; after
// each step the messages it got are held against the rules
// (RefusalLedger), and where a step asks, and after every close of the
// session, a fresh session reads the host back and the model says whether
// what it holds is allowed. The run ends at the first difference or after
// its last step, with the session's close and a last read-back.
//
// Blocks for the whole run; every wait is bounded by the sessions'
// time-out (120 s). Uses the calling thread only.
class FlushRuleRunner {
public:
    // What a seed decides besides the steps.
    struct Params {
        uint64_t seed = 0;
        int steps = 0;
        int frameLimit = 0; // maxFrameSize; 0: the transport's default
        int maxTransmitSize = 0; // 0: the default
        int maxBufferSize = 0; // 0: the default
        bool throwing = false; // the first session's call-back throws

        static Params of(uint64_t seed);
        std::string describe() const;
    };

    struct Outcome {
        std::vector<FlushRuleStep> steps; // the steps that ran, in order
        bool failed = false;
        size_t failedAt = 0; // the failing step; steps.size(): the run's closing
        // The kind of rule the failure broke ("the host differs from the
        // model", "messages", ...), which a shortened run must still show,
        // and the whole text.
        std::string category;
        std::string failure;
        // Whether other failed the same way: the same rule broken by the same
        // kind of operation (the run's own closing counts as the session's
        // close).
        bool sameFailure(const Outcome& other) const;
        // The steps up to the failing one and the failure, one per line.
        std::string describe(const Params& params) const;
    };

    static Outcome generate(const Params& params);
    static Outcome replay(const Params& params, const std::vector<FlushRuleStep>& steps);
};

} // namespace E2e

#endif
