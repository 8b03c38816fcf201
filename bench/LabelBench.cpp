// Measures what a label new to the host costs, end to end against the
// stand-in host, which it starts through openSession's start road with the
// project "demo", in one run. For n = 20,000 and 80,000:
//  - add: a fresh session's root set "S0" takes n new labels one at a time
//    (ISetData::add, as the README's road for new labels goes), then 2,000
//    more, timed alone: the time of one add while n new labels wait for the
//    flush; then updateData, which realises them all. The whole, adds and
//    updateData, is timed too, per label;
//  - appendLabels: another fresh session's "S0" takes the same n + 2,000
//    labels in one appendLabels, which realises them at once; per label.
//  - reads by label: a session whose "S0" has a history of 3,000 labels
//    numbered and removed reads "id2d" by varnu::Tuple 200 times at a label
//    "S0" holds, then 200 times at one it does not hold: a refused read
//    looks the label up in the host's table once, and then holds it as
//    missing until a change report, so it costs about what a read costs.
// Every session is checked afterwards: the set's cardinality grew by the
// labels it took (a figure of a wrong result is no figure).
//
// Goals, ratios of medians measured in the same run:
//  - one add while 80,000 labels wait costs at most 1.5 times one add while
//    20,000 wait: a lookup among the new labels does not grow with their
//    number;
//  - adding 80,000 labels one at a time, with their updateData, costs at
//    most 3 times a label of appendLabels;
//  - a refused read by label costs at most 2 times a read that hits.
//
// The session's MaxTransmitSize is raised to 8 MiB, so that no background
// flush realises the labels before they all wait (with the default 1 MiB a
// set's new labels go by themselves once about 65,000 wait).
//
// Run it pinned to one CPU (taskset -c 0 build/release/bench/label_bench):
// the host it starts inherits the pinning. A first argument sets the rounds
// (default 5). Figures are printed, never asserted. Exit code 1 with the
// message when a session fails or a check does not hold.
#include "BenchSupport.h"

#include "Common/Time.h"
#include "Varnu.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bench::Rounds;
using Bench::secondsSince;

int kRounds = 5;
const int kWaiting[] = {20000, 80000};
// Adds timed while the labels wait.
const int kProbe = 2000;

void fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// A fresh session on a host of its own: the host's table of "S0" holds
// only the project's labels.
varnu::ISession* openSession()
{
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
    // A loaded machine must not turn a slow round into a failure.
    config->setTimeout(600);
    config->setMaxBufferSize(64 << 20);
    config->setMaxTransmitSize(8 << 20);
    varnu::ISession* session = varnu::openSession(VARNU_STANDIN_INSTALLATION, "demo", config.get());
    if (!session)
        fail("the session did not open");
    return session;
}

// count labels no host holds, distinct for every session of the run.
std::vector<std::string> newLabels(const std::string& prefix, int count)
{
    std::vector<std::string> labels;
    labels.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        labels.push_back(prefix + std::to_string(i));
    return labels;
}

// The set's cardinality must have grown by added.
void check(varnu::ISetData* set, int before, int added, const char* what)
{
    const int after = set->getCardinality();
    if (after != before + added)
        fail(std::string(what) + ": \"S0\" holds " + std::to_string(after) + " labels, not " +
             std::to_string(before + added));
}

// A fresh session's "S0", its cardinality, and waiting + kProbe labels new
// to it, named after the measurement and the round.
struct Fresh {
    Fresh(const std::string& what, int waiting, int round)
        : session(openSession()), set(session->openSet("S0")), before(set->getCardinality()),
          labels(newLabels(what + "-" + std::to_string(round) + "-" + std::to_string(waiting) + "-",
                           waiting + kProbe))
    {
    }
    // Checks that "S0" took every label, and closes the session.
    void end(const char* what)
    {
        check(set, before, static_cast<int>(labels.size()), what);
        set->close();
        session->close();
    }

    varnu::ISession* session;
    varnu::ISetData* set;
    int before;
    std::vector<std::string> labels;
};

struct Figures {
    Rounds addWaiting; // microseconds of one add while n labels wait
    Rounds addAll;     // microseconds a label: all adds and updateData
    Rounds append;     // microseconds a label of appendLabels
};

// Microseconds of one read by label of "id2d": at a label "S0" holds, and at
// one it does not hold (refused, code 5).
struct ReadFigures {
    Rounds hit;
    Rounds refused;
};

// The refusals a read at a missing label makes: kept, not thrown.
class Quiet : public varnu::ICallBack {
public:
    void onMessages(std::vector<varnu::VarnuMessage>& messages) override { count += messages.size(); }
    size_t count = 0;
};

const int kHistory = 3000;
const int kReads = 200;

