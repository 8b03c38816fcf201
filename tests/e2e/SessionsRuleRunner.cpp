#include "SessionsRuleRunner.h"

#include "AttachedHost.h"
#include "CollectingCallBack.h"
#include "DemoSchema.h"
#include "FlushRuleModel.h"
#include "FlushRuleStep.h"
#include "HostProcess.h"
#include "HostSnapshot.h"
#include "SessionsRuleChecker.h"
#include "SessionsRuleGenerator.h"
#include "SessionsRuleModel.h"
#include "SessionsRuleReader.h"
#include "TempFolder.h"

#include "Varnu.h"

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef SESSIONS_RULE_READER
#error "SESSIONS_RULE_READER names the reader process's program"
#endif

namespace E2e {

namespace {

typedef SessionsRuleModel::State State;

// What ends a run or marks it failed: the rule broken (category), the kind
// of answer or step that broke it, where, and how.
struct RunFailure : std::runtime_error {
    RunFailure(const std::string& category, const std::string& kind, size_t step, const std::string& text)
        : std::runtime_error(text), category(category), kind(kind), step(step)
    {
    }
    std::string category;
    std::string kind;
    size_t step;
};

std::string messagesText(const std::vector<varnu::VarnuMessage>& messages)
{
    std::string text;
    for (const varnu::VarnuMessage& m : messages)
        text += (text.empty() ? "" : "; ") + std::to_string(m.code) + " " + FlushRuleStep::shownText(m.text);
    return text;
}

// The demo project as the host first holds it, and each label root set's
// labels in the order of their numbers (as a walk gives them), read once
// for the program from a host of its own.
struct Initial {
    State state;
    std::map<std::string, std::vector<std::string> > orders;
};

const Initial& initial()
{
    static std::mutex lock;
    static std::unique_ptr<Initial> read;
    std::lock_guard<std::mutex> hold(lock);
    if (read)
        return *read;
    AttachedHost host;
    TestSupport::CollectingCallBack keeperMessages;
    host.open("UTF-8", &keeperMessages);
    const std::string& url = host.url();
    std::unique_ptr<Initial> first(new Initial());
    const std::string problem = first->state.read(url);
    if (!problem.empty())
        throw RunFailure("the first read-back failed", "", 0, problem);
    TestSupport::CollectingCallBack messages;
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setTimeout(120);
    varnu::ISession* session = varnu::openSession(url.c_str(), "demo", config.get());
    session->setCallBack(&messages);
    for (const char* root : {"S0", "S1", "S2"}) {
        varnu::ISetData* set = session->openSet(root);
        varnu::ISetIterator* it = set ? set->createIterator() : nullptr;
        while (it && it->next())
            first->orders[root].push_back(it->element()->getLabel());
        if (it)
            it->close();
    }
    session->close();
    if (!messages.received.empty())
        throw RunFailure("the first read-back failed", "", 0, messagesText(messages.received));
    read = std::move(first);
    return *read;
}

const char* const kWriterKinds[] = {"add",          "remove",      "setLabels",    "empty",    "value writes",
                                    "insert",       "scalar write", "appendLabels", "whole array", "add and write",
                                    "held tuple write"};

class Run;

// A writing actor: its session (owned by the reader it also reads through,
// so that its reads are observed as a reader's), and the tuples it holds
// across its steps.
class Writer {
public:
    Writer(Run& run, const std::string& url, int actor, const std::string& encoding, bool small)
        : m_run(run), m_actor(actor), m_encoding(encoding), m_small(small), m_reader(url, actor, encoding)
    {
        m_reader.setWriter();
    }
    ~Writer()
    {
        try {
            close();
        } catch (const RunFailure&) {
        }
    }

    void open();
    // A writer's step: commits it unless the committed states make it mean
    // nothing (or leave what it does open, for a step from the kept
    // copies); a message it does not expect ends the run. A reader's step:
    // read through the writer's session.
    void execute(size_t index, const SessionsRuleStep& step);
    // Closes the session; what its reads observed goes to observations.
    void close(std::vector<SessionsRuleObservation>* observations = nullptr);

private:
    struct HeldTuple {
        varnu::ITuple* tuple = nullptr;
        std::string identifier;
        SessionsRuleStep::Key key;
        // This session removed a label of the key from its root set since
        // the tuple was set: the tuple holds no element from then on, and
        // reads and writes through it fail with code 4 "Invalid tuple.".
        bool removedHere = false;
        // A list or an empty of this session left a label of the key out of
        // its root set: whether that went as a delete of the label (which
        // does the same) depends on how the list was sent.
        bool unsure = false;
    };

    // Does the step through the session; for a whole-array write, fills
    // step.entries with what the session showed.
    void perform(SessionsRuleStep& step, size_t index);
    void writeArray(SessionsRuleStep& step, size_t index);
    // Learns what other writers committed since this one last did.
    void catchUp(size_t index);
    // After a removal from a root set by this session (a remove, or the
    // labels a list or an empty of the root set leaves out), marks the
    // tuples held with a label it took out.
    void noteRootRemovals(const SessionsRuleStep& step, const State& before);
    // Whether the step's outcome depends on what the session's kept copies
    // hold, which may be of any state it knew since it last learnt what
    // changed: then it is left out.
    bool undecided(const SessionsRuleStep& step) const;
    std::string encoded(const std::string& text) const
    {
        std::string out;
        EncodedText::encode(text, m_encoding, out);
        return out;
    }
    // The label as the step hands it over: in the other case where the step
    // says so and the host numbered it before (so that its text stays the
    // one the model knows).
    std::string spelled(const SessionsRuleStep& step, const std::string& set, const std::string& label) const;
    varnu::Tuple tupleOf(const SessionsRuleStep& step, const std::string& identifier,
                         const SessionsRuleStep::Key& key) const;
    void fail(size_t index, const SessionsRuleStep& step, const std::string& what);
    varnu::ISession* session() const { return m_reader.session(); }
    OpenedObjects& objects() { return m_reader.objects(); }
    TestSupport::CollectingCallBack& callBack() { return m_reader.callBack(); }

