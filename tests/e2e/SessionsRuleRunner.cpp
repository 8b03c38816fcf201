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
#include "SessionsRuleKeptCopies.h"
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
                                    "held tuple write", "identifier empty", "writes sent, then"};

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
    // nothing, predicting what the session's kept copies decide of it (an
    // add of an element the copy holds, a scalar write of the value the
    // session last read: not sent; a label the session holds missing:
    // refused); a step whose outcome depends on copies the session may or
    // may not hold is left out. A message it does not expect ends the run.
    // A reader's step: read through the writer's session. Every step holds
    // the run's commit lock, so that what the session loads or asks is of
    // one committed state.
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

    // A view of an identifier fixing position 0 to a label, held in a slot
    // across the writer's steps (EmptyData).
    struct HeldView {
        varnu::IDataView* view = nullptr;
        std::string identifier;
        std::string label;
    };
    // What the session's kept copies decide of a writer's step.
    struct Prediction {
        // Nothing is sent (an add of an element the copy holds, a scalar
        // write of the value the session keeps).
        bool skipped = false;
        // A whole array's buffered add is not sent (the copy holds it).
        bool extraSkipped = false;
        // A view's filter names a label its domain set lacks on the host,
        // and the session's copies lack it too: refused, no view.
        bool filterRefused = false;

        // Whether the session surely sent a write (then its updateData
        // asks what changed), surely none, or either.
        enum Sent { Yes, No, Maybe } sent = Yes;
    };

    // Does the step through the session; for a whole-array write, fills
    // step.entries with what the session showed.
    void perform(SessionsRuleStep& step, size_t index);
    void writeArray(SessionsRuleStep& step, size_t index);
    // The whole of view (fixing position 0 to fixed, or none) written with
    // setValues over the domain the session shows, its entries appended to
    // step.entries (none when the domain cannot be shown); extra: the set
    // whose insert is pending, walked first.
    void arrayOver(SessionsRuleStep& step, size_t index, varnu::IDataView* view, const std::string& fixed,
                   const std::string& extra, bool cmo);
    // entries of identifier d written by tuple (insert: by insert).
    void writeEntries(const SessionsRuleStep& step, varnu::IMultiDimData* d,
                      const std::vector<SessionsRuleStep::Entry>& entries, bool insert);
    // The view the step's slot holds over its identifier fixing position 0
    // to its label (made where the slot holds another, or none); null when
    // the filter or the view failed (their messages stay).
    varnu::IDataView* heldView(const SessionsRuleStep& step);
    void closeViews();
    // Learns what other writers committed since this one last did.
    void catchUp(size_t index);
    // After a removal from a root set by this session (a remove, or the
    // labels a list or an empty of the root set leaves out), marks the
    // tuples held with a label it took out.
    void noteRootRemovals(const SessionsRuleStep& step, const State& before);
    // What the kept copies decide of the step on the host's present state;
    // false where the copies the session may hold decide it both ways:
    // then it is left out.
    bool predict(const SessionsRuleStep& step, Prediction& prediction) const;
    // Whether the session's copy skips an add of label to set: 1 skipped, 0
    // sent, -1 either.
    int addSkipped(const std::string& set, const std::string& label) const;
    // Whether a whole array of element values with these entries (in the
    // array's order) is refused whole: 1 yes, 0 no (the entries go, and the
    // host refuses those whose value its range lacks), -1 either. The
    // session looks each value up in its copies of the range, and where
    // they lack it, in the host's (loading the copy again, which the values
    // after it then meet).
    int arrayRefusedWhole(const SessionsRuleStep& step, const std::vector<SessionsRuleStep::Entry>& entries) const;
    // Whether the session's copies (its label table, or the host's where
    // the table lacks the label, and a subset's contents) hold label in
    // set, where the host lacks it: 1 yes, 0 no, -1 either. A filter and a
    // whole array's element values take a label the copies hold.
    int copiesHold(const std::string& set, const std::string& label) const;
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
    std::map<int, HeldView> m_views;
    // The whole array of element values the step in hand wrote was refused
    // whole (arrayOver).
    bool m_arrayRefusedWhole = false;
    // The step in hand's buffered add (a whole array's extra) is sent: its
    // set's walk flushes first.
    bool m_extraSent = false;
    // What the session keeps (made at open()).
    std::unique_ptr<SessionsRuleKeptCopies> m_copies;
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
    m_copies.reset(new SessionsRuleKeptCopies(m_run.model()));
}

