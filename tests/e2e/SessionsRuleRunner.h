#ifndef E2E_SESSIONSRULERUNNER_H
#define E2E_SESSIONSRULERUNNER_H

#include "SessionsRuleStep.h"

#include <cstdint>
#include <string>
#include <vector>

namespace E2e {

// Runs one generated two-session run against a stand-in host of its own
// (attach road, a fresh project): the steps drawn from a seed (generate) or
// a given list (replay). Each actor has a session of its own: writers
// commit their steps one at a time under the run's commit lock (a writer
// that another's commit left behind first learns what changed), and the
// model keeps each committed state with the times around it; readers keep
// what they read (SessionsRuleReader). Steps run in the list's order on one
// thread, or each actor's on a thread of its own, all at once, or with some
// readers in processes of their own (the program sessions_rule_reader). Once
// every actor is done, a fresh session reads the host back against the
// last state and every reader's answers are held against the states
// (SessionsRuleChecker).
//
// Blocks for the whole run; every wait is bounded by the sessions'
// time-out (120 s) or the reader processes' (600 s). Called on one thread;
// runs the actors' threads itself.
class SessionsRuleRunner {
public:
    enum Mode {
        Sequential, // every step on the calling thread, in order
        Threads, // each actor's steps on a thread of its own, all at once
        Processes // as Threads, with some readers in processes of their own
    };

    struct Params {
        uint64_t seed = 0;
        int steps = 0;
        Mode mode = Sequential;
        std::vector<SessionsRuleActor> actors;

        static Params of(uint64_t seed);
        std::string describe() const;
    };

    struct Outcome {
        std::vector<SessionsRuleStep> steps; // the run's steps (those a writer left out too)
        bool failed = false;
        // The step of the failing answer (Sequential), else steps.size():
        // in a run of threads a step after it may have come before it.
        size_t failedAt = 0;
        std::string category; // the rule broken
        std::string kind; // the kind of answer or step that broke it
        std::string failure;
        // The same rule broken by the same kind of answer.
        bool sameFailure(const Outcome& other) const;
        std::string describe(const Params& params) const;
    };

    static Outcome generate(const Params& params);
    // Runs the steps; a run of threads or processes up to three times,
    // until one fails.
    static Outcome replay(const Params& params, const std::vector<SessionsRuleStep>& steps);
};

} // namespace E2e

#endif