    Run& m_run;
    const int m_actor;
    const std::string m_encoding;
    const bool m_small;
    SessionsRuleReader m_reader;
    std::map<int, HeldTuple> m_tuples;
    size_t m_seen = 0;  // the commits this writer's session knows of
    size_t m_known = 0; // the commits landed when it last learnt what changed
    // The labels of the step in hand the host numbered before it.
    std::set<std::string> m_numberedBefore;
};

class Run {
public:
    Run(const SessionsRuleRunner::Params& params, const std::vector<SessionsRuleStep>& steps)
        : m_params(params), m_steps(steps), m_host(), m_keeper(m_host.open("UTF-8", &m_keeperMessages)),
          m_model(initial().state, initial().orders)
    {
        // The procedure "Wait" the readers poll with runs for no time.
        varnu::IScalarData* waitMs = m_keeper->openScalar("waitMs");
        if (waitMs) {
            waitMs->setValue(0);
            waitMs->close();
        }
        if (!m_keeperMessages.received.empty())
            throw RunFailure("the run", "", 0, "waitMs: " + messagesText(m_keeperMessages.received));
    }

    SessionsRuleModel& model() { return m_model; }
    std::mutex& commitLock() { return m_commitLock; }
    const std::string& url() const { return m_host.url(); }

    // Runs the steps as the mode says; the first failure found.
    SessionsRuleRunner::Outcome go();

    void failed(const RunFailure& failure)
    {
        std::lock_guard<std::mutex> hold(m_failureLock);
        if (!m_failure)
            m_failure.reset(new RunFailure(failure));
    }

private:
    // The actor's steps with their places in the run.
    std::vector<std::pair<size_t, SessionsRuleStep> > stepsOf(int actor) const
    {
        std::vector<std::pair<size_t, SessionsRuleStep> > mine;
        for (size_t i = 0; i < m_steps.size(); ++i) {
            if (m_steps[i].actor == actor)
                mine.push_back(std::make_pair(i, m_steps[i]));
        }
        return mine;
    }
    void runActor(int actor);
    // Starts a reader process for actor; its observations go to file.
    std::unique_ptr<HostProcess> startProcess(int actor, const std::string& folder);
    void collectProcess(int actor, HostProcess& process, const std::string& folder);
    void readBack();