varnu::IDataView* Writer::heldView(const SessionsRuleStep& step)
{
    HeldView& held = m_views[step.slot];
    if (held.view && held.identifier == step.target && held.label == step.label)
        return held.view;
    if (held.view)
        held.view->close();
    m_views.erase(step.slot);
    varnu::IMultiDimData* d = objects().data(step.target);
    varnu::IFilter* filter = d ? d->createFilter() : nullptr;
    if (!filter)
        return nullptr;
    const size_t before = callBack().received.size();
    const std::string domain = DemoSchema::identifier(step.target).domains[0];
    const std::string label = spelled(step, domain, step.label);
    DemoSchema::set(domain).integer ? filter->restrict(0, std::stoi(label)) : filter->restrict(0, encoded(label).c_str());
    varnu::IDataView* view = callBack().received.size() > before ? nullptr : d->openView(filter);
    filter->close();
    if (!view)
        return nullptr;
    HeldView& made = m_views[step.slot];
    made.view = view;
    made.identifier = step.target;
    made.label = step.label;
    return view;
}

void Writer::closeViews()
{
    for (auto& held : m_views) {
        if (held.second.view)
            held.second.view->close();
    }
    m_views.clear();
}

void Writer::close(std::vector<SessionsRuleObservation>* observations)
{
    if (!session())
        return;
    for (auto& held : m_tuples)
        held.second.tuple->close();
    m_tuples.clear();
    closeViews();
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

int Writer::addSkipped(const std::string& set, const std::string& label) const
{
    // A subset's contents decide, a root set's label table: loaded now
    // where the session holds none (the host's present set, which lacks the
    // label), else as the session loaded them.
    const std::string root = DemoSchema::rootOf(set);
    const std::string copy = root == "Integers" || set != root ? set : "space:" + root;
    bool skipped = false;
    bool sent = false;
    for (long c : m_copies->of(copy)) {
        if (c != SessionsRuleKeptCopies::kNone &&
            m_run.model().commit(static_cast<size_t>(c)).state.sets.at(set).count(label))
            skipped = true;
        else
            sent = true;
    }
    return skipped && sent ? -1 : skipped ? 1 : 0;
}

int Writer::arrayRefusedWhole(const SessionsRuleStep& step,
                              const std::vector<SessionsRuleStep::Entry>& entries) const
{
    const SessionsRuleModel& model = m_run.model();
    const State& now = model.current();
    const std::string range = DemoSchema::identifier(step.target).range;
    const std::string root = DemoSchema::rootOf(range);
    const long k = static_cast<long>(model.commits());
    // A buffered add sent on the way may have a change query drop them.
    std::set<long> tables = m_copies->loaded("space:" + root, k);
    std::set<long> contents = m_copies->loaded(range, k);
    if (!step.extra.empty()) {
        tables.insert(k);
        contents.insert(k);
    }
    const auto holds = [&](long c, const std::string& set, const std::string& label) {
        return model.commit(static_cast<size_t>(c)).state.sets.at(set).count(label) != 0;
    };
    bool yes = false;
    bool no = false;
    for (long table : tables) {
        for (long content : contents) {
            long t = table;
            long c = content;
            bool whole = false;
            for (const SessionsRuleStep::Entry& entry : entries) {
                const std::string& label = entry.second;
                if (label.empty() || (holds(t, root, label) && holds(c, range, label)))
                    continue;
                // The table loaded again where it lacks the label, then the
                // contents where they lack it.
                if (!holds(t, root, label)) {
                    t = k;
                    if (!now.sets.at(root).count(label)) {
                        whole = true;
                        break;
                    }
                }
                if (holds(c, range, label))
                    continue;
                c = k;
                if (!now.sets.at(range).count(label)) {
                    whole = true;
                    break;
                }
            }
            (whole ? yes : no) = true;
        }
    }
    return yes && no ? -1 : yes ? 1 : 0;
}

int Writer::copiesHold(const std::string& set, const std::string& label) const
{
    const SessionsRuleModel& model = m_run.model();
    const auto holdsIn = [&](long c, const std::string& name) {
        return c != SessionsRuleKeptCopies::kNone &&
               model.commit(static_cast<size_t>(c)).state.sets.at(name).count(label) != 0;
    };
    const std::string root = DemoSchema::rootOf(set);
    const std::set<long> tables =
        root == "Integers" ? std::set<long>{0} : m_copies->of("space:" + root);
    const std::set<long> contents = set == root ? std::set<long>{0} : m_copies->of(set);
    // A label the table lacks is looked for in the host's table.
    const bool rootHolds = root == "Integers" || model.current().sets.at(root).count(label) != 0;
    bool yes = false;
    bool no = false;
    for (long table : tables) {
        for (long content : contents) {
            const bool held = (rootHolds || holdsIn(table, root)) && (set == root || holdsIn(content, set));
            (held ? yes : no) = true;
        }
    }
    return yes && no ? -1 : yes ? 1 : 0;
}

bool Writer::predict(const SessionsRuleStep& step, Prediction& prediction) const
{
    const SessionsRuleModel& model = m_run.model();
    const State& now = model.current();
    const auto holds = [](const State& s, const std::string& set, const std::string& label) {
        return s.sets.at(set).count(label) != 0;
    };
    // A label the session may hold missing that the host holds now: the
    // lookup may refuse it at the call, or find it.
    for (const auto& label : SessionsRuleKeptCopies::lookedUp(step)) {
        if (m_copies->mayHoldMissing(label.first, label.second) && holds(now, label.first, label.second))
            return false;
    }
    switch (step.kind) {
    case SessionsRuleStep::Add: {
        const int skipped = addSkipped(step.target, step.label);
        prediction.skipped = skipped == 1;
        prediction.sent = skipped == 1 ? Prediction::No : Prediction::Yes;
        return skipped >= 0;
    }
    case SessionsRuleStep::WriteScalar: {
        // Not sent when the session keeps the value (opened, read or
        // written) and it is the one written.
        bool skipped = false;
        bool sent = false;
        for (long c : m_copies->of(step.target)) {
            if (c != SessionsRuleKeptCopies::kNone &&
                model.commit(static_cast<size_t>(c)).state.scalars.at(step.target) == step.value)
                skipped = true;
            else
                sent = true;
        }
        // Sent or not, the host holds the value already: nothing changes.
        const bool same = now.scalars.at(step.target) == step.value;
        if (skipped && sent && !same)
            return false;
        prediction.skipped = skipped && !sent;
        prediction.sent = skipped && sent ? Prediction::Maybe : skipped ? Prediction::No : Prediction::Yes;
        return true;
    }
    case SessionsRuleStep::WriteArray:
    case SessionsRuleStep::EmptyData: {
        const std::string domain = DemoSchema::identifier(step.target).domains[0];
        if (!step.label.empty() && !holds(now, domain, step.label)) {
            if (step.kind == SessionsRuleStep::EmptyData) {
                // A view the slot holds over a label its domain set lost
                // since: what it empties is left open.
                const auto at = m_views.find(step.slot);
                if (at != m_views.end() && at->second.view && at->second.identifier == step.target &&
                    at->second.label == step.label)
                    return false;
            }
            const int held = copiesHold(domain, step.label);
            if (held < 0)
                return false;
            prediction.filterRefused = held == 0;
        }
        if (step.kind == SessionsRuleStep::EmptyData || step.extra.empty())
            return true;
        const int skipped = addSkipped(step.extra, step.extraLabel);
        prediction.extraSkipped = skipped == 1;
        return skipped >= 0;
    }
    case SessionsRuleStep::SendThen:
        // A read at a key the host lacks may be refused, or answer nothing.
        return step.option != 1 || SessionsRuleModel::lands(now, step.target, SessionsRuleStep::Entry(step.key, ""));
    case SessionsRuleStep::WriteHeld: {
        if (step.option == 0)
            return true;
        const auto at = m_tuples.find(step.slot);
        return at != m_tuples.end() && at->second.identifier == step.target && at->second.key == step.key &&
               !at->second.unsure;
    }
    default:
        return true;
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
    if (!step.label.empty()) {
        varnu::IFilter* filter = d->createFilter();
        if (!filter)
            return;
        // A label the domain set lacks on the host too is refused: no view.
        const size_t before = callBack().received.size();
        const std::string label = spelled(step, shape.domains[0], step.label);
        DemoSchema::set(shape.domains[0]).integer ? filter->restrict(0, std::stoi(label))
                                                  : filter->restrict(0, encoded(label).c_str());
        view = callBack().received.size() > before ? nullptr : d->openView(filter);
        filter->close();
        if (!view)
            return;
    }
    arrayOver(step, index, view, step.label, step.extra, step.option == 1);
    if (view != d)
        view->close();
}

void Writer::arrayOver(SessionsRuleStep& step, size_t index, varnu::IDataView* view, const std::string& fixedLabel,
                       const std::string& extra, bool cmo)
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
    // Messages of the step before the array are the step's own.
    const size_t start = callBack().received.size();
    // The domain as the session answers it when the call begins: each free
    // position's count, and its elements in order. The walk of the set the
    // insert is pending in sends the session's waiting flush, whose change
    // query may drop the copies of sets another session changed: it goes
    // first, so that what the others answer after it is what the call
    // finds.
    const size_t fixed = fixedLabel.empty() ? 0 : 1;
    // Or (count 1) the set the insert is pending in is not walked before
    // the call: the call reads the others first, as the session showed
    // them, then that set after the flush its insert needs, which holds
    // the host's members and the insert (the step holds the commit lock).
    // Its walk after the call shows the order the array was laid over.
    // Not with small calls (a budget flush may send the insert first) nor
    // element values (whether they are refused whole depends on the keys).
    size_t later = shape.domains.size();
    std::set<std::string> laterMembers;
    if (step.count == 1 && m_extraSent && !m_small && shape.kind != DemoSchema::Element) {
        for (size_t p = fixed; p < shape.domains.size(); ++p) {
            if (shape.domains[p] == extra)
                later = p;
        }
        laterMembers = m_run.model().current().sets.at(extra);
        laterMembers.insert(step.extraLabel);
        const bool carried = std::all_of(laterMembers.begin(), laterMembers.end(), [&](const std::string& label) {
            return EncodedText::carries(m_encoding, label);
        });
        if (!carried)
            later = shape.domains.size();
    }
    std::vector<size_t> positions;
    for (size_t p = fixed; p < shape.domains.size(); ++p) {
        if (shape.domains[p] == extra && p != later)
            positions.push_back(p);
    }
    for (size_t p = fixed; p < shape.domains.size(); ++p) {
        if (shape.domains[p] != extra)
            positions.push_back(p);
    }
    std::vector<std::vector<std::string> > domains(shape.domains.size() - fixed);
    if (later < shape.domains.size())
        domains[later - fixed].assign(laterMembers.size(), "");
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
        if (callBack().received.size() > start) {
            // A domain set holding a label the session's encoding cannot
            // carry cannot be shown: its walk fails with code 5, and no
            // array is written.
            const std::set<std::string>& members = m_run.model().current().sets.at(shape.domains[p]);
            const bool uncarried = std::any_of(members.begin(), members.end(), [&](const std::string& label) {
                return !EncodedText::carries(m_encoding, label);
            });
            const auto from = callBack().received.begin() + static_cast<long>(start);
            const bool carriedNot =
                std::all_of(from, callBack().received.end(), [](const varnu::VarnuMessage& m) {
                    return m.code == varnu::RuntimeError &&
                           m.text.find("cannot be carried by the session's character encoding") != std::string::npos;
                });
            if (uncarried && carriedNot)
                callBack().received.erase(from, callBack().received.end());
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
    if (read != positions.size() || callBack().received.size() > start)
        return;
    // The tuples in the array's order: row-major, the last position
    // fastest, or column-major, the first. An element identifier's values
    // are the range labels of the step in turn.
    std::vector<SessionsRuleStep::Entry> entries = SessionsRuleModel::wholeArray(
        step.target, fixedLabel, domains, std::atoi(step.value.c_str()), cmo, step.list);
    if (shape.kind == DemoSchema::Element) {
        // Whether the session refuses it whole depends on the copies it
        // holds of the range: where they may decide it both ways, it is
        // not written.
        const int whole = arrayRefusedWhole(step, entries);
        if (whole < 0)
            return;
        m_arrayRefusedWhole = whole == 1;
    }
    step.entries.insert(step.entries.end(), entries.begin(), entries.end());
    const size_t total = entries.size();
    std::vector<double> doubles;
    std::vector<int> ints;
    std::vector<std::string> texts;
    for (const SessionsRuleStep::Entry& entry : entries) {
        if (shape.kind == DemoSchema::Double)
            doubles.push_back(std::stod(entry.second));
        else if (shape.kind == DemoSchema::Int)
            ints.push_back(std::stoi(entry.second));
        else
            texts.push_back(entry.second);
    }
    const int count = static_cast<int>(total);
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
            wire.push_back(encoded(shape.kind == DemoSchema::Element && !text.empty()
                                       ? spelled(step, shape.range, text)
                                       : text));
        cmo ? view->setValuesCMO(wire.data(), count) : view->setValues(wire.data(), count);
        break;
    }
    }
    if (later == shape.domains.size() || callBack().received.size() > start)
        return;
    // The values went by their places: the keys are those of the set's
    // order the call found.
    const varnu::ISetData* domain = view->getIndexDomain(static_cast<int>(later - fixed));
    varnu::ISetIterator* it = domain ? const_cast<varnu::ISetData*>(domain)->createIterator() : nullptr;
    std::vector<std::string> labels;
    while (it && it->next()) {
        const varnu::IElement* e = it->element();
        if (!e)
            break;
        labels.push_back(DemoSchema::set(extra).integer ? std::to_string(e->getIntLabel())
                                                        : EncodedText::decode(e->getLabel() ? e->getLabel() : "",
                                                                              m_encoding));
    }
    if (it)
        it->close();
    if (std::set<std::string>(labels.begin(), labels.end()) != laterMembers || labels.size() != laterMembers.size()) {
        throw RunFailure("a writer's answers", kWriterKinds[step.kind], index,
                         "step " + std::to_string(index + 1) + " (" + step.describe() + "): " + extra +
                             " walked after the call " + std::to_string(labels.size()) +
                             " elements, not the host's members with the insert");
    }
    domains[later - fixed] = labels;
    entries = SessionsRuleModel::wholeArray(step.target, fixedLabel, domains, std::atoi(step.value.c_str()), cmo,
                                            step.list);
    step.entries.erase(step.entries.end() - static_cast<long>(entries.size()), step.entries.end());
    step.entries.insert(step.entries.end(), entries.begin(), entries.end());
}