void measureReads(int round, ReadFigures& f)
{
    varnu::ISession* session = openSession();
    varnu::ISetData* s0 = session->openSet("S0");
    // A label history: labels numbered and removed again, which every table
    // load of "S0" carries.
    const std::vector<std::string> history = newLabels("history-" + std::to_string(round) + "-", kHistory);
    std::vector<const char*> texts;
    for (const std::string& label : history)
        texts.push_back(label.c_str());
    const int before = s0->getCardinality();
    s0->appendLabels(texts.data(), kHistory);
    for (const std::string& label : history)
        s0->remove(label.c_str());
    session->updateData(0);
    check(s0, before, 0, "history");
    Quiet quiet;
    session->setCallBack(&quiet);
    varnu::IMultiDimData* id2d = session->openMultiDim("id2d");
    varnu::Tuple hit;
    hit.add("four");
    hit.add("nueve");
    varnu::Tuple missing;
    missing.add("no-such-label");
    missing.add("nueve");
    Common::Time start = Common::Time::Now();
    for (int i = 0; i < kReads; ++i) {
        if (id2d->getDouble(hit) != 3.0)
            fail("id2d at ('four', 'nueve') does not read 3");
    }
    f.hit.add(secondsSince(start) * 1e6 / kReads);
    start = Common::Time::Now();
    for (int i = 0; i < kReads; ++i)
        id2d->getDouble(missing);
    f.refused.add(secondsSince(start) * 1e6 / kReads);
    if (quiet.count != static_cast<size_t>(kReads))
        fail("a read at a missing label was not refused once each: " + std::to_string(quiet.count) + " messages");
    id2d->close();
    s0->close();
    session->setCallBack(nullptr);
    session->close();
}

void measureAdd(int waiting, int round, Figures& f)
{
    Fresh s0("add", waiting, round);
    const Common::Time start = Common::Time::Now();
    for (int i = 0; i < waiting; ++i)
        s0.set->add(s0.labels[static_cast<size_t>(i)].c_str());
    const Common::Time probe = Common::Time::Now();
    for (int i = waiting; i < waiting + kProbe; ++i)
        s0.set->add(s0.labels[static_cast<size_t>(i)].c_str());
    f.addWaiting.add(secondsSince(probe) * 1e6 / kProbe);
    s0.session->updateData(0);
    f.addAll.add(secondsSince(start) * 1e6 / (waiting + kProbe));
    s0.end("add");
}

void measureAppend(int waiting, int round, Figures& f)
{
    Fresh s0("append", waiting, round);
    std::vector<const char*> texts;
    for (const std::string& label : s0.labels)
        texts.push_back(label.c_str());
    const Common::Time start = Common::Time::Now();
    s0.set->appendLabels(texts.data(), static_cast<int>(texts.size()));
    f.append.add(secondsSince(start) * 1e6 / static_cast<double>(texts.size()));
    s0.end("appendLabels");
}

void print(const char* what, const Rounds& r)
{
    std::printf("  %s: median %.2f us a label (fastest %.2f, slowest %.2f)\n", what, r.median(), r.min(), r.max());
}

void goal(const char* what, double ratio, double bound)
{
    std::printf("%s: %.2f; goal <= %.2f: %s\n", what, ratio, bound, ratio <= bound ? "met" : "NOT met");
}

int run()
{
    // Errors throw: a figure measured past a failure would mean nothing.
    std::vector<Figures> figures(sizeof kWaiting / sizeof kWaiting[0]);
    ReadFigures reads;
    for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < figures.size(); ++k) {
            measureAdd(kWaiting[k], round, figures[k]);
            measureAppend(kWaiting[k], round, figures[k]);
        }
        measureReads(round, reads);
    }
    std::printf("new labels of \"S0\", one session and host each, %d rounds\n", kRounds);
    for (size_t k = 0; k < figures.size(); ++k) {
        std::printf("%d labels waiting:\n", kWaiting[k]);
        print("add, one while they wait", figures[k].addWaiting);
        print("add of all, one at a time, and updateData", figures[k].addAll);
        print("appendLabels of all", figures[k].append);
    }
    goal("one add, 80000 waiting against 20000 waiting", figures[1].addWaiting.median() / figures[0].addWaiting.median(),
         1.5);
    goal("add of 80000 with updateData against appendLabels", figures[1].addAll.median() / figures[1].append.median(),
         3.0);
    std::printf("reads by label of \"id2d\", %d labels of \"S0\" numbered and removed before:\n", kHistory);
    std::printf("  at a label S0 holds: median %.2f us (fastest %.2f, slowest %.2f)\n", reads.hit.median(),
                reads.hit.min(), reads.hit.max());
    std::printf("  at a label S0 does not hold (refused): median %.2f us (fastest %.2f, slowest %.2f)\n",
                reads.refused.median(), reads.refused.min(), reads.refused.max());
    goal("a refused read against a read that hits", reads.refused.median() / reads.hit.median(), 2.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Nothing the library logs is wanted here.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
    try {
        if (argc > 1)
            kRounds = std::max(1, std::atoi(argv[1]));
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "label_bench: %s\n", e.what());
        return 1;
    }
}
