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

varnu::IConfig* sessionConfig(const std::string& encoding)
{
    varnu::IConfig* config = varnu::createDefaultConfig();
    config->setInitLogger(false);
    config->setTimeout(120);
    config->setCharacterEncoding(encoding.c_str());
    return config;
}

const char* const kWriterKinds[] = {"add", "remove", "setLabels", "empty", "value writes", "insert", "scalar write"};

class Run;

// A writing actor: its session, and the objects it opened.
class Writer {
public:
    Writer(Run& run, int actor, const std::string& encoding) : m_run(run), m_actor(actor), m_encoding(encoding) {}
    ~Writer() { close(); }

    void open(const std::string& url);
    // Commits step (index: its place in the run) unless the committed
    // state makes it mean nothing; a message ends the run.
    void execute(size_t index, const SessionsRuleStep& step);
    void close();

private:
    void perform(const SessionsRuleStep& step);
    // Learns what other writers committed since this one last did.
    void catchUp(size_t index);
    std::string encoded(const std::string& text) const
    {
        std::string out;
        EncodedText::encode(text, m_encoding, out);
        return out;
    }
    void fail(size_t index, const SessionsRuleStep& step, const std::string& what);
    Run& m_run;
    const int m_actor;
    const std::string m_encoding;
    TestSupport::CollectingCallBack m_callBack;
    varnu::ISession* m_session = nullptr;
    OpenedObjects m_objects{m_session};
    size_t m_seen = 0; // the commits this writer's session knows of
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

void Writer::open(const std::string& url)
{
    std::unique_ptr<varnu::IConfig> config(sessionConfig(m_encoding));
    try {
        m_session = varnu::openSession(url.c_str(), "demo", config.get());
    } catch (const std::exception& e) {
        throw RunFailure("a session did not open", "", 0, "w" + std::to_string(m_actor) + ": " + e.what());
    }
    m_session->setCallBack(&m_callBack);
    std::lock_guard<std::mutex> hold(m_run.commitLock());
    m_seen = m_run.model().commits();
}

void Writer::close()
{
    if (!m_session)
        return;
    m_callBack.received.clear();
    m_session->close();
    m_session = nullptr;
    m_objects.forget();
    if (!m_callBack.received.empty())
        throw RunFailure("a writer's messages", "close", 0,
                         "w" + std::to_string(m_actor) + "'s session.close() got " + messagesText(m_callBack.received));
}

void Writer::fail(size_t index, const SessionsRuleStep& step, const std::string& what)
{
    throw RunFailure("a writer's messages", kWriterKinds[step.kind], index,
                     "step " + std::to_string(index + 1) + " (" + step.describe() + ")" + what + " got " +
                         messagesText(m_callBack.received));
}

void Writer::catchUp(size_t index)
{
    m_callBack.received.clear();
    varnu::IProcedure* wait = m_session->openProcedure("Wait");
    varnu::IData* waitMs = wait ? wait->getArgument(0) : nullptr;
    if (waitMs) {
        wait->run(waitMs);
        waitMs->close();
    }
    if (wait)
        wait->close();
    m_session->updateData(0);
    if (!m_callBack.received.empty()) {
        SessionsRuleStep step;
        step.kind = SessionsRuleStep::Add;
        step.actor = m_actor;
        throw RunFailure("a writer's messages", "catching up", index,
                         "w" + std::to_string(m_actor) + " learning what others changed (run Wait, updateData) got " +
                             messagesText(m_callBack.received));
    }
}

void Writer::perform(const SessionsRuleStep& step)
{
    switch (step.kind) {
    case SessionsRuleStep::Add:
    case SessionsRuleStep::Remove: {
        varnu::ISetData* s = m_objects.set(step.target);
        if (!s)
            return;
        const bool integer = DemoSchema::set(step.target).integer;
        if (step.kind == SessionsRuleStep::Add)
            integer ? s->add(std::stoi(step.label)) : s->add(encoded(step.label).c_str());
        else
            integer ? s->remove(std::stoi(step.label)) : s->remove(encoded(step.label).c_str());
        break;
    }
    case SessionsRuleStep::SetLabels:
    case SessionsRuleStep::Empty: {
        varnu::ISetData* s = m_objects.set(step.target);
        if (!s)
            return;
        if (step.kind == SessionsRuleStep::Empty) {
            s->empty();
        } else if (DemoSchema::set(step.target).integer) {
            std::vector<int> values;
            for (const std::string& label : step.list)
                values.push_back(std::stoi(label));
            s->setLabels(values.data(), static_cast<int>(values.size()));
        } else {
            std::vector<std::string> texts;
            for (const std::string& label : step.list)
                texts.push_back(encoded(label));
            std::vector<const char*> labels;
            for (const std::string& text : texts)
                labels.push_back(text.c_str());
            s->setLabels(labels.data(), static_cast<int>(labels.size()));
        }
        break;
    }
    case SessionsRuleStep::WriteValues:
    case SessionsRuleStep::InsertValue: {
        varnu::IMultiDimData* d = m_objects.data(step.target);
        if (!d)
            return;
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        const bool insert = step.kind == SessionsRuleStep::InsertValue;
        std::vector<SessionsRuleStep::Entry> entries = step.entries;
        if (insert)
            entries.push_back(SessionsRuleStep::Entry(step.key, step.value));
        for (const SessionsRuleStep::Entry& entry : entries) {
            const varnu::Tuple tuple = encodedTuple(step.target, entry.first, m_encoding);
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
                    value->setLabel(encoded(entry.second).c_str());
                insert ? d->insert(tuple, value) : d->setValue(tuple, value);
                value->close();
                break;
            }
            }
        }
        break;
    }
    case SessionsRuleStep::WriteScalar: {
        varnu::IScalarData* s = m_objects.scalar(step.target);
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
        case DemoSchema::Element:
            s->setValue(encoded(step.value).c_str());
            break;
        }
        break;
    }
    default:
        break;
    }
}