    const SessionsRuleRunner::Params m_params;
    const std::vector<SessionsRuleStep> m_steps;
    TestSupport::CollectingCallBack m_keeperMessages; // outlives the keeper session m_host closes
    AttachedHost m_host;
    varnu::ISession* m_keeper;
    SessionsRuleModel m_model;
    std::mutex m_commitLock;
    std::map<int, std::unique_ptr<Writer> > m_writers;
    std::map<int, std::unique_ptr<SessionsRuleReader> > m_readers;
    std::mutex m_failureLock;
    std::unique_ptr<RunFailure> m_failure; // guarded by m_failureLock
    std::mutex m_observationLock;
    std::vector<SessionsRuleObservation> m_observations; // guarded by m_observationLock
};

void Writer::open()
{
    const std::string problem = m_reader.open(false, [this](varnu::IConfig* config) {
        if (m_small) {
            config->setMaxTransmitSize(5120);
            config->setMaxBufferSize(16384);
        }
    });
    if (!problem.empty())
        throw RunFailure("a session did not open", "", 0, "w" + std::to_string(m_actor) + ": " + problem);
    std::lock_guard<std::mutex> hold(m_run.commitLock());
    m_seen = m_known = m_run.model().commits();
}

void Writer::close(std::vector<SessionsRuleObservation>* observations)
{
    if (!session())
        return;
    for (auto& held : m_tuples)
        held.second.tuple->close();
    m_tuples.clear();
    std::string problem;
    std::vector<SessionsRuleObservation> observed = m_reader.finish(problem);
    if (observations)
        observations->insert(observations->end(), observed.begin(), observed.end());
    if (!problem.empty())
        throw RunFailure("a writer's messages", "close", 0, problem);
}

void Writer::fail(size_t index, const SessionsRuleStep& step, const std::string& what)
{
    throw RunFailure("a writer's messages", kWriterKinds[step.kind], index,
                     "step " + std::to_string(index + 1) + " (" + step.describe() + ")" + what + " got " +
                         messagesText(callBack().received));
}

void Writer::catchUp(size_t index)
{
    callBack().received.clear();
    const int64_t begin = monotonicNs();
    varnu::IProcedure* wait = session()->openProcedure("Wait");
    varnu::IData* waitMs = wait ? wait->getArgument(0) : nullptr;
    if (waitMs) {
        wait->run(waitMs);
        waitMs->close();
    }
    if (wait)
        wait->close();
    std::vector<varnu::IData*> changed;
    session()->updateData(changed, 0);
    std::vector<std::string> names;
    for (varnu::IData* d : changed)
        names.push_back(d->getName());
    m_reader.noteUpdate(begin, monotonicNs(), names, true);
    if (!callBack().received.empty())
        throw RunFailure("a writer's messages", "catching up", index,
                         "w" + std::to_string(m_actor) + " learning what others changed (run Wait, updateData) got " +
                             messagesText(callBack().received));
}

std::string Writer::spelled(const SessionsRuleStep& step, const std::string& set, const std::string& label) const
{
    if (!step.cased || DemoSchema::set(set).integer || !m_numberedBefore.count(DemoSchema::rootOf(set) + "|" + label))
        return label;
    return EncodedText::otherCase(label);
}

varnu::Tuple Writer::tupleOf(const SessionsRuleStep& step, const std::string& identifier,
                             const SessionsRuleStep::Key& key) const
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
    SessionsRuleStep::Key spelledKey;
    for (size_t p = 0; p < key.size(); ++p)
        spelledKey.push_back(spelled(step, shape.domains[p], key[p]));
    return encodedTuple(identifier, spelledKey, m_encoding);
}

bool Writer::undecided(const SessionsRuleStep& step) const
{
    const SessionsRuleModel& model = m_run.model();
    // Whether some state the kept copies may be of answers yes.
    const auto some = [&](const std::function<bool(const State&)>& test) {
        for (size_t k = m_known; k <= model.commits(); ++k) {
            if (test(model.commit(k).state))
                return true;
        }
        return false;
    };
    const auto holds = [](const State& s, const std::string& set, const std::string& label) {
        return s.sets.at(set).count(label) != 0;
    };
    const State& now = model.current();
    // Whether the session's label table names the label: some state up to
    // the one it last learnt held it.
    const auto named = [&](const std::string& set, const std::string& label) {
        const std::string root = DemoSchema::rootOf(set);
        if (root == "Integers")
            return true;
        for (size_t k = 0; k <= m_known; ++k) {
            if (holds(model.commit(k).state, root, label))
                return true;
        }
        return false;
    };
    switch (step.kind) {
    case SessionsRuleStep::Remove:
        return step.stale && !named(step.target, step.label);
    case SessionsRuleStep::WriteValues: {
        if (!step.stale)
            return false;
        // A label the host holds now that the kept copies may lack: the
        // write may be refused at once.
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        for (const SessionsRuleStep::Entry& entry : step.entries) {
            for (size_t p = 0; p < entry.first.size(); ++p) {
                if (holds(now, shape.domains[p], entry.first[p]) &&
                    (!named(shape.domains[p], entry.first[p]) ||
                     some([&](const State& s) { return !holds(s, shape.domains[p], entry.first[p]); })))
                    return true;
            }
            if (shape.kind == DemoSchema::Element && !entry.second.empty() && holds(now, shape.range, entry.second) &&
                (!named(shape.range, entry.second) ||
                 some([&](const State& s) { return !holds(s, shape.range, entry.second); })))
                return true;
        }
        return false;
    }
    case SessionsRuleStep::Add:
        // An add of an element the kept copy holds is not sent.
        return step.stale && some([&](const State& s) { return holds(s, step.target, step.label); });
    case SessionsRuleStep::AppendLabels:
        return step.stale && std::any_of(step.list.begin(), step.list.end(), [&](const std::string& label) {
                   return !holds(now, step.target, label) &&
                          some([&](const State& s) { return holds(s, step.target, label); });
               });
    case SessionsRuleStep::WriteScalar:
        // Nor a scalar write of the value the scalar knows; an element the
        // kept copies may lack may be refused at once.
        return step.stale &&
               ((now.scalars.at(step.target) != step.value &&
                 some([&](const State& s) { return s.scalars.at(step.target) == step.value; })) ||
                (step.target == "best" && !step.value.empty() &&
                 (!named("S0", step.value) || some([&](const State& s) { return !holds(s, "S0", step.value); }))));
    case SessionsRuleStep::WriteArray: {
        if (!step.extra.empty() &&
            some([&](const State& s) { return holds(s, step.extra, step.extraLabel); }))
            return true;
        // A filter is fixed by the kept contents.
        const std::string domain = DemoSchema::identifier(step.target).domains[0];
        return !step.label.empty() && some([&](const State& s) { return !holds(s, domain, step.label); });
    }
    case SessionsRuleStep::WriteHeld: {
        if (step.option == 0)
            return false;
        const auto at = m_tuples.find(step.slot);
        return at == m_tuples.end() || at->second.identifier != step.target || at->second.key != step.key ||
               at->second.unsure;
    }
    default:
        return false;
    }
}

void Writer::noteRootRemovals(const SessionsRuleStep& step, const State& before)
{
    const bool removal = step.kind == SessionsRuleStep::Remove || step.kind == SessionsRuleStep::SetLabels ||
                         step.kind == SessionsRuleStep::Empty;
    if (!removal || !DemoSchema::set(step.target).parent.empty() || DemoSchema::set(step.target).integer)
        return;
    std::set<std::string> out;
    if (step.kind == SessionsRuleStep::Remove) {
        out.insert(step.label);
    } else {
        const std::set<std::string> listed(step.list.begin(), step.list.end());
        for (const std::string& label : before.sets.at(step.target)) {
            if (!listed.count(label))
                out.insert(label);
        }
    }
    // The reads' held elements and tuples too.
    for (const std::string& label : out)
        m_reader.rootRemoved(step.target, label, step.kind == SessionsRuleStep::Remove);
    for (auto& held : m_tuples) {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(held.second.identifier);
        for (size_t p = 0; p < held.second.key.size() && p < shape.domains.size(); ++p) {
            if (DemoSchema::rootOf(shape.domains[p]) != step.target || !out.count(held.second.key[p]))
                continue;
            if (step.kind == SessionsRuleStep::Remove)
                held.second.removedHere = true;
            else
                held.second.unsure = true;
        }
    }
}

void Writer::writeArray(SessionsRuleStep& step, size_t index)
{
    // The entries are those of the domain the session shows, once it did.
    step.entries.clear();
    varnu::IMultiDimData* d = objects().data(step.target);
    if (!d)
        return;
    const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
    if (!step.extra.empty()) {
        varnu::ISetData* s = objects().set(step.extra);
        if (!s)
            return;
        const std::string label = spelled(step, step.extra, step.extraLabel);
        DemoSchema::set(step.extra).integer ? s->add(std::stoi(label)) : s->add(encoded(label).c_str());
    }
    varnu::IDataView* view = d;
    varnu::IFilter* filter = nullptr;
    if (!step.label.empty()) {
        filter = d->createFilter();
        if (!filter)
            return;
        const std::string label = spelled(step, shape.domains[0], step.label);
        DemoSchema::set(shape.domains[0]).integer ? filter->restrict(0, std::stoi(label))
                                                  : filter->restrict(0, encoded(label).c_str());
        view = d->openView(filter);
        filter->close();
        if (!view)
            return;
    }
    // The domain as the session answers it when the call begins: each free
    // position's count, and its elements in order. The walk of the set the
    // insert is pending in sends the session's waiting flush, whose change
    // query may drop the copies of sets another session changed: it goes
    // first, so that what the others answer after it is what the call
    // finds.
    const size_t fixed = step.label.empty() ? 0 : 1;
    std::vector<size_t> positions;
    for (size_t p = fixed; p < shape.domains.size(); ++p) {
        if (shape.domains[p] == step.extra)
            positions.push_back(p);
    }
    for (size_t p = fixed; p < shape.domains.size(); ++p) {
        if (shape.domains[p] != step.extra)
            positions.push_back(p);
    }
    std::vector<std::vector<std::string> > domains(shape.domains.size() - fixed);
    size_t read = 0;
    for (size_t p : positions) {
        const varnu::ISetData* domain = view->getIndexDomain(static_cast<int>(p - fixed));
        if (!domain)
            break;
        varnu::ISetIterator* it = const_cast<varnu::ISetData*>(domain)->createIterator();
        std::vector<std::string> labels;
        while (it && it->next()) {
            const varnu::IElement* e = it->element();
            if (!e)
                break;
            labels.push_back(DemoSchema::set(shape.domains[p]).integer
                                 ? std::to_string(e->getIntLabel())
                                 : EncodedText::decode(e->getLabel() ? e->getLabel() : "", m_encoding));
        }
        if (it)
            it->close();
        // Counted after the walk: contents the walk loaded bring their
        // count, the count of the same answer of the host.
        const int count = domain->getCardinality();
        if (!callBack().received.empty()) {
            // A domain set holding a label the session's encoding cannot
            // carry cannot be shown: its walk fails with code 5, and no
            // array is written.
            const std::set<std::string>& members = m_run.model().current().sets.at(shape.domains[p]);
            const bool uncarried = std::any_of(members.begin(), members.end(), [&](const std::string& label) {
                return !EncodedText::carries(m_encoding, label);
            });
            const bool carriedNot = std::all_of(
                callBack().received.begin(), callBack().received.end(), [](const varnu::VarnuMessage& m) {
                    return m.code == varnu::RuntimeError &&
                           m.text.find("cannot be carried by the session's character encoding") != std::string::npos;
                });
            if (uncarried && carriedNot)
                callBack().received.clear();
            break;
        }
        if (count != static_cast<int>(labels.size())) {
            throw RunFailure("a writer's answers", kWriterKinds[step.kind], index,
                             "step " + std::to_string(index + 1) + " (" + step.describe() + "): " + shape.domains[p] +
                                 " walked " + std::to_string(labels.size()) + " elements and then counted " +
                                 std::to_string(count));
        }
        domains[p - fixed] = labels;
        ++read;
    }
    if (read != positions.size() || !callBack().received.empty()) {
        step.entries.clear();
        if (view != d)
            view->close();
        return;
    }
    // The tuples in the array's order: row-major, the last position
    // fastest, or column-major, the first.
    step.entries = SessionsRuleModel::wholeArray(step.target, step.label, domains, std::atoi(step.value.c_str()),
                                                 step.option == 1);
    const size_t total = step.entries.size();
    std::vector<double> doubles;
    std::vector<int> ints;
    std::vector<std::string> texts;
    for (const SessionsRuleStep::Entry& entry : step.entries) {
        if (shape.kind == DemoSchema::Double)
            doubles.push_back(std::stod(entry.second));
        else if (shape.kind == DemoSchema::Int)
            ints.push_back(std::stoi(entry.second));
        else
            texts.push_back(entry.second);
    }
    const int count = static_cast<int>(total);
    const bool cmo = step.option == 1;
    switch (shape.kind) {
    case DemoSchema::Double:
        cmo ? view->setValuesCMO(doubles.data(), count) : view->setValues(doubles.data(), count);
        break;
    case DemoSchema::Int:
        cmo ? view->setValuesCMO(ints.data(), count) : view->setValues(ints.data(), count);
        break;
    default: {
        std::vector<std::string> wire;
        for (const std::string& text : texts)
            wire.push_back(encoded(text));
        cmo ? view->setValuesCMO(wire.data(), count) : view->setValues(wire.data(), count);
        break;
    }
    }
    if (view != d)
        view->close();
}

void Writer::perform(SessionsRuleStep& step, size_t index)
{
    switch (step.kind) {
    case SessionsRuleStep::Add:
    case SessionsRuleStep::Remove: {
        varnu::ISetData* s = objects().set(step.target);
        if (!s)
            return;
        const bool integer = DemoSchema::set(step.target).integer;
        const std::string label = spelled(step, step.target, step.label);
        if (step.kind == SessionsRuleStep::Add)
            integer ? s->add(std::stoi(label)) : s->add(encoded(label).c_str());
        else
            integer ? s->remove(std::stoi(label)) : s->remove(encoded(label).c_str());
        break;
    }
    case SessionsRuleStep::SetLabels:
    case SessionsRuleStep::AppendLabels:
    case SessionsRuleStep::Empty: {
        varnu::ISetData* s = objects().set(step.target);
        if (!s)
            return;
        const bool append = step.kind == SessionsRuleStep::AppendLabels;
        if (step.kind == SessionsRuleStep::Empty) {
            s->empty();
        } else if (DemoSchema::set(step.target).integer) {
            std::vector<int> values;
            for (const std::string& label : step.list)
                values.push_back(std::stoi(label));
            append ? s->appendLabels(values.data(), static_cast<int>(values.size()))
                   : s->setLabels(values.data(), static_cast<int>(values.size()));
        } else {
            std::vector<std::string> texts;
            for (const std::string& label : step.list)
                texts.push_back(encoded(spelled(step, step.target, label)));
            std::vector<const char*> labels;
            for (const std::string& text : texts)
                labels.push_back(text.c_str());
            append ? s->appendLabels(labels.data(), static_cast<int>(labels.size()))
                   : s->setLabels(labels.data(), static_cast<int>(labels.size()));
        }
        break;
    }
    case SessionsRuleStep::WriteValues:
    case SessionsRuleStep::InsertValue: {
        varnu::IMultiDimData* d = objects().data(step.target);
        if (!d)
            return;
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        const bool insert = step.kind == SessionsRuleStep::InsertValue;
        std::vector<SessionsRuleStep::Entry> entries = step.entries;
        if (insert)
            entries.push_back(SessionsRuleStep::Entry(step.key, step.value));
        for (const SessionsRuleStep::Entry& entry : entries) {
            const varnu::Tuple tuple = tupleOf(step, step.target, entry.first);
            switch (shape.kind) {
            case DemoSchema::Double:
                insert ? d->insert(tuple, std::stod(entry.second)) : d->setValue(tuple, std::stod(entry.second));
                break;
            case DemoSchema::Int:
                insert ? d->insert(tuple, std::stoi(entry.second), true) : d->setValue(tuple, std::stoi(entry.second));
                break;
            case DemoSchema::Text:
                insert ? d->insert(tuple, encoded(entry.second).c_str(), true)
                       : d->setValue(tuple, encoded(entry.second).c_str());
                break;
            case DemoSchema::Element: {
                varnu::IElement* value = d->createElementValue();
                if (!value)
                    return;
                if (entry.second.empty())
                    value->setEmpty();
                else
                    value->setLabel(encoded(spelled(step, shape.range, entry.second)).c_str());
                insert ? d->insert(tuple, value) : d->setValue(tuple, value);
                value->close();
                break;
            }
            }
        }
        break;
    }
    case SessionsRuleStep::WriteScalar: {
        varnu::IScalarData* s = objects().scalar(step.target);
        if (!s)
            return;
        switch (DemoSchema::scalar(step.target).kind) {
        case DemoSchema::Double:
            s->setValue(std::stod(step.value));
            break;
        case DemoSchema::Int:
            s->setValue(std::stoi(step.value));
            break;
        case DemoSchema::Text:
            s->setValue(encoded(step.value).c_str());
            break;
        case DemoSchema::Element:
            s->setValue(encoded(spelled(step, "S0", step.value)).c_str());
            break;
        }
        break;
    }
    case SessionsRuleStep::WriteArray:
        writeArray(step, index);
        break;
    case SessionsRuleStep::AddAndWrite: {
        varnu::ISetData* s = objects().set(step.target);
        if (!s)
            return;
        const std::string label = encoded(spelled(step, step.target, step.label));
        s->add(label.c_str());
        if (step.value == "EP") {
            varnu::IMultiDimData* d = objects().data("EP");
            varnu::IElement* value = d ? d->createElementValue() : nullptr;
            if (!value)
                return;
            value->setLabel(label.c_str());
            d->setValue(tupleOf(step, "EP", step.key), value);
            value->close();
            break;
        }
        varnu::IScalarData* best = objects().scalar("best");
        if (!best)
            return;
        if (step.option == 1) {
            varnu::IElement* value = best->createElementValue();
            if (!value)
                return;
            value->setLabel(label.c_str());
            best->setValue(value);
            value->close();
        } else {
            best->setValue(label.c_str());
        }
        break;
    }
    case SessionsRuleStep::WriteHeld: {
        varnu::IMultiDimData* d = objects().data(step.target);
        if (!d)
            return;
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        HeldTuple& held = m_tuples[step.slot];
        if (step.option == 0) {
            // The labels go in first: the tuple then holds the numbers the
            // session gave them for now.
            for (size_t p = 0; p < shape.domains.size(); ++p) {
                varnu::ISetData* s = objects().set(shape.domains[p]);
                if (!s)
                    return;
                const std::string label = spelled(step, shape.domains[p], step.key[p]);
                if (DemoSchema::set(shape.domains[p]).integer) {
                    if (!s->contains(std::stoi(label)))
                        s->add(std::stoi(label));
                } else if (!s->contains(encoded(label).c_str())) {
                    s->add(encoded(label).c_str());
                }
            }
            if (held.tuple)
                held.tuple->close();
            held.tuple = d->createTuple();
            held.identifier = step.target;
            held.key = step.key;
            held.removedHere = held.unsure = false;
            if (!held.tuple) {
                m_tuples.erase(step.slot);
                return;
            }
            held.tuple->setTuple(tupleOf(step, step.target, step.key));
        }
        switch (shape.kind) {
        case DemoSchema::Double:
            d->setValue(held.tuple, std::stod(step.value));
            break;
        case DemoSchema::Int:
            d->setValue(held.tuple, std::stoi(step.value));
            break;
        case DemoSchema::Text:
            d->setValue(held.tuple, encoded(step.value).c_str());
            break;
        case DemoSchema::Element: {
            varnu::IElement* value = d->createElementValue();
            if (!value)
                return;
            if (step.value.empty())
                value->setEmpty();
            else
                value->setLabel(encoded(spelled(step, shape.range, step.value)).c_str());
            d->setValue(held.tuple, value);
            value->close();
            break;
        }
        }
        break;
    }
    default:
        break;
    }
    (void)index;
}

void Writer::execute(size_t index, const SessionsRuleStep& given)
{
    if (!SessionsRuleStep::writes(given.kind)) {
        if (given.kind == SessionsRuleStep::CloseAll) {
            for (auto& held : m_tuples)
                held.second.tuple->close();
            m_tuples.clear();
        }
        m_reader.execute(index, given);
        return;
    }
    SessionsRuleStep step = given;
    std::lock_guard<std::mutex> hold(m_run.commitLock());
    SessionsRuleModel& model = m_run.model();
    if (!step.stale && m_seen != model.commits()) {
        catchUp(index);
        m_known = model.commits();
    }
    if (!SessionsRuleModel::applicable(model.current(), step) || undecided(step)) {
        m_seen = std::max(m_seen, m_known);
        return;
    }
    m_numberedBefore.clear();
    for (const auto& root : model.numberedLabels())
        for (const std::string& label : root.second)
            m_numberedBefore.insert(root.first + "|" + label);
    callBack().received.clear();
    const int64_t begin = monotonicNs();
    perform(step, index);
    m_reader.touched(step);
    const std::vector<varnu::VarnuMessage> atTheWrite = callBack().received;
    callBack().received.clear();
    // The whole-array write knows its entries once the session showed its
    // domain.
    for (const auto& label : SessionsRuleModel::newLabels(step))
        model.numbered(label.first, label.second);
    State next = SessionsRuleModel::applied(model.current(), step);
    size_t refused = SessionsRuleModel::refusals(model.current(), step);
    if (step.kind == SessionsRuleStep::WriteHeld && step.option == 1) {
        // A tuple that holds no element writes nothing: refused at the call.
        const auto at = m_tuples.find(step.slot);
        if (at != m_tuples.end() && at->second.removedHere) {
            next = model.current();
            refused = 1;
        }
    }
    noteRootRemovals(step, model.current());
    std::vector<varnu::IData*> changed;
    const int64_t updateBegin = monotonicNs();
    session()->updateData(changed, 0);
    const int64_t end = monotonicNs();
    std::vector<std::string> names;
    for (varnu::IData* d : changed)
        names.push_back(d->getName());
    std::vector<varnu::VarnuMessage> messages = atTheWrite;
    messages.insert(messages.end(), callBack().received.begin(), callBack().received.end());
    callBack().received = messages;
    // What the host refuses is reported, at the write or by its updateData;
    // nothing else is.
    const bool allRefusals = std::all_of(messages.begin(), messages.end(), [](const varnu::VarnuMessage& m) {
        return m.code == varnu::RuntimeError || m.code == varnu::InvalidUse;
    });
    if (refused == 0 && !messages.empty())
        fail(index, step, "");
    if (refused > 0 && (messages.empty() || !allRefusals))
        fail(index, step, ", which the host refuses " + std::to_string(refused) + (refused == 1 ? " entry" : " entries") +
                              " of,");
    callBack().received.clear();
    // A step from the kept copies learns what the others committed only
    // where its own write went to the host (its updateData then asks what
    // changed): the next step that must know catches up first.
    const bool knew = m_seen == model.commits();
    // A write whose entries were all refused (at the call or by the host)
    // changes no data.
    const bool refusedWhole =
        refused > 0 && ((step.kind == SessionsRuleStep::WriteValues && refused == step.entries.size()) ||
                        (step.kind == SessionsRuleStep::WriteHeld && step.option == 1));
    model.commit(next, begin, end, index, step.target, &step, refusedWhole);
    if (!step.stale || knew)
        m_seen = model.commits();
    m_reader.noteUpdate(updateBegin, end, names, false);
    if (step.kind == SessionsRuleStep::WriteHeld) {
        // The writer reads its own write back through the tuple it holds.
        const auto at = m_tuples.find(step.slot);
        if (at != m_tuples.end() && at->second.tuple)
            m_reader.readThrough(index, step.target, step.key, at->second.tuple, !at->second.removedHere);
    }
}

void Run::runActor(int actor)
{
    try {
        for (const auto& step : stepsOf(actor)) {
            if (m_writers.count(actor))
                m_writers.at(actor)->execute(step.first, step.second);
            else
                m_readers.at(actor)->execute(step.first, step.second);
        }
    } catch (const RunFailure& failure) {
        failed(failure);
    } catch (const std::exception& e) {
        failed(RunFailure("the run ended", "", 0, std::string("actor ") + std::to_string(actor) + ": " + e.what()));
    }
}

std::unique_ptr<HostProcess> Run::startProcess(int actor, const std::string& folder)
{
    const std::string stepsFile = folder + "/steps" + std::to_string(actor);
    std::ofstream out(stepsFile);
    for (const auto& step : stepsOf(actor))
        out << joinFields({std::to_string(step.first), step.second.serialized()}) << "\n";
    out.close();
    const SessionsRuleActor& shape = m_params.actors[static_cast<size_t>(actor)];
    std::unique_ptr<HostProcess> process(new HostProcess(
        SESSIONS_RULE_READER,
        {url(), std::to_string(actor), shape.encoding, stepsFile, folder + "/observations" + std::to_string(actor),
         shape.small ? "small" : "default"},
        HostProcess::kErrorToFile));
    std::string line;
    if (!process->readLine(line, 120000) || line != "ready")
        throw RunFailure("a reader process failed", "", 0,
                         "r" + std::to_string(actor) + " said " + line + "; " + process->errorOutput());
    return process;
}

void Run::collectProcess(int actor, HostProcess& process, const std::string& folder)
{
    const std::string who = "r" + std::to_string(actor) + "'s process ";
    if (!process.waitForExit(600000) || !process.exitedWith(0))
        throw RunFailure("a reader process failed", "", 0,
                         who + (process.hasExited() ? process.describeExit() : "did not end in 600 s") + "; " +
                             FlushRuleStep::shownText(process.errorOutput()));
    std::ifstream in(folder + "/observations" + std::to_string(actor));
    std::string line;
    std::vector<SessionsRuleObservation> observations;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = splitFields(line);
        if (fields.size() == 2 && fields[0] == "problem")
            throw RunFailure("a reader's messages", "close", 0, fields[1]);
        SessionsRuleObservation o;
        if (!SessionsRuleObservation::parse(line, o))
            throw RunFailure("a reader process failed", "", 0, who + "wrote " + FlushRuleStep::shownText(line));
        observations.push_back(o);
    }
    std::lock_guard<std::mutex> hold(m_observationLock);
    m_observations.insert(m_observations.end(), observations.begin(), observations.end());
}