void Writer::writeEntries(const SessionsRuleStep& step, varnu::IMultiDimData* d,
                          const std::vector<SessionsRuleStep::Entry>& entries, bool insert)
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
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
        const bool insert = step.kind == SessionsRuleStep::InsertValue;
        std::vector<SessionsRuleStep::Entry> entries = step.entries;
        if (insert)
            entries.push_back(SessionsRuleStep::Entry(step.key, step.value));
        writeEntries(step, d, entries, insert);
        break;
    }
    case SessionsRuleStep::EmptyData: {
        varnu::IMultiDimData* d = objects().data(step.target);
        varnu::IDataView* view = step.label.empty() ? d : heldView(step);
        if (!view)
            return;
        if (step.option != 0)
            view->getCardinality();
        if (step.option != 2)
            view->empty();
        break;
    }
    case SessionsRuleStep::SendThen: {
        varnu::IMultiDimData* d = objects().data(step.target);
        if (!d)
            return;
        // The entries go to the host with flush(), and the operation runs
        // before their answers are waited for.
        const size_t written = std::min(step.entries.size(), static_cast<size_t>(std::max(step.count, 0)));
        step.entries.resize(written);
        writeEntries(step, d, step.entries, false);
        d->flush();
        switch (step.option) {
        case 0:
            arrayOver(step, index, d, "", "", false);
            break;
        case 1:
        case 3:
            m_reader.readAfterWrite(index, step.target, tupleOf(step, step.target, step.key), step.key,
                                    step.option == 3);
            break;
        default: {
            varnu::IMultiDimData* other = objects().data(step.extra);
            if (other)
                other->empty();
            break;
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
    // The other writers commit only between this one's steps: what its
    // session loads or asks is of one committed state.
    std::lock_guard<std::mutex> hold(m_run.commitLock());
    SessionsRuleModel& model = m_run.model();
    if (!SessionsRuleStep::writes(given.kind)) {
        const long k = static_cast<long>(model.commits());
        if (given.kind == SessionsRuleStep::CloseAll) {
            for (auto& held : m_tuples)
                held.second.tuple->close();
            m_tuples.clear();
            closeViews();
            m_copies->mayDropAll();
        } else if (given.kind == SessionsRuleStep::Close) {
            for (const std::string& name : SessionsRuleKeptCopies::named(given))
                m_copies->mayDrop(name);
        }
        m_copies->read(given, m_reader.slotTarget(given), k);
        m_reader.execute(index, given);
        if (given.kind == SessionsRuleStep::Poll)
            m_copies->query(k);
        return;
    }
    SessionsRuleStep step = given;
    if (!step.stale && m_seen != model.commits()) {
        catchUp(index);
        m_known = model.commits();
        m_copies->query(static_cast<long>(m_known));
    }
    Prediction prediction;
    if (!SessionsRuleModel::applicable(model.current(), step) || !predict(step, prediction)) {
        m_seen = std::max(m_seen, m_known);
        return;
    }
    m_numberedBefore.clear();
    for (const auto& root : model.numberedLabels())
        for (const std::string& label : root.second)
            m_numberedBefore.insert(root.first + "|" + label);
    callBack().received.clear();
    const long before = static_cast<long>(model.commits());
    m_arrayRefusedWhole = false;
    m_extraSent = !step.extra.empty() && !prediction.extraSkipped;
    const int64_t begin = monotonicNs();
    perform(step, index);
    const std::vector<varnu::VarnuMessage> atTheWrite = callBack().received;
    callBack().received.clear();
    // The whole-array write knows its entries once the session showed its
    // domain.
    for (const auto& label : SessionsRuleModel::newLabels(step))
        model.numbered(label.first, label.second);
    // What the kept copies decided: an add or a scalar write not sent, a
    // whole array's buffered add not sent (the array goes all the same).
    SessionsRuleStep effective = step;
    if (prediction.extraSkipped)
        effective.extra.clear();
    // A whole array of element values the session looked a value of up
    // in, and found nowhere, is refused whole; else what the host lacks of
    // its values it refuses entry by entry.
    const std::set<std::string> none;
    const std::set<std::string>* refusing = m_arrayRefusedWhole ? nullptr : &none;
    State next =
        prediction.skipped ? model.current() : SessionsRuleModel::applied(model.current(), effective, refusing);
    size_t refused = prediction.skipped ? 0 : SessionsRuleModel::refusals(model.current(), effective, refusing);
    if (step.kind == SessionsRuleStep::EmptyData)
        refused = prediction.filterRefused ? 1 : 0;
    if (prediction.filterRefused) {
        // The view's label is no member of its domain set, on the host nor
        // in the session's copies: the filter is refused, and nothing is
        // written or emptied.
        refused = 1;
    }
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
    const size_t writtenEntries =
        step.kind == SessionsRuleStep::SendThen && step.option != 0 ? step.entries.size() : 0;
    const bool refusedWhole =
        refused > 0 && ((step.kind == SessionsRuleStep::WriteValues && refused == step.entries.size()) ||
                        (step.kind == SessionsRuleStep::WriteHeld && step.option == 1) ||
                        (step.kind == SessionsRuleStep::SendThen && step.option != 2 && writtenEntries == refused) ||
                        (step.kind == SessionsRuleStep::EmptyData && prediction.filterRefused));
    // Nothing went to the host: no object was written.
    const bool countOnly = step.kind == SessionsRuleStep::EmptyData && step.option == 2;
    if (step.kind == SessionsRuleStep::SendThen &&
        (step.option == 0 || (step.option == 2 && step.extra == step.target))) {
        // Two writes, one after the other: the host holds the entries
        // written by tuple before the second lands, and others may read it
        // so meanwhile.
        SessionsRuleStep first = step;
        first.kind = SessionsRuleStep::WriteValues;
        first.entries.resize(std::min(first.entries.size(), static_cast<size_t>(std::max(step.count, 0))));
        const size_t refusedFirst = SessionsRuleModel::refusals(model.current(), first);
        model.commit(SessionsRuleModel::applied(model.current(), first), begin, end, index, step.target, &first,
                     refusedFirst > 0 && refusedFirst == first.entries.size());
    }
    model.commit(next, begin, end, index, prediction.skipped || countOnly ? "" : step.target, &step, refusedWhole);
    if (!step.stale || knew)
        m_seen = model.commits();
    // Whether a write surely went (the updateData then asked what changed).
    Prediction::Sent sent = prediction.sent;
    if (countOnly || (step.kind == SessionsRuleStep::EmptyData && prediction.filterRefused))
        sent = Prediction::No;
    else if (refusedWhole)
        sent = Prediction::Maybe;
    else if (step.kind == SessionsRuleStep::WriteArray && (step.entries.empty() || refused == step.entries.size()))
        sent = !step.extra.empty() && !prediction.extraSkipped ? Prediction::Yes : Prediction::Maybe;
    const long after = static_cast<long>(model.commits());
    if (sent == Prediction::Maybe) {
        SessionsRuleKeptCopies unsent = *m_copies;
        unsent.wrote(step, before, after, false);
        m_copies->wrote(step, before, after, true);
        m_copies->unite(unsent);
    } else {
        m_copies->wrote(step, before, after, sent == Prediction::Yes);
    }
    m_reader.noteUpdate(updateBegin, end, names, false);
    // What the step loaded answers its session's next reads, also where
    // the updateData listed it: a change query on the way (a flush a read
    // ran, an empty's own) may have dropped a copy the step then loaded
    // again, and the change list names what any query since the last
    // updateData found.
    m_reader.touched(step);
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