void Writer::execute(size_t index, const SessionsRuleStep& step)
{
    std::lock_guard<std::mutex> hold(m_run.commitLock());
    SessionsRuleModel& model = m_run.model();
    if (m_seen != model.commits())
        catchUp(index);
    if (!SessionsRuleModel::applicable(model.current(), step)) {
        m_seen = model.commits();
        return;
    }
    const State next = SessionsRuleModel::applied(model.current(), step);
    for (const auto& label : SessionsRuleModel::newLabels(step))
        model.numbered(label.first, label.second);
    m_callBack.received.clear();
    const int64_t begin = monotonicNs();
    perform(step);
    if (!m_callBack.received.empty())
        fail(index, step, "");
    m_session->updateData(0);
    const int64_t end = monotonicNs();
    if (!m_callBack.received.empty())
        fail(index, step, ", its updateData(0)");
    model.commit(next, begin, end, index, step.target);
    m_seen = model.commits();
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
        {url(), std::to_string(actor), shape.encoding, stepsFile, folder + "/observations" + std::to_string(actor)},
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
    const std::vector<std::string> differences = FlushRuleModel(m_model.current()).differences(host);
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
                m_writers[a].reset(new Writer(*this, a, actor.encoding));
                m_writers[a]->open(url());
            } else if (actor.process && m_params.mode == SessionsRuleRunner::Processes) {
                processes[a] = startProcess(a, folder.path());
            } else {
                m_readers[a].reset(new SessionsRuleReader(url(), a, actor.encoding));
                const std::string problem = m_readers[a]->open();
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
            writer.second->close();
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
            << (actors[a].process && mode == Processes ? ", a process of its own" : "") << ")";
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
    for (size_t i = 0; i < steps.size() && i <= failedAt; ++i)
        out << "  " << (i + 1) << ". " << steps[i].describe() << "\n";
    out << "  failed (" << category << "): " << failure << "\n";
    return out.str();
}

SessionsRuleRunner::Outcome SessionsRuleRunner::generate(const Params& params)
{
    std::vector<SessionsRuleStep> steps;
    try {
        steps = SessionsRuleGenerator(params.seed, params.actors, initial().state, initial().orders).draw(params.steps);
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