void Run::readBack()
{
    HostSnapshot host;
    const std::string problem = host.read(url());
    if (!problem.empty())
        throw RunFailure("the read-back failed", "read-back", m_steps.size(), problem);
    std::vector<std::string> differences = FlushRuleModel(m_model.current()).differences(host);
    // The order a walk gives, and the counts the host gives.
    const State& last = m_model.current();
    for (const DemoSchema::Set& shape : DemoSchema::sets()) {
        const std::vector<std::string> expected = m_model.ordered(last, shape.name);
        const std::vector<std::string>& walked = host.order.at(shape.name);
        if (walked != expected && host.sets.at(shape.name) == last.sets.at(shape.name)) {
            size_t i = 0;
            while (i < walked.size() && i < expected.size() && walked[i] == expected[i])
                ++i;
            differences.push_back(shape.name + " walks in another order: element " + std::to_string(i + 1) + " is " +
                                  (i < walked.size() ? FlushRuleStep::shownLabel(walked[i]) : "(none)") +
                                  " where the model's order has " +
                                  (i < expected.size() ? FlushRuleStep::shownLabel(expected[i]) : "(none)"));
        }
        if (host.cardinality.at(shape.name) != static_cast<int>(last.sets.at(shape.name).size()))
            differences.push_back(shape.name + ": getCardinality() gives " +
                                  std::to_string(host.cardinality.at(shape.name)) + ", the model holds " +
                                  std::to_string(last.sets.at(shape.name).size()));
    }
    for (const DemoSchema::Identifier& shape : DemoSchema::identifiers()) {
        const size_t entries = last.entries.count(shape.name) ? last.entries.at(shape.name).size() : 0;
        if (host.cardinality.at(shape.name) != static_cast<int>(entries))
            differences.push_back(shape.name + ": getCardinality() gives " +
                                  std::to_string(host.cardinality.at(shape.name)) + ", the model holds " +
                                  std::to_string(entries) + " entries");
    }
    if (!differences.empty()) {
        std::string text = "a fresh session reads the host back after the last commit:";
        for (const std::string& d : differences)
            text += "\n      " + d;
        throw RunFailure("the host differs from the model", "read-back", m_steps.size(), text);
    }
}

SessionsRuleRunner::Outcome Run::go()
{
    SessionsRuleRunner::Outcome outcome;
    outcome.steps = m_steps;
    const int actors = static_cast<int>(m_params.actors.size());
    TempFolder folder;
    std::map<int, std::unique_ptr<HostProcess> > processes;
    try {
        for (int a = 0; a < actors; ++a) {
            const SessionsRuleActor& actor = m_params.actors[static_cast<size_t>(a)];
            if (actor.writer) {
                m_writers[a].reset(new Writer(*this, url(), a, actor.encoding, actor.small));
                m_writers[a]->open();
            } else if (actor.process && m_params.mode == SessionsRuleRunner::Processes) {
                processes[a] = startProcess(a, folder.path());
            } else {
                m_readers[a].reset(new SessionsRuleReader(url(), a, actor.encoding));
                const std::string problem = m_readers[a]->open(actor.small);
                if (!problem.empty())
                    throw RunFailure("a session did not open", "", 0, "r" + std::to_string(a) + ": " + problem);
            }
        }
        if (m_params.mode == SessionsRuleRunner::Sequential) {
            for (size_t i = 0; i < m_steps.size(); ++i) {
                const int a = m_steps[i].actor;
                if (m_writers.count(a))
                    m_writers.at(a)->execute(i, m_steps[i]);
                else if (m_readers.count(a))
                    m_readers.at(a)->execute(i, m_steps[i]);
            }
        } else {
            // Each thread starts its steps as soon as it runs; the reader
            // processes started theirs once ready.
            std::vector<std::thread> threads;
            for (int a = 0; a < actors; ++a) {
                if (!processes.count(a))
                    threads.emplace_back([this, a] { runActor(a); });
            }
            for (std::thread& t : threads)
                t.join();
        }
        for (auto& process : processes)
            collectProcess(process.first, *process.second, folder.path());
        for (auto& reader : m_readers) {
            std::string problem;
            std::vector<SessionsRuleObservation> observations = reader.second->finish(problem);
            if (!problem.empty())
                throw RunFailure("a reader's messages", "close", m_steps.size(), problem);
            m_observations.insert(m_observations.end(), observations.begin(), observations.end());
        }
        for (auto& writer : m_writers)
            writer.second->close(&m_observations);
        {
            std::lock_guard<std::mutex> hold(m_failureLock);
            if (m_failure)
                throw RunFailure(*m_failure);
        }
        readBack();
        const SessionsRuleChecker::Problem problem = SessionsRuleChecker(m_model).check(m_observations);
        if (problem.found)
            throw RunFailure(problem.category, problem.kind, problem.step, problem.text);
    } catch (const RunFailure& failure) {
        outcome.failed = true;
        outcome.category = failure.category;
        outcome.kind = failure.kind;
        outcome.failure = failure.what();
        outcome.failedAt = m_params.mode == SessionsRuleRunner::Sequential ? std::min(failure.step, m_steps.size())
                                                                          : m_steps.size();
    } catch (const std::exception& e) {
        outcome.failed = true;
        outcome.category = "the run ended";
        outcome.failure = e.what();
        outcome.failedAt = m_steps.size();
    }
    return outcome;
}

SessionsRuleRunner::Outcome runOnce(const SessionsRuleRunner::Params& params,
                                    const std::vector<SessionsRuleStep>& steps)
{
    try {
        Run run(params, steps);
        return run.go();
    } catch (const RunFailure& failure) {
        SessionsRuleRunner::Outcome outcome;
        outcome.steps = steps;
        outcome.failed = true;
        outcome.category = failure.category;
        outcome.failure = failure.what();
        outcome.failedAt = steps.size();
        return outcome;
    }
}

} // namespace

SessionsRuleRunner::Params SessionsRuleRunner::Params::of(uint64_t seed)
{
    std::mt19937_64 random(seed ^ 0x5e5510a5ull);
    const auto roll = [&random](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
    Params params;
    params.seed = seed;
    params.steps = 40 + roll(50);
    const int mode = roll(10);
    params.mode = mode < 4 ? Sequential : mode < 8 ? Threads : Processes;
    const int writers = 1 + roll(2);
    const int readers = 1 + roll(3);
    for (int w = 0; w < writers; ++w) {
        SessionsRuleActor actor;
        actor.writer = true;
        actor.encoding = roll(5) == 0 ? "ISO-8859-1" : "UTF-8";
        params.actors.push_back(actor);
    }
    for (int r = 0; r < readers; ++r) {
        SessionsRuleActor actor;
        const int encoding = roll(10);
        actor.encoding = encoding < 5 ? "UTF-8" : encoding < 8 ? "ISO-8859-1" : "ASCII";
        actor.process = params.mode == Processes && (r == 0 || roll(2) == 0);
        params.actors.push_back(actor);
    }
    // Drawn last, so that the draws above stay what they were.
    for (SessionsRuleActor& actor : params.actors)
        actor.small = roll(4) == 0;
    // A seed's steps replayed on one thread, to look into a failure.
    const char* oneThread = std::getenv("VARNU_SESSIONS_RULE_ONE_THREAD");
    if (oneThread && std::string(oneThread) == "1")
        params.mode = Sequential;
    return params;
}

std::string SessionsRuleRunner::Params::describe() const
{
    std::ostringstream out;
    out << "seed " << seed << ": " << steps << " steps, "
        << (mode == Sequential ? "one thread"
                               : mode == Threads ? "a thread per session" : "a thread or process per session")
        << "; sessions";
    for (size_t a = 0; a < actors.size(); ++a)
        out << (a ? ", " : " ") << (actors[a].writer ? "w" : "r") << a << " (" << actors[a].encoding
            << (actors[a].process && mode == Processes ? ", a process of its own" : "")
            << (actors[a].small ? (actors[a].writer ? ", MaxTransmitSize 5120" : ", frames of 4 KiB") : "") << ")";
    return out.str();
}

bool SessionsRuleRunner::Outcome::sameFailure(const Outcome& other) const
{
    return failed && other.failed && category == other.category && kind == other.kind;
}

std::string SessionsRuleRunner::Outcome::describe(const Params& params) const
{
    std::ostringstream out;
    out << params.describe() << "\n";
    if (params.mode != Sequential)
        out << "  (each session runs its steps in this order, all at once)\n";
    for (size_t i = 0; i < steps.size() && i <= failedAt; ++i) {
        const size_t actor = static_cast<size_t>(steps[i].actor);
        out << "  " << (i + 1) << ". " << steps[i].describe(actor < params.actors.size() && params.actors[actor].writer)
            << "\n";
    }
    out << "  failed (" << category << "): " << failure << "\n";
    return out.str();
}

SessionsRuleRunner::Outcome SessionsRuleRunner::generate(const Params& params)
{
    std::vector<SessionsRuleStep> steps;
    try {
        steps = SessionsRuleGenerator(params.seed, params.actors, initial().state, initial().orders,
                                      SessionsRuleGenerator::switchedOff())
                    .draw(params.steps);
    } catch (const RunFailure& failure) {
        Outcome outcome;
        outcome.failed = true;
        outcome.category = failure.category;
        outcome.failure = failure.what();
        return outcome;
    }
    return runOnce(params, steps);
}

SessionsRuleRunner::Outcome SessionsRuleRunner::replay(const Params& params, const std::vector<SessionsRuleStep>& steps)
{
    Outcome outcome;
    for (int attempt = 0; attempt < (params.mode == Sequential ? 1 : 3); ++attempt) {
        outcome = runOnce(params, steps);
        if (outcome.failed)
            break;
    }
    return outcome;
}

} // namespace E2e
