/*
 * Drives a library session and a model of the host side by side and stops at the first rule
 * broken. run() takes steps from the generator or from a recorded list, leaves out those that may
 * not run now, and passes the rest to Run::execute(), which makes the library calls, has the
 * refusal ledger check the messages and gives the model the same change. Report points settle
 * ledger and model together, and read-backs hold the host against the model. A broken rule travels
 * as a RunFailure to run(), which returns an Outcome with the executed steps, ready for replay().
 */
#include "FlushRuleRunner.h"

#include "AttachedHost.h"
#include "CollectingCallBack.h"
#include "DemoSchema.h"
#include "FlushRuleGenerator.h"
#include "FlushRuleKnowledge.h"
#include "FlushRuleModel.h"
#include "HostSnapshot.h"
#include "RecordingCallBack.h"
#include "RefusalLedger.h"
#include "SocketRelay.h"
#include "TempFolder.h"

#include "Varnu.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <strings.h>

namespace E2e {

namespace {

typedef FlushRuleModel::Key Key;

// What ends a run: the rule broken (category) and how; the text begins
// with shown, by default the category.
struct RunFailure : std::runtime_error {
    // category is what Outcome::sameFailure() compares, so it should stay free of labels and
    // values of one run; those go into text.
    RunFailure(const std::string& category, const std::string& text, const std::string& shown = "")
        : std::runtime_error((shown.empty() ? category : shown) + ": " + text), category(category)
    {
    }
    std::string category;
};

std::string messagesText(const std::vector<varnu::VarnuMessage>& messages)
{
    std::string text;
    for (const varnu::VarnuMessage& m : messages)
        text += (text.empty() ? "" : "; ") + std::to_string(m.code) + " " + FlushRuleStep::shownText(m.text);
    return text;
}

// Closes what the library handed out when it goes, also when a step throws.
// A close may report (a view's close waits for its identifier's flushes), and
// a throwing call-back then throws: close() lets that reach the step, while
// the destructor, which may run while another exception unwinds, keeps it
// in (the call-back recorded the messages before it threw).
template <class T>
struct Closing {
    explicit Closing(T* object) : object(object) {}
    ~Closing()
    {
        try {
            close();
        } catch (const varnu::Exception&) {
        }
    }
    void close()
    {
        // The member is cleared before the close, so when the close throws, the destructor finds
        // nothing and does not close the object a second time.
        T* held = object;
        object = nullptr;
        if (held)
            held->close();
    }
    // A copy would close the same library object twice.
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;
    T* object;
};

varnu::Tuple tupleOf(const std::vector<std::string>& domains, const Key& key)
{
    varnu::Tuple tuple;
    // Integer sets take their labels as numbers, so the key text is parsed by the domain at the
    // same position. domains must be at least as long as key.
    for (size_t p = 0; p < key.size(); ++p) {
        if (DemoSchema::set(domains[p]).integer)
            tuple.add(std::stoi(key[p]));
        else
            tuple.add(key[p].c_str());
    }
    return tuple;
}

// The read-back of the demo project as the host first holds it, read once.
const HostSnapshot& initialState(const std::string& url)
{
    // Shared by the runs of the process: once read, later calls ignore url, so each run's host has
    // to begin with the same project. A failed read leaves read false, and the next call tries
    // again.
    static HostSnapshot initial;
    static bool read = false;
    if (!read) {
        const std::string problem = initial.read(url);
        if (!problem.empty())
            throw RunFailure("the first read-back failed", problem);
        read = true;
    }
    return initial;
}

// Opens a session that holds host (and its project) between the sessions of
// a run; the project as the host first holds it.
const HostSnapshot& keep(AttachedHost& host, TestSupport::CollectingCallBack& messages)
{
    host.open("UTF-8", &messages);
    return initialState(host.url());
}

// The state of one run: the host with its keeper session, the model, the ledger and at most one
// writing session. Steps come in through execute(), which opens the writing session when there is
// none; finish() closes it and reads back a last time.
class Run {
public:
    explicit Run(const FlushRuleRunner::Params& params)
        : m_params(params), m_keeperMessages(), m_host(), m_model(keep(m_host, m_keeperMessages)),
          m_knowledge(params.frameLimit), m_nextThrowing(params.throwing), m_relayFolder(),
          m_relay(m_relayFolder.path() + "/relay.sock", m_host.url().substr(std::string("unix://").size()))
    {
        // Labels that element values hold from the start are noted before the first step is drawn,
        // for the knowledge keeps steps from removing a label that a value holds.
        for (const auto& entry : initialState(m_host.url()).entries.at("EP"))
            m_knowledge.holdsValue("T2", entry.second);
        m_knowledge.holdsValue("S0", initialState(m_host.url()).scalars.at("best"));
    }

    // A session is still open here when a step failed. Its own call-back may throw, so a quiet one
    // takes its place for the close, and whatever the close throws is kept in, because an
    // exception leaving a destructor ends the process.
    ~Run()
    {
        if (!m_session)
            return;
        TestSupport::CollectingCallBack quiet;
        m_session->setCallBack(&quiet);
        try {
            m_session->close();
        } catch (...) {
        }
    }

    const FlushRuleModel& model() const { return m_model; }
    const FlushRuleKnowledge& knowledge() const { return m_knowledge; }
    bool afterReportPoint() const { return m_afterReportPoint; }

    void execute(const FlushRuleStep& step);
    // The session's close and the last read-back.
    void finish()
    {
        // When the last step was itself a session's end, no session is open and that step has
        // already read the host back.
        if (m_session) {
            FlushRuleStep close;
            close.kind = FlushRuleStep::CloseSession;
            execute(close);
        }
    }

private:
    void openSession();
    // Runs operation, which the session's call-back may end with an
    // exception, and returns the messages it got.
    Reports call(const std::function<void()>& operation);
    // The arguments after reportPoint say what the step expects: own are the refused labels of the
    // call itself, atWrite whether the call is refused at once, waitsFor the identifiers whose
    // refused entries it may report, and reports the identifier whose refusal it has to report,
    // empty for none.
    void check(const Reports& messages, bool reportPoint,
               const std::set<std::string>& own = {},
               RefusalLedger::AtWrite atWrite = RefusalLedger::NotAtWrite,
               const std::set<std::string>& waitsFor = {}, const std::string& reports = "");
    // After a report point that sent everything.
    void settle();
    // A report point's messages checked, then settle(); the next step comes
    // after a report point.
    void reportPointDone(const Reports& messages);
    // A fresh session's read of the host; a problem of the read ends the
    // run.
    HostSnapshot readHost();
    // readHost() held against the model (only: that identifier's entries
    // alone, those set writes still buffered may move left out), and the
    // sets' orders; with adopt the model takes the host's values.
    void readBack(bool adopt, const std::string& only = "");
    // Another session on the host runs work, then updateData(0) and its
    // close; any message it gets ends the run.
    void otherSession(const std::function<void(varnu::ISession*)>& work);
    void removeElsewhere(const std::string& set, const std::string& label);
    // The model's write, noted for the change list when it changes a value.
    void write(const std::string& identifier, const Key& key, const std::string& value, bool buffered);
    // write() of a write through a view of the identifier, which may make a
    // later plain write wait for the identifier's flushes; an element value
    // holds its label.
    void wroteThroughView(const DemoSchema::Identifier& shape, const Key& key, const std::string& value,
                          bool buffered);

    varnu::ISetData* set(const std::string& name);
    varnu::IMultiDimData* data(const std::string& name);
    varnu::IScalarData* scalar(const std::string& name);
    // The object of that name held open in held, opened by open when none
    // is; a failed open ends the run naming call and the messages.
    template <class T>
    T* opened(std::map<std::string, T*>& held, const std::string& name, T* (varnu::ISession::*open)(const char*),
              const char* call);
    void writeValue(varnu::IDataView* view, const DemoSchema::Identifier& shape, const Key& key,
                    const std::string& value, bool insert);
    // The labels of a set in the order the writing session iterates them, numbers as text.
    std::vector<std::string> order(const std::string& set);

    void wholeArray(const FlushRuleStep& step);
    void setLabels(const FlushRuleStep& step);
    void updateDataChanged(const FlushRuleStep& step);
    void valueIterate(const FlushRuleStep& step);
    void procedureRun(const FlushRuleStep& step);
    void dataEmpty(const FlushRuleStep& step);
    void otherAdd(const FlushRuleStep& step);
    void readThrough();
    // A view of identifier whose filter fixes its first positions to key (a
    // scalar view when key names every position); null on a handled
    // failure.
    varnu::IDataView* openFixedView(const std::string& identifier, const std::vector<std::string>& key);
    // The orders of a read-back: a subset's elements in its root set's
    // order, and the labels of a root set in the order the last read-back
    // showed them (a number names one label for good).
    void checkOrder(const HostSnapshot& host);

    const FlushRuleRunner::Params m_params;
    TestSupport::CollectingCallBack m_keeperMessages; // outlives the keeper session m_host closes
    AttachedHost m_host;
    FlushRuleModel m_model;
    FlushRuleKnowledge m_knowledge;
    RefusalLedger m_ledger;
    // Whether the next session's call-back throws: from the params for the first session, then
    // from the flag of the step that ended the one before.
    bool m_nextThrowing;
    // The writing session reaches the host through the relay, whose
    // connections a step can make fail.
    TempFolder m_relayFolder;
    SocketRelay m_relay;
    // True after a step that was a report point; generate() passes it to the generator.
    bool m_afterReportPoint = false;
    // The identifier whose entry RefusalSetup has just made the host refuse. It lasts for one
    // step, as execute() takes and clears it.
    std::string m_refusedJustBefore;

    // The writing session and what it holds open.
    varnu::ISession* m_session = nullptr;
    // The session keeps a plain pointer to it, so it is replaced only in openSession(), when the
    // session before has been closed.
    std::unique_ptr<RecordingCallBack> m_callBack;
    // Filled by opened() and kept across steps. The maps must be cleared when closeAllData() or
    // the session's end takes the objects away, or a later step would use a closed one.
    std::map<std::string, varnu::ISetData*> m_sets;
    std::map<std::string, varnu::IMultiDimData*> m_data;
    std::map<std::string, varnu::IScalarData*> m_scalars;
    // Written since the last report point that sent everything, with a
    // value other than the host's: what updateData(changed) must list.
    std::map<std::string, std::vector<Key> > m_changedEntries;
    std::set<std::string> m_changedScalars;
    // Since the last report point that sent everything: the identifiers
    // written through a view (a plain write may then wait for the
    // identifier's flushes and report their refused entries), and the root
    // sets a label the host will refuse was added to (a set insert still
    // buffered).
    std::set<std::string> m_viewWrote;
    std::set<std::string> m_refusedAdds;
    // Each set's order as the last read-back showed it.
    std::map<std::string, std::vector<std::string> > m_lastOrder;
};

void Run::openSession()
{
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setTimeout(120);
    // A size of 0 leaves the library's default in place.
    if (m_params.maxTransmitSize > 0)
        config->setMaxTransmitSize(m_params.maxTransmitSize);
    if (m_params.maxBufferSize > 0)
        config->setMaxBufferSize(m_params.maxBufferSize);
    // The JSON text is a temporary that lives until the call returns; its pointer must not be kept
    // in a variable. A limit of 4096 gives {"maxFrameSize": 4096}.
    config->setCommunicationConfig(
        m_params.frameLimit > 0 ? ("{\"maxFrameSize\": " + std::to_string(m_params.frameLimit) + "}").c_str() : "{}");
    try {
        // Only the writing session goes through the relay. Other sessions and read-backs use the
        // host's own url, so TransportLoss cuts this connection and leaves theirs alone.
        m_session = varnu::openSession(m_relay.url().c_str(), "demo", config.get());
    } catch (const std::exception& e) {
        throw RunFailure("the session did not open", e.what());
    }
    m_callBack.reset(new RecordingCallBack(m_nextThrowing));
    m_session->setCallBack(m_callBack.get());
    // Ledger, session knowledge and change lists describe one session and start afresh with it,
    // while the model goes on from the last read-back.
    m_ledger = RefusalLedger();
    m_knowledge.sessionBegins();
    m_changedEntries.clear();
    m_changedScalars.clear();
}

Reports Run::call(const std::function<void()>& operation)
{
    // Drops anything left over, so that the messages returned belong to operation alone.
    m_callBack->take();
    try {
        operation();
    } catch (const varnu::Exception& e) {
        Reports messages = m_callBack->take();
        // An exception is right only from a throwing call-back that has recorded a message; any
        // other one breaks the rules. Once thrown, the rest of operation does not run, and the
        // Closing objects in it close what was open.
        if (!m_callBack->throwing() || messages.empty())
            throw RunFailure("messages", std::string("threw what no call-back asked for: ") + e.what());
        return messages;
    } catch (const RunFailure&) {
        // opened() throws this inside operation. It is a std::exception too, so without this
        // handler ahead of the next one it would lose its category.
        throw;
    } catch (const std::exception& e) {
        throw RunFailure("messages", std::string("threw ") + e.what());
    }
    return m_callBack->take();
}

// The rule a ledger's problem text breaks, for "fails the same way".
std::string messagesCategory(const std::string& problem)
{
    // Phrases looked for in the ledger's problem texts. If a text is reworded and none fits, the
    // category falls back to plain messages, and different failures look alike to sameFailure().
    static const char* const kinds[] = {"unexpected",
                                        "reported again",
                                        "reported by an operation that flushes for itself",
                                        "was not refused with code 5",
                                        "reported its own refused label",
                                        "was reported",
                                        "was never reported",
                                        "it sent was not reported",
                                        "where at most",
                                        "the run did not make the host refuse"};
    size_t first = std::string::npos;
    std::string category = "messages";
    for (const char* kind : kinds) {
        const size_t at = problem.find(kind);
        // The phrase that stands earliest in the text wins, whatever its place in the list; a
        // phrase not found gives npos, which is less than nothing. With one phrase at 10 and
        // another at 40, the one at 10 names the category.
        if (at < first) {
            first = at;
            category = std::string("messages: ") + kind;
        }
    }
    return category;
}

void Run::check(const Reports& messages, bool reportPoint, const std::set<std::string>& own,
                RefusalLedger::AtWrite atWrite, const std::set<std::string>& waitsFor,
                const std::string& reports)
{
    const std::string problem = m_ledger.check(messages, reportPoint, own, atWrite, waitsFor, reports);
    // The category carries the phrase found, while the shown text begins with plain messages.
    if (!problem.empty())
        throw RunFailure(messagesCategory(problem), problem, "messages");
}

void Run::reportPointDone(const Reports& messages)
{
    // The messages go into the ledger before settle() asks it what is still open; the other way
    // round a refusal told just now would count as missing.
    check(messages, true);
    settle();
    m_afterReportPoint = true;
}

void Run::settle()
{
    const std::string problem = m_ledger.settle();
    if (!problem.empty())
        throw RunFailure(messagesCategory(problem), problem, "messages");
    // Everything has been sent, so from here clearBuffers() cannot make these writes uncertain and
    // no later change list has to name them.
    m_model.settle();
    m_changedEntries.clear();
    m_changedScalars.clear();
    m_viewWrote.clear();
    m_refusedAdds.clear();
}

HostSnapshot Run::readHost()
{
    HostSnapshot host;
    // Read past the relay, so a cut connection of the writing session does not matter here.
    const std::string problem = host.read(m_host.url());
    if (!problem.empty())
        throw RunFailure("the read-back failed", problem);
    return host;
}

void Run::readBack(bool adopt, const std::string& only)
{
    const HostSnapshot host = readHost();
    const std::vector<std::string> differences = m_model.differences(host, 12, only);
    if (!differences.empty()) {
        std::string text;
        for (const std::string& d : differences)
            text += "\n      " + d;
        throw RunFailure("the host differs from the model", text);
    }
    // Orders are checked even when only one identifier's entries were compared.
    checkOrder(host);
    // Callers adopt only when the writing session has ended. Adopting also settles the model,
    // which would hide writes still buffered in an open session.
    if (adopt)
        m_model.adopt(host);
}

void Run::checkOrder(const HostSnapshot& host)
{
    std::string problems;
    for (const DemoSchema::Set& shape : DemoSchema::sets()) {
        const std::vector<std::string>& now = host.order.at(shape.name);
        if (shape.integer) {
            // Compared as numbers, because as text 10 would come before 9.
            std::vector<int> numbers;
            for (const std::string& text : now)
                numbers.push_back(std::stoi(text));
            if (!std::is_sorted(numbers.begin(), numbers.end()))
                problems += "; " + shape.name + " is not in ascending order";
            continue;
        }
        // Ranks: the root's order now, and the set's order the last time.
        const std::vector<std::string>& root = host.order.at(DemoSchema::rootOf(shape.name));
        // Two checks share one walk over the set: rank is a label's place in the root set now,
        // before its place in this set at the last read-back. Both must grow from label to label.
        std::map<std::string, size_t> rank;
        for (size_t i = 0; i < root.size(); ++i)
            rank[root[i]] = i;
        std::map<std::string, size_t> before;
        const std::vector<std::string>& last = m_lastOrder[shape.name];
        for (size_t i = 0; i < last.size(); ++i)
            before[last[i]] = i;
        size_t previousRank = 0;
        size_t previousBefore = 0;
        bool first = true;
        bool firstBefore = true;
        for (const std::string& label : now) {
            const auto r = rank.find(label);
            // With a root order of A, B, C, a subset showing C, A gives the ranks 2 and 0, so A is
            // reported. A label the root set does not hold is reported as well.
            if (r == rank.end() || (!first && r->second < previousRank))
                problems += "; " + shape.name + " does not show " + FlushRuleStep::shownLabel(label) +
                            " where its root set does";
            else
                previousRank = r->second;
            first = false;
            const auto b = before.find(label);
            // A label new since the last read-back has no earlier place to keep. On the first
            // read-back none has, so this check finds nothing.
            if (b == before.end())
                continue;
            if (!firstBefore && b->second < previousBefore)
                problems += "; " + shape.name + " shows " + FlushRuleStep::shownLabel(label) +
                            " elsewhere among its elements than the last read-back did";
            // With A, B, C the last time and A, X, C, B now, X is passed over, and B is reported
            // since its place 1 comes after C's 2.
            previousBefore = b->second;
            firstBefore = false;
        }
    }
    // Kept for the whole run, so the order is also held across the sessions.
    m_lastOrder = host.order;
    // Each problem begins with a semicolon and a space; substr(2) takes off the first pair.
    if (!problems.empty())
        throw RunFailure("the order of a set changed", problems.substr(2));
}

void Run::otherSession(const std::function<void(varnu::ISession*)>& work)
{
    // Declared before the session is opened, because the session reports into it up to its close.
    TestSupport::CollectingCallBack messages;
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setTimeout(120);
    varnu::ISession* other = nullptr;
    try {
        other = varnu::openSession(m_host.url().c_str(), "demo", config.get());
    } catch (const std::exception& e) {
        throw RunFailure("the other session did not open", e.what());
    }
    other->setCallBack(&messages);
    work(other);
    // Sends what work buffered, so that the change is on the host before the caller tells the
    // model.
    other->updateData(0);
    other->close();
    if (!messages.received.empty())
        throw RunFailure("the other session failed", messagesText(messages.received));
}

void Run::removeElsewhere(const std::string& setName, const std::string& label)
{
    otherSession([&](varnu::ISession* other) {
        varnu::ISetData* set = other->openSet(setName.c_str());
        if (set && DemoSchema::set(setName).integer)
            set->remove(std::stoi(label));
        else if (set)
            set->remove(label.c_str());
    });

    // The host has lost the label by now. Model, knowledge, ledger and change list are each told,
    // so that they agree before the next step is drawn.
    m_model.removeElsewhere(setName, label);
    m_knowledge.removedElsewhere(setName, label);
    // The same rule as the model's cascade: an entry goes when label stands at a position whose
    // domain lies in the set.
    const auto hit = [&](const std::string& identifier, const Key& key) {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
        for (size_t p = 0; p < key.size(); ++p) {
            if (key[p] == label && DemoSchema::within(shape.domains[p], setName))
                return true;
        }
        return false;
    };
    m_ledger.removedElsewhere(hit);
    // These entries went with the label, so the next updateData(changed) is not held to list an
    // identifier on their account.
    for (auto& changed : m_changedEntries) {
        changed.second.erase(std::remove_if(changed.second.begin(), changed.second.end(),
                                            [&](const Key& key) { return hit(changed.first, key); }),
                             changed.second.end());
    }
}

void Run::write(const std::string& identifier, const Key& key, const std::string& value, bool buffered)
{
    // Read before the model takes the write, to see whether the value changes. Writing 3 over a
    // sure 3 changes nothing and must not be asked of the change list.
    const FlushRuleModel::Allowed before = m_model.entry(identifier, key);
    m_model.write(identifier, key, value);
    const FlushRuleModel::Allowed after = m_model.entry(identifier, key);
    // If the old value is uncertain it may equal the new one, so nothing is demanded then.
    if (before.size() == 1 && before != after)
        m_changedEntries[identifier].push_back(key);
    // A write that went at once is not noted: a refusal of it cannot turn up at a later report
    // point.
    if (buffered)
        m_ledger.wrote(identifier, key);
}

void Run::wroteThroughView(const DemoSchema::Identifier& shape, const Key& key, const std::string& value,
                           bool buffered)
{
    if (shape.kind == DemoSchema::Element)
        m_knowledge.holdsValue(shape.range, value);
    write(shape.name, key, value, buffered);
    m_viewWrote.insert(shape.name);
}

template <class T>
T* Run::opened(std::map<std::string, T*>& held, const std::string& name,
               T* (varnu::ISession::*open)(const char*), const char* call)
{
    // A reference into the map, so a successful open is remembered at once. A failed one is erased
    // again, so that no null stays behind under that name. The messages are taken here because
    // call() passes a RunFailure on without them.
    T*& object = held[name];
    if (!object)
        object = (m_session->*open)(name.c_str());
    if (!object) {
        held.erase(name);
        throw RunFailure("messages",
                         std::string(call) + "(\"" + name + "\") failed: " + messagesText(m_callBack->take()));
    }
    return object;
}

varnu::ISetData* Run::set(const std::string& name)
{
    return opened(m_sets, name, &varnu::ISession::openSet, "openSet");
}

varnu::IMultiDimData* Run::data(const std::string& name)
{
    return opened(m_data, name, &varnu::ISession::openMultiDim, "openMultiDim");
}

varnu::IScalarData* Run::scalar(const std::string& name)
{
    return opened(m_scalars, name, &varnu::ISession::openScalar, "openScalar");
}

void Run::writeValue(varnu::IDataView* view, const DemoSchema::Identifier& shape, const Key& key,
                     const std::string& value, bool insert)
{
    const varnu::Tuple tuple = tupleOf(shape.domains, key);
    // The step carries the value as text; the identifier's kind decides how it is parsed and which
    // overload is called. insert may bring new labels into the sets, setValue is used over labels
    // that are there.
    switch (shape.kind) {
    case DemoSchema::Double:
        insert ? view->insert(tuple, std::stod(value)) : view->setValue(tuple, std::stod(value));
        break;
    case DemoSchema::Int:
        insert ? view->insert(tuple, std::stoi(value), true) : view->setValue(tuple, std::stoi(value));
        break;
    case DemoSchema::Text:
        insert ? view->insert(tuple, value.c_str(), true) : view->setValue(tuple, value.c_str());
        break;
    case DemoSchema::Element: {
        Closing<varnu::IElement> element(view->createElementValue());
        // Without an element nothing is written; the reason is in the messages that call() hands
        // to the check.
        if (!element.object)
            return;
        element.object->setLabel(value.c_str());
        insert ? view->insert(tuple, element.object) : view->setValue(tuple, element.object);
        break;
    }
    }
}

std::vector<std::string> Run::order(const std::string& name)
{
    std::vector<std::string> labels;
    Closing<varnu::ISetIterator> it(set(name)->createIterator());
    while (it.object && it.object->next()) {
        const varnu::IElement* element = it.object->element();
        labels.push_back(DemoSchema::set(name).integer ? std::to_string(element->getIntLabel())
                                                       : std::string(element->getLabel()));
    }
    return labels;
}

// Runs one step. Each case makes its library calls inside call(), checks the messages, and only
// then changes model and knowledge, so a step that broke a rule ends the run before the model
// takes its write. Cases that end the session leave m_session null, and the next step opens a new
// one.
void Run::execute(const FlushRuleStep& step)
{
    if (!m_session)
        openSession();
    // Kept for SetClose, which puts it back when it had no delete to send. For other steps the
    // flag stays false unless they are report points.
    const bool wasAfterReportPoint = m_afterReportPoint;
    m_afterReportPoint = false;
    // The identifier whose entry the step before refused, its write still
    // buffered.
    const std::string refusedJustBefore = m_refusedJustBefore;
    m_refusedJustBefore.clear();
    switch (step.kind) {
    case FlushRuleStep::SetValue:
    case FlushRuleStep::Insert: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        const bool insert = step.kind == FlushRuleStep::Insert;
        bool throughRefused = false;
        // Three outcomes are sorted out before the call: refused at the write for sure (a text or
        // an inserted label that cannot be carried), possibly refused (a label the host will not
        // take), or accepted.
        bool atWriteSurely = shape.kind == DemoSchema::Text &&
                             (FlushRuleKnowledge::badEncoding(step.value) || m_knowledge.tooLong(step.value));
        std::set<std::string> newRefused;
        for (size_t p = 0; p < step.key.size(); ++p) {
            // A label of 1025 bytes counts as refused by the host, one of 1024 does not. In an
            // insert such a label is new and goes to the host with the write; in a setValue it is
            // one the host has refused before.
            if (!FlushRuleKnowledge::refusedByHost(step.key[p]))
                atWriteSurely = atWriteSurely || (insert && FlushRuleKnowledge::badEncoding(step.key[p]));
            else if (insert)
                newRefused.insert(step.key[p]);
            else
                throughRefused = true;
        }
        // The ledger must know the labels before the call, since the call's own flush may already
        // meet the refusal. An insert refused at the write sends no label, so nothing is
        // introduced for it.
        if (!atWriteSurely) {
            for (const std::string& label : newRefused)
                m_ledger.introduce(label);
        }
        const auto messages = call([&] { writeValue(data(step.target), shape, step.key, step.value, insert); });
        // A write through a label the host refused is refused at the write
        // once a flush found the refusal, the operation's own flush too.
        // After a write through another view of the identifier it may wait
        // for the identifier's flushes, and report their refused entries.
        std::set<std::string> waitsFor;
        if (m_viewWrote.count(step.target))
            waitsFor.insert(step.target);
        check(messages, false, {},
              throughRefused || (!atWriteSurely && !newRefused.empty())
                  ? RefusalLedger::AtWriteMaybe
                  : (atWriteSurely ? RefusalLedger::AtWriteSurely : RefusalLedger::NotAtWrite),
              waitsFor);
        // Buffered through a label the host refuses: dropped with it, and
        // counted in the message of such writes.
        if (!atWriteSurely && (throughRefused || !newRefused.empty()) && !m_ledger.refusedAtWrite())
            m_ledger.wroteThroughRefusedLabel(step.target);
        // Nothing landed, so model and sets stay as they were.
        if (atWriteSurely || throughRefused)
            break;
        if (insert) {
            // The position at which the label stands gives its domain: in the key {A, long} the
            // label long is at 1, so the root of domains[1] is noted. ScalarViewWrite reads this
            // to know that a set insert may still be buffered.
            for (const std::string& label : newRefused)
                m_refusedAdds.insert(DemoSchema::rootOf(shape.domains[static_cast<size_t>(
                    std::find(step.key.begin(), step.key.end(), label) - step.key.begin())]));
        }
        if (insert) {
            // The other labels of the tuple join their sets even when one label is refused,
            // although the entry itself then does not land.
            for (size_t p = 0; p < step.key.size(); ++p) {
                const std::string& domain = shape.domains[p];
                if (newRefused.count(step.key[p])) {
                    m_knowledge.refused(domain, step.key[p]);
                } else {
                    m_knowledge.touched(domain, step.key[p]);
                    // Adding a label that is already in would journal it as changed and make it
                    // look pending.
                    if (m_model.lacks(domain, step.key[p]))
                        m_model.add(domain, step.key[p]);
                }
            }
        }
        if (shape.kind == DemoSchema::Element)
            m_knowledge.holdsValue(shape.range, step.value);
        if (newRefused.empty())
            write(step.target, step.key, step.value, true);
        break;
    }
    case FlushRuleStep::ViewWrite: {
        const auto messages = call([&] {
            varnu::IMultiDimData* p = data("P");
            Closing<varnu::IFilter> filter(p->createFilter());
            // Position 0 is fixed to the label, so the view's tuples have the two positions left.
            // Label a with key {b, c} writes the entry (a, b, c).
            filter.object->restrict(0, step.label.c_str());
            Closing<varnu::IDataView> view(p->openView(filter.object));
            if (view.object)
                view.object->setValue(tupleOf({"T1", "T2"}, step.key), std::stod(step.value));
            // Closed by hand, because a message thrown by the close has to reach call(); the
            // destructor would swallow it.
            view.close();
        });
        check(messages, false, {}, RefusalLedger::NotAtWrite, {"P"});
        write("P", {step.label, step.key[0], step.key[1]}, step.value, true);
        break;
    }
    case FlushRuleStep::WholeArray:
        wholeArray(step);
        break;
    case FlushRuleStep::Burst: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        std::vector<std::vector<std::string> > members;
        for (const std::string& domain : shape.domains)
            members.push_back(m_knowledge.usableMembers(m_model, domain));
        // The seed comes from the step, so a replay draws the same keys as long as the usable
        // members are the same.
        std::mt19937_64 draw(static_cast<uint64_t>(step.number));
        std::vector<Key> keys;
        for (int i = 0; i < step.count; ++i) {
            Key key;
            // Each domain must have a usable member, as the modulo needs a size above zero. The
            // step may run only when that holds.
            for (const std::vector<std::string>& labels : members)
                key.push_back(labels[draw() % labels.size()]);
            keys.push_back(key);
        }
        // With number 10 the values are 10.5, 11, 11.5 and so on, so neighbouring writes differ.
        const auto value = [&](int i) { return step.number + 0.5 * i + 0.5; };
        const auto messages = call([&] {
            varnu::IMultiDimData* d = data(step.target);
            for (size_t i = 0; i < keys.size(); ++i)
                d->setValue(tupleOf(shape.domains, keys[i]), value(static_cast<int>(i)));
        });
        check(messages, false);
        // A key may be drawn more than once; applying the writes in call order lets the last one
        // win, in the model as on the host.
        for (size_t i = 0; i < keys.size(); ++i)
            write(step.target, keys[i], HostSnapshot::formatDouble(value(static_cast<int>(i))), true);
        break;
    }
    case FlushRuleStep::SetAdd:
    case FlushRuleStep::SetRemove: {
        const bool add = step.kind == FlushRuleStep::SetAdd;
        const bool integer = DemoSchema::set(step.target).integer;
        const bool badEncoding = FlushRuleKnowledge::badEncoding(step.label);
        // Only an add can bring the host a new label, so a remove does not count as refused.
        const bool refused = add && FlushRuleKnowledge::refusedByHost(step.label);
        if (refused)
            m_ledger.introduce(step.label);
        const auto messages = call([&] {
            varnu::ISetData* s = set(step.target);
            if (integer)
                add ? s->add(std::stoi(step.label)) : s->remove(std::stoi(step.label));
            else
                add ? s->add(step.label.c_str()) : s->remove(step.label.c_str());
        });
        // A flush that runs while the add holds its label (the budget was
        // full) may find the host refusing it: the add then fails naming it.
        check(messages, false, {},
              badEncoding ? RefusalLedger::AtWriteSurely
                          : (refused ? RefusalLedger::AtWriteMaybe : RefusalLedger::NotAtWrite));
        if (badEncoding)
            break;
        // The model does not take the label, since the host will not hold it. Unless the add
        // itself was refused, its set insert is still buffered and its root set is noted.
        if (refused) {
            m_knowledge.refused(step.target, step.label);
            if (!m_ledger.refusedAtWrite())
                m_refusedAdds.insert(DemoSchema::rootOf(step.target));
            break;
        }
        m_knowledge.touched(step.target, step.label);
        add ? m_model.add(step.target, step.label) : m_model.remove(step.target, step.label);
        break;
    }
    case FlushRuleStep::SetLabels:
        setLabels(step);
        break;
    case FlushRuleStep::SetEmpty: {
        // A copy, as the loop below changes the model. The empty is modelled as one removal per
        // member, so the entries over each member go too.
        const std::vector<std::string> members = m_model.members(step.target);
        const auto messages = call([&] { set(step.target)->empty(); });
        check(messages, false);
        for (const std::string& member : members) {
            m_knowledge.touched(step.target, member);
            m_model.remove(step.target, member);
        }
        break;
    }
    case FlushRuleStep::ScalarWrite: {
        const DemoSchema::Scalar& shape = DemoSchema::scalar(step.target);
        // An element label counts as refused at the write only when the host refused it in this
        // session; a text is judged by its content.
        const bool refused = (shape.kind == DemoSchema::Text && (FlushRuleKnowledge::badEncoding(step.value) ||
                                                                 m_knowledge.tooLong(step.value))) ||
                             (shape.kind == DemoSchema::Element && m_knowledge.refusedIn(shape.range, step.value));
        const auto messages = call([&] {
            varnu::IScalarData* s = scalar(step.target);
            switch (shape.kind) {
            case DemoSchema::Double:
                s->setValue(std::stod(step.value));
                break;
            case DemoSchema::Int:
                s->setValue(std::stoi(step.value));
                break;
            case DemoSchema::Element:
                // The flag picks one of two ways to write an element scalar: through an element
                // object, or by the label as text.
                if (step.flag) {
                    // A label the element cannot take is refused by its
                    // setLabel (code 5); the scalar then keeps its value.
                    Closing<varnu::IElement> element(s->createElementValue());
                    if (element.object && element.object->check_setLabel(step.value.c_str()))
                        s->setValue(element.object);
                    else if (element.object)
                        element.object->setLabel(step.value.c_str());
                    break;
                }
                s->setValue(step.value.c_str());
                break;
            case DemoSchema::Text:
                s->setValue(step.value.c_str());
                break;
            }
        });
        check(messages, false, {}, refused ? RefusalLedger::AtWriteSurely : RefusalLedger::NotAtWrite);
        if (refused)
            break;
        // A value the model does not know may equal the new one: then the
        // write sends nothing, and nothing is listed.
        const FlushRuleModel::Allowed before = m_model.scalar(step.target);
        if (before.size() == 1 && *before.begin() != step.value && *before.begin() != FlushRuleModel::kAny)
            m_changedScalars.insert(step.target);
        // The model takes a scalar's value as sent at once: it keeps no journal for it, so a later
        // ClearBuffers leaves the new value standing.
        m_model.writeScalar(step.target, step.value);
        if (shape.kind == DemoSchema::Element)
            m_knowledge.holdsValue(shape.range, step.value);
        break;
    }
    case FlushRuleStep::ScalarViewWrite: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        const auto messages = call([&] {
            // The key fixes all positions, so the view opened is a scalar view. The cast gives
            // null for a view that failed to open, and then nothing is written.
            Closing<varnu::IDataView> view(openFixedView(step.target, step.key));
            varnu::IScalarDataView* scalarView = dynamic_cast<varnu::IScalarDataView*>(view.object);
            if (!scalarView)
                return;
            switch (shape.kind) {
            case DemoSchema::Element: {
                Closing<varnu::IElement> element(scalarView->createElementValue());
                if (element.object) {
                    element.object->setLabel(step.value.c_str());
                    scalarView->setValue(element.object);
                }
                break;
            }
            case DemoSchema::Double:
                scalarView->setValue(std::stod(step.value));
                break;
            case DemoSchema::Int:
                scalarView->setValue(std::stoi(step.value));
                break;
            case DemoSchema::Text:
                scalarView->setValue(step.value.c_str());
                break;
            }
            view.close();
        });
        // Its identifier's buffered writes go first: the refused entry among
        // them is this write's to report. Kept off: while a set write of
        // its sets may still be buffered, the flush that sends those first
        // also sends the identifier's writes and keeps their refusal for the
        // next report point.
        std::vector<std::string> sets = shape.domains;
        if (shape.kind == DemoSchema::Element)
            sets.push_back(shape.range);
        // A label the host will refuse, added to one of those sets, is
        // such a set write too.
        bool setWritesBuffered = false;
        // A change in the root set counts as well as one in the set itself, since a label can be
        // buffered for either.
        for (const std::string& s : sets)
            setWritesBuffered = setWritesBuffered || m_model.pendingIn(s) || m_model.pendingIn(DemoSchema::rootOf(s)) ||
                                m_refusedAdds.count(DemoSchema::rootOf(s));
        // The write has to report the refusal only when RefusalSetup on the same identifier was
        // the step just before and no set write can have carried the entry off earlier.
        check(messages, false, {}, RefusalLedger::NotAtWrite, {step.target},
              refusedJustBefore == step.target && !setWritesBuffered ? step.target : "");
        // Passed as not buffered: this write went at once, so the ledger is not to expect a
        // refusal of it later.
        wroteThroughView(shape, step.key, step.value, false);
        // Everything the identifier buffered went first, and the view's
        // write went: the host holds the model's entries of it.
        if (step.flag)
            readBack(false, step.target);
        break;
    }
    case FlushRuleStep::ValueIterate:
        valueIterate(step);
        break;
    case FlushRuleStep::ProcedureRun:
        procedureRun(step);
        break;
    case FlushRuleStep::ViewFlush: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        const auto messages = call([&] {
            Closing<varnu::IDataView> view(openFixedView(step.target, {step.label}));
            if (!view.object)
                return;
            // The view lacks the fixed first position, so writeValue() gets a shape with the
            // remaining domains; with the full list each label would be parsed by its neighbour's
            // domain.
            std::vector<std::string> free(shape.domains.begin() + 1, shape.domains.end());
            writeValue(view.object, DemoSchema::Identifier{shape.name, shape.kind, free, shape.range}, step.key,
                       step.value, false);
            view.object->flush();
            view.close();
        });
        check(messages, false, {}, RefusalLedger::NotAtWrite, {step.target});
        // The entry's full key is the fixed label followed by the view's own tuple.
        Key key{step.label};
        key.insert(key.end(), step.key.begin(), step.key.end());
        wroteThroughView(shape, key, step.value, true);
        break;
    }
    case FlushRuleStep::DataEmpty:
        dataEmpty(step);
        break;
    case FlushRuleStep::OtherAdd:
        otherAdd(step);
        break;
    case FlushRuleStep::ReadThrough:
        readThrough();
        break;
    // Makes a refusal on purpose: the write is buffered over a label the host still has, another
    // session then removes that label, and the entry will be refused when it is sent. The order
    // matters, since after the removal no step may name the label.
    case FlushRuleStep::RefusalSetup: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        const auto messages = call([&] { writeValue(data(step.target), shape, step.key, step.value, false); });
        check(messages, false);
        if (shape.kind == DemoSchema::Element)
            m_knowledge.holdsValue(shape.range, step.value);
        // The model is written directly, not through write(), because this value will not land and
        // the change list must not be held to name it.
        m_model.write(step.target, step.key, step.value);
        m_ledger.wrote(step.target, step.key);
        removeElsewhere(step.otherSet, step.label);
        m_ledger.surelyRefused(step.target);
        // Lets the next step, if it is a scalar view's write to the same identifier, demand the
        // report of this refusal.
        m_refusedJustBefore = step.target;
        break;
    }
    case FlushRuleStep::OtherRemove:
        removeElsewhere(step.otherSet, step.label);
        break;
    case FlushRuleStep::UpdateData: {
        reportPointDone(call([&] { m_session->updateData(step.number); }));
        // Read only after the settling, and without adopting: the session is still open.
        if (step.flag)
            readBack(false);
        break;
    }
    case FlushRuleStep::UpdateDataChanged:
        updateDataChanged(step);
        break;
    case FlushRuleStep::CloseAllData: {
        const auto messages = call([&] { m_session->closeAllData(); });
        // The objects are closed, also when the call-back threw, so the pointers go before
        // anything else can end the step.
        m_sets.clear();
        m_data.clear();
        m_scalars.clear();
        reportPointDone(messages);
        if (step.flag)
            readBack(false);
        break;
    }
    case FlushRuleStep::SetClose: {
        const bool removes = !step.label.empty();
        const auto messages = call([&] {
            varnu::ISetData* s = set(step.target);
            if (removes) {
                if (DemoSchema::set(step.target).integer)
                    s->remove(std::stoi(step.label));
                else
                    s->remove(step.label.c_str());
            }
            // Taken out of the map before the close, so a close that throws leaves no closed set
            // behind for later steps.
            m_sets.erase(step.target);
            s->close();
        });
        if (!removes) {
            // Sends only when the set buffers a write: maybe.
            check(messages, true);
            // Nothing was settled here, so whether the run stands after a report point is what it
            // was before the step.
            m_afterReportPoint = wasAfterReportPoint;
            break;
        }
        // The set buffers the delete: its close is the session's waiting
        // flush, which sends everything and reports every refusal kept.
        m_knowledge.touched(step.target, step.label);
        m_model.remove(step.target, step.label);
        reportPointDone(messages);
        // The close has sent everything, so the host can be held against the model without a flag
        // asking for it.
        readBack(false);
        break;
    }
    case FlushRuleStep::ClearBuffers: {
        const auto messages = call([&] { m_session->clearBuffers(); });
        check(messages, false);
        // Which buffered writes had gone before is unknown, so each changed cell may hold any
        // value since the last settling. The change list demands nothing for the same reason.
        m_model.forget();
        m_ledger.cleared();
        m_changedEntries.clear();
        m_changedScalars.clear();
        // m_viewWrote is left as it is: clearing drops what is buffered, but flushes already sent
        // through a view may still be waited for.
        m_refusedAdds.clear();
        break;
    }
    case FlushRuleStep::TransportLoss: {
        // The connection is cut first, so the close is the call that meets the loss and has to
        // tell it.
        m_relay.dropClients();
        const auto messages = call([&] { m_session->close(); });
        // The session is over even if its close threw; a pointer kept here would be closed again
        // in the destructor.
        m_session = nullptr;
        m_sets.clear();
        m_data.clear();
        m_scalars.clear();
        // The loss is told (code 9, as the session's), with the refusals
        // kept so far, each once; what never reached the host is refused by
        // no one.
        Reports refusals; // one report: the close's
        bool lossTold = false;
        for (const varnu::VarnuMessage& m : messages) {
            // The loss is known by its code together with the word lost in its text. Other
            // messages, those with the same code included, go to the ledger as refusals.
            if (m.code == varnu::InternalError && m.text.find("lost") != std::string::npos)
                lossTold = true;
            else
                refusals.push_back(m);
        }
        if (!lossTold)
            throw RunFailure("messages", "the close after the lost connection did not tell it: " + messagesText(messages));
        // Cleared before the check, so that writes cut off by the loss are not expected to be
        // reported.
        m_ledger.cleared();
        check(refusals, true);
        const std::string problem = m_ledger.settle();
        if (!problem.empty())
            throw RunFailure(messagesCategory(problem), problem, "messages");
        // Some writes may have reached the host before the cut, so changed cells may hold any of
        // their values. The read-back then finds one of them and adopts it, which makes the model
        // sure again.
        m_model.forget();
        m_changedEntries.clear();
        m_changedScalars.clear();
        m_viewWrote.clear();
        m_refusedAdds.clear();
        m_afterReportPoint = true;
        readBack(true);
        // The step that ends a session also chooses the kind of call-back for the next one.
        m_nextThrowing = step.flag;
        m_knowledge.sessionBegins();
        break;
    }
    case FlushRuleStep::CloseSession: {
        const auto messages = call([&] { m_session->close(); });
        m_session = nullptr;
        m_sets.clear();
        m_data.clear();
        m_scalars.clear();
        // The close is a report point: a refusal the ledger still holds open after its messages is
        // a failure.
        reportPointDone(messages);
        // Adopting gives the next session a model with sure values, whatever an earlier
        // ClearBuffers left open.
        readBack(true);
        m_nextThrowing = step.flag;
        // What this session's labels were does not hold for the next one,
        // which the next step opens: its draws must not rely on it.
        m_knowledge.sessionBegins();
        break;
    }
    }
}

void Run::wholeArray(const FlushRuleStep& step)
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
    std::vector<std::vector<std::string> > orders;
    // The array is laid out in the session's own order of each domain, so the orders are read
    // first; reading them is not expected to report anything.
    check(call([&] {
              for (const std::string& domain : shape.domains)
                  orders.push_back(order(domain));
          }),
          false);
    size_t count = 1;
    for (size_t p = 0; p < orders.size(); ++p) {
        // Sorted as text, integer labels too, to match the order in which members() lists them.
        std::vector<std::string> sorted = orders[p];
        std::sort(sorted.begin(), sorted.end());
        const std::vector<std::string> expected = m_model.members(shape.domains[p]);
        // If the session held other labels than the model, the count and the places in the array
        // would be wrong, so the run ends here rather than at a later read-back that could not
        // tell why.
        if (sorted != expected) {
            std::string text = "the session's " + shape.domains[p] + " holds";
            for (const std::string& label : sorted)
                text += " " + FlushRuleStep::shownLabel(label);
            text += "; the model's";
            for (const std::string& label : expected)
                text += " " + FlushRuleStep::shownLabel(label);
            throw RunFailure("the session's set differs from the model", text);
        }
        // One empty domain makes the count 0; then no array is filled, no call is made and no
        // entry is written.
        count *= orders[p].size();
    }
    // The tuple of each index: the last position fastest, or the first.
    std::vector<Key> keys(count, Key(orders.size()));
    for (size_t i = 0; i < count; ++i) {
        size_t rest = i;
        // The index is taken apart like a number with one digit per domain. With sizes 2 and 3,
        // index 4 without the flag gives 4 % 3 = 1 at position 1 and then 1 % 2 = 1 at position 0.
        // With the flag it gives 4 % 2 = 0 at position 0 and then 2 % 3 = 2 at position 1.
        for (size_t n = 0; n < orders.size(); ++n) {
            const size_t p = step.flag ? n : orders.size() - 1 - n;
            keys[i][p] = orders[p][rest % orders[p].size()];
            rest /= orders[p].size();
        }
    }
    // One of the three typed arrays is filled, by the identifier's kind, and its being non-empty
    // picks the call below. values holds the same data as text for the model.
    std::vector<double> doubles;
    std::vector<int> ints;
    std::vector<std::string> texts;
    std::vector<std::string> values;
    for (size_t i = 0; i < count; ++i) {
        switch (shape.kind) {
        case DemoSchema::Double:
            // With number 10 the doubles run 10.25, 10.5, the ints 11, 12 and the texts w10_0,
            // w10_1, so a value that lands at the wrong tuple shows in a read-back.
            doubles.push_back(step.number + 0.25 * double(i) + 0.25);
            values.push_back(HostSnapshot::formatDouble(doubles.back()));
            break;
        case DemoSchema::Int:
            ints.push_back(step.number + static_cast<int>(i) + 1);
            values.push_back(std::to_string(ints.back()));
            break;
        case DemoSchema::Text:
            texts.push_back("w" + std::to_string(step.number) + "_" + std::to_string(i));
            values.push_back(texts.back());
            break;
        // Steps must not name an element identifier here; one that does ends the run.
        case DemoSchema::Element:
            throw RunFailure("the run", "no whole arrays of elements");
        }
    }
    const int n = static_cast<int>(count);
    const auto messages = call([&] {
        varnu::IMultiDimData* d = data(step.target);
        if (!doubles.empty())
            step.flag ? d->setValuesCMO(doubles.data(), n) : d->setValues(doubles.data(), n);
        if (!ints.empty())
            step.flag ? d->setValuesCMO(ints.data(), n) : d->setValues(ints.data(), n);
        if (!texts.empty())
            step.flag ? d->setValuesCMO(texts.data(), n) : d->setValues(texts.data(), n);
    });
    check(messages, false, {}, RefusalLedger::NotAtWrite, {step.target});
    for (size_t i = 0; i < count; ++i)
        write(step.target, keys[i], values[i], true);
}

void Run::setLabels(const FlushRuleStep& step)
{
    const DemoSchema::Set& shape = DemoSchema::set(step.target);
    bool badEncoding = false;
    std::set<std::string> own;
    for (const std::string& label : step.list) {
        badEncoding = badEncoding || FlushRuleKnowledge::badEncoding(label);
        if (FlushRuleKnowledge::refusedByHost(label))
            own.insert(label);
    }
    // One label that cannot be carried refuses the whole call, so none of its labels reaches the
    // host and none is introduced to the ledger.
    if (badEncoding)
        own.clear();
    for (const std::string& label : own)
        m_ledger.introduce(label);
    // Needed for the replacing form, which removes the members the list does not name.
    const std::vector<std::string> before = m_model.members(step.target);
    const auto messages = call([&] {
        varnu::ISetData* s = set(step.target);
        const int count = static_cast<int>(step.list.size());
        if (shape.integer) {
            std::vector<int> values;
            for (const std::string& label : step.list)
                values.push_back(std::stoi(label));
            step.flag ? s->setLabels(values.data(), count) : s->appendLabels(values.data(), count);
        } else {
            // The pointers lead into step.list, which outlives the call.
            std::vector<const char*> labels;
            for (const std::string& label : step.list)
                labels.push_back(label.c_str());
            step.flag ? s->setLabels(labels.data(), count) : s->appendLabels(labels.data(), count);
        }
    });
    check(messages, false, own, badEncoding ? RefusalLedger::AtWriteSurely : RefusalLedger::NotAtWrite);
    if (badEncoding)
        return;
    // The labels the set will really hold: those the host refuses are noted as refused and left
    // out.
    std::set<std::string> listed;
    for (const std::string& label : step.list) {
        if (own.count(label)) {
            m_knowledge.refused(step.target, label);
        } else {
            listed.insert(label);
            m_knowledge.touched(step.target, label);
        }
    }
    // The flag means replace, otherwise the labels are appended. With members a, b and the list b,
    // c, a is removed with its entries, then b and c are added; b is not removed in between, so
    // its entries stay.
    if (step.flag) {
        for (const std::string& member : before) {
            if (!listed.count(member)) {
                m_knowledge.touched(step.target, member);
                m_model.remove(step.target, member);
            }
        }
    }
    for (const std::string& label : step.list) {
        if (listed.count(label))
            m_model.add(step.target, label);
    }
}

void Run::updateDataChanged(const FlushRuleStep& step)
{
    std::vector<varnu::IData*> changed;
    const auto messages = call([&] { m_session->updateData(changed, step.number); });
    std::set<std::string> listed;
    for (varnu::IData* data : changed)
        listed.insert(data->getName());
    // Names are compared without regard to case.
    const auto isListed = [&listed](const std::string& name) {
        for (const std::string& l : listed) {
            if (strcasecmp(l.c_str(), name.c_str()) == 0)
                return true;
        }
        return false;
    };
    // Worked out before reportPointDone(), whose settle() empties the lists. It is thrown after
    // it, so a broken message rule is reported first.
    std::string missing;
    for (const auto& entries : m_changedEntries) {
        // Only objects the application has open are demanded, as the list is made of such objects.
        // A name listed beyond those is not held against the library.
        if (!entries.second.empty() && m_data.count(entries.first) && !isListed(entries.first))
            missing += " " + entries.first;
    }
    for (const std::string& name : m_changedScalars) {
        if (m_scalars.count(name) && !isListed(name))
            missing += " " + name;
    }
    reportPointDone(messages);
    if (!missing.empty()) {
        std::string got;
        for (const std::string& l : listed)
            got += " " + l;
        throw RunFailure("the change list", "updateData(changed) did not list" + missing +
                                                ", written since the last report point (it listed" +
                                                (got.empty() ? " none" : got) + ")");
    }
    if (step.flag)
        readBack(false);
}

varnu::IDataView* Run::openFixedView(const std::string& identifier, const std::vector<std::string>& key)
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
    varnu::IMultiDimData* d = data(identifier);
    // The filter closes when the method returns; the view goes to the caller, who has to close it.
    Closing<varnu::IFilter> filter(d->createFilter());
    if (!filter.object)
        return nullptr;
    // A key shorter than the domains leaves the later positions free.
    for (size_t p = 0; p < key.size(); ++p) {
        if (DemoSchema::set(shape.domains[p]).integer)
            filter.object->restrict(static_cast<int>(p), std::stoi(key[p]));
        else
            filter.object->restrict(static_cast<int>(p), key[p].c_str());
    }
    return d->openView(filter.object);
}

namespace {

// The text a value iterator, a read by tuple or a snapshot gives a value.
std::string valueOf(DemoSchema::Kind kind, double d, int i, const char* text, const varnu::IElement* element)
{
    // The caller passes the value of the identifier's own kind and placeholders for the others. A
    // null text or element gives the empty string.
    switch (kind) {
    case DemoSchema::Double:
        return HostSnapshot::formatDouble(d);
    case DemoSchema::Int:
        return std::to_string(i);
    case DemoSchema::Text:
        return text ? text : "";
    case DemoSchema::Element:
        return element && element->getLabel() ? element->getLabel() : "";
    }
    return "";
}

std::set<std::string> allIdentifiers()
{
    // For calls that flush all identifiers and so may report a refused entry of any of them.
    std::set<std::string> names;
    for (const DemoSchema::Identifier& shape : DemoSchema::identifiers())
        names.insert(shape.name);
    return names;
}

} // namespace

void Run::valueIterate(const FlushRuleStep& step)
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
    std::map<Key, std::string> walked;
    bool made = false;
    const auto messages = call([&] {
        Closing<varnu::IIterator> it(data(step.target)->createIterator(step.number));
        // Tells an iterator that walked no entries from one that was not made.
        made = it.object != nullptr;
        while (it.object && it.object->next()) {
            Key key;
            for (size_t p = 0; p < shape.domains.size(); ++p) {
                const varnu::IElement* e = it.object->tuple()->getElement(static_cast<int>(p));
                key.push_back(DemoSchema::set(shape.domains[p]).integer ? std::to_string(e->getIntLabel())
                                                                        : std::string(e->getLabel()));
            }
            // Only the accessor of the identifier's kind is called, and valueOf() copies the text
            // within this statement, so the pointer is not used afterwards.
            walked[key] = valueOf(shape.kind, shape.kind == DemoSchema::Double ? it.object->asDouble() : 0.0,
                                  shape.kind == DemoSchema::Int ? it.object->asInt() : 0,
                                  shape.kind == DemoSchema::Text ? it.object->asString().c_str() : nullptr,
                                  shape.kind == DemoSchema::Element ? it.object->asElement() : nullptr);
        }
    });
    // Its flush sends every buffered write first, and fails on an entry the
    // host refused of any identifier in it (it may read any); refused
    // labels wait for the next report.
    check(messages, false, {}, RefusalLedger::NotAtWrite, allIdentifiers());
    // With a message the walk may have been cut short, so it proves nothing about the entries.
    if (!made || !messages.empty())
        return;
    // Everything went: the identifier's entries are the model's.
    HostSnapshot host;
    // A snapshot made by hand: naming the identifier in differences() keeps the comparison away
    // from sets and scalars, which it does not fill.
    host.entries[step.target] = walked;
    for (const DemoSchema::Identifier& other : DemoSchema::identifiers())
        host.entries[other.name];
    std::string text;
    for (const std::string& d : m_model.differences(host, 12, step.target))
        text += "\n      " + d;
    if (!text.empty())
        throw RunFailure("the value iterator differs from the model", text);
}

void Run::procedureRun(const FlushRuleStep& step)
{
    // Stays -1 when the procedure does not open or a call-back throws out of the run.
    int result = -1;
    const auto messages = call([&] {
        Closing<varnu::IProcedure> procedure(m_session->openProcedure(step.target.c_str()));
        if (procedure.object)
            result = procedure.object->run();
    });
    // Its flush sends every buffered write first, and fails on an entry the
    // host refused of any identifier in it; then the run sums P into total.
    check(messages, false, {}, RefusalLedger::NotAtWrite, allIdentifiers());
    // A failed run needs a message that the check accepted; total then keeps its value. Failing
    // without one breaks the rules.
    if (result != 0) {
        if (messages.empty())
            throw RunFailure("the run", step.target + ".run() returned " + std::to_string(result));
        return;
    }
    std::map<Key, std::string> entries;
    // If any entry of P is uncertain the sum is too, so the model allows any total until the next
    // write or adopt().
    if (!m_model.sureEntries("P", entries)) {
        m_model.unknownScalar("total");
        return;
    }
    double sum = 0.0;
    for (const auto& entry : entries)
        sum += std::stod(entry.second);
    // Brought into the same text form as the host's values, since the model compares texts.
    const std::string total = HostSnapshot::formatDouble(sum);
    // The run's change query marks only what the application holds: a
    // scalar opened after the run reads the new value, and a write of that
    // value sends nothing, so nothing lists it.
    if (m_scalars.count("total") && m_model.scalar("total") != FlushRuleModel::Allowed{total})
        m_changedScalars.insert("total");
    m_model.writeScalar("total", total);
}

void Run::dataEmpty(const FlushRuleStep& step)
{
    // Three forms: with the flag one entry by its full key, with a label the entries whose first
    // position holds it, with neither the whole identifier.
    const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
    // A view's empty that takes entries (sent before it) changes the
    // identifier: updateData(changed) lists it.
    std::map<Key, std::string> entries;
    m_model.sureEntries(step.target, entries);
    for (const auto& entry : entries) {
        // One entry that the empty takes is enough to have the identifier listed, hence the break.
        if (step.flag ? entry.first == step.key : !step.label.empty() && entry.first[0] == step.label) {
            m_changedEntries[step.target].push_back(entry.first);
            break;
        }
    }
    const auto messages = call([&] {
        if (!step.flag && step.label.empty()) {
            data(step.target)->empty();
            return;
        }
        // A full key opens a scalar view, a single label a view over the remaining positions.
        Closing<varnu::IDataView> view(openFixedView(step.target, step.flag ? step.key : Key{step.label}));
        if (view.object)
            view.object->empty();
        view.close();
    });
    // It waits for the identifier's flushes in flight first, and reports
    // their refused entries after it emptied.
    check(messages, false, {}, RefusalLedger::NotAtWrite, {step.target});
    if (!step.flag && step.label.empty()) {
        // The buffered writes go unsent: whether the host's entries change
        // and updateData(changed) lists the identifier is the host's
        // answer.
        m_changedEntries.erase(step.target);
        m_ledger.dropped(step.target);
        // This drops the journal of these entries too, so a later ClearBuffers does not make them
        // uncertain.
        m_model.emptyEntries(step.target, [](const Key&) { return true; });
    } else if (step.flag) {
        // The default value is no entry, so write() records the empty as an absence; it went at
        // once and is not noted as buffered.
        write(step.target, step.key, DemoSchema::defaultText(shape.kind), false);
    } else {
        const std::string label = step.label;
        m_model.emptyEntries(step.target, [label](const Key& key) { return key[0] == label; });
    }
    // A later plain write may now have to wait for this identifier's flushes, as after a write
    // through a view.
    m_viewWrote.insert(step.target);
}

void Run::otherAdd(const FlushRuleStep& step)
{
    otherSession([&](varnu::ISession* other) {
        varnu::ISetData* set = other->openSet(step.otherSet.c_str());
        if (set)
            set->add(step.label.c_str());
        // Without a target the step only adds the label; with one it also writes an entry over it.
        // Only doubles and ints are written, so a step must not name another kind, for the model
        // takes the value either way.
        if (step.target.empty())
            return;
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        varnu::IMultiDimData* d = other->openMultiDim(step.target.c_str());
        if (d && shape.kind == DemoSchema::Double)
            d->setValue(tupleOf(shape.domains, step.key), std::stod(step.value));
        else if (d && shape.kind == DemoSchema::Int)
            d->setValue(tupleOf(shape.domains, step.key), std::stoi(step.value));
    });
    // Told after the other session has closed, so the host has it. It goes in without a journal:
    // no ClearBuffers of the writing session can undo it.
    m_model.addElsewhere(step.otherSet, step.label);
    m_knowledge.addedElsewhere(step.otherSet, step.label);
    if (!step.target.empty())
        m_model.writeElsewhere(step.target, step.key, step.value);
}

void Run::readThrough()
{
    // The writing session's reads are compared with a fresh session's, not with the model, which
    // shows a stale copy kept by the session.
    const HostSnapshot host = readHost();
    std::string text;
    // Collects differences instead of throwing, so that one run shows all of them.
    const auto differ = [&text](const std::string& what, const std::string& writing, const std::string& fresh) {
        if (writing != fresh)
            text += "\n      " + what + ": the writing session reads " + FlushRuleStep::shownLabel(writing) +
                    ", a fresh session " + FlushRuleStep::shownLabel(fresh);
    };
    const auto messages = call([&] {
        // Values by tuple go to the host: entries the host holds and tuples
        // it holds none for, over labels the session may name.
        for (const DemoSchema::Identifier& shape : DemoSchema::identifiers()) {
            std::vector<Key> keys;
            for (const auto& entry : host.entries.at(shape.name)) {
                // At most four entries the host holds are read for each identifier, which bounds
                // the reads by tuple.
                if (m_knowledge.keyReadable(m_model, shape.domains, entry.first) && keys.size() < 4)
                    keys.push_back(entry.first);
            }
            // One more tuple, made of each domain's last usable member, whether or not it holds an
            // entry. A domain without one leaves it out.
            Key fresh;
            bool usable = true;
            for (const std::string& domain : shape.domains) {
                const std::vector<std::string> members = m_knowledge.usableMembers(m_model, domain);
                usable = usable && !members.empty();
                if (usable)
                    fresh.push_back(members.back());
            }
            if (usable && m_knowledge.keyReadable(m_model, shape.domains, fresh))
                keys.push_back(fresh);
            varnu::IMultiDimData* d = data(shape.name);
            for (const Key& key : keys) {
                const varnu::Tuple tuple = tupleOf(shape.domains, key);
                std::string value;
                switch (shape.kind) {
                case DemoSchema::Double:
                    value = HostSnapshot::formatDouble(d->getDouble(tuple));
                    break;
                case DemoSchema::Int:
                    value = std::to_string(d->getInt(tuple));
                    break;
                case DemoSchema::Text: {
                    const char* t = d->getString(tuple);
                    value = t ? t : "";
                    break;
                }
                case DemoSchema::Element:
                    value = valueOf(shape.kind, 0.0, 0, nullptr, d->getElement(tuple));
                    break;
                }
                const auto at = host.entries.at(shape.name).find(key);
                // A tuple without an entry reads as the kind's default, so that is what the
                // session must give.
                differ(shape.name + " at the tuple of " + FlushRuleStep::shownLabel(key[0]), value,
                       at == host.entries.at(shape.name).end() ? DemoSchema::defaultText(shape.kind) : at->second);
            }
            if (!m_knowledge.staleIn(shape.domains))
                differ(shape.name + "'s cardinality", std::to_string(d->getCardinality()),
                       std::to_string(host.cardinality.at(shape.name)));
        }
        // What the session keeps of a set is the host's after its own report
        // point, unless another session changed the set meanwhile.
        for (const DemoSchema::Set& shape : DemoSchema::sets()) {
            if (m_knowledge.staleIn({shape.name}))
                continue;
            // The labels are joined into one text, so members and order are compared at once.
            std::string order;
            // The local text hides the method of the same name, hence this->.
            for (const std::string& label : this->order(shape.name))
                order += "|" + label;
            std::string fresh;
            for (const std::string& label : host.order.at(shape.name))
                fresh += "|" + label;
            differ(shape.name + "'s elements in order", order, fresh);
            differ(shape.name + "'s cardinality", std::to_string(set(shape.name)->getCardinality()),
                   std::to_string(host.cardinality.at(shape.name)));
        }
    });
    // Reads are not expected to report anything.
    check(messages, false);
    if (!text.empty())
        throw RunFailure("the writing session reads otherwise", text);
}

// Runs steps from a source until it has none or one fails.
FlushRuleRunner::Outcome run(const FlushRuleRunner::Params& params,
                             const std::function<bool(size_t, const Run&, FlushRuleStep&)>& next)
{
    FlushRuleRunner::Outcome outcome;
    bool closing = false;
    const auto failed = [&](const std::string& category, const std::string& text) {
        outcome.failed = true;
        // The index of the failing step, or one past the last when the final close failed. With
        // five steps, a failure in the fifth gives 4 and one in finish() gives 5; a run that fails
        // before its first step gives 0.
        outcome.failedAt = closing || outcome.steps.empty() ? outcome.steps.size() : outcome.steps.size() - 1;
        outcome.category = category;
        outcome.failure = text;
    };
    try {
        // Built inside the try, so a host that does not start also becomes an Outcome.
        Run run(params);
        FlushRuleStep step;
        // The index counts the steps offered, also those left out, so the outcome can hold fewer
        // steps than the source gave.
        for (size_t index = 0; next(index, run, step); ++index) {
            if (!run.knowledge().applicable(step, run.model()))
                continue;
            // Recorded before it runs, so a step that fails is the last in the list and a replay
            // includes it.
            outcome.steps.push_back(step);
            run.execute(step);
        }
        closing = true;
        run.finish();
    } catch (const RunFailure& failure) {
        // Caught ahead of std::exception, from which it derives, to keep its category.
        failed(failure.category, failure.what());
    } catch (const std::exception& e) {
        failed("the run ended", e.what());
    }
    return outcome;
}

} // namespace

FlushRuleRunner::Params FlushRuleRunner::Params::of(uint64_t seed)
{
    // The generator gets the plain seed; the changed one here keeps these draws from being the
    // same stream should it use the same engine.
    std::mt19937_64 random(seed ^ 0x5eedf1a5ull);
    // The draws follow one sequence, so a roll added or moved changes what the later ones give for
    // a known seed.
    const auto roll = [&random](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
    Params params;
    params.seed = seed;
    // 30 to 70 steps, as roll(41) gives 0 to 40.
    params.steps = 30 + roll(41);
    // 0 stands for the transport's default, here in two draws of five.
    const int frames[] = {0, 0, 4096, 8192, 65536};
    params.frameLimit = frames[roll(5)];
    switch (roll(5)) {
    case 0:
    case 1:
        break; // the defaults
    case 2:
    case 3: {
        const int transmits[] = {5120, 8192};
        params.maxTransmitSize = transmits[roll(2)];
        // The buffer is at least as large as one transmission: with 5120 it is 5120, 10240 or
        // 65536. The smaller sizes make flushes come in the middle of a run.
        const int buffers[] = {params.maxTransmitSize, 2 * params.maxTransmitSize, 65536};
        params.maxBufferSize = buffers[roll(3)];
        break;
    }
    default:
        params.maxTransmitSize = 65536;
        params.maxBufferSize = roll(2) ? 65536 : 262144;
        break;
    }
    params.throwing = roll(2) == 1;
    return params;
}

std::string FlushRuleRunner::Params::describe() const
{
    std::ostringstream out;
    out << "seed " << seed << ": " << steps << " steps, maxFrameSize "
        << (frameLimit ? std::to_string(frameLimit) : "default") << ", MaxTransmitSize "
        << (maxTransmitSize ? std::to_string(maxTransmitSize) : "default") << ", MaxBufferSize "
        << (maxBufferSize ? std::to_string(maxBufferSize) : "default") << ", the first session's call-back "
        << (throwing ? "throws" : "collects messages");
    return out.str();
}

bool FlushRuleRunner::Outcome::sameFailure(const Outcome& other) const
{
    const auto failingKind = [](const Outcome& o) {
        // A failure past the last step belongs to the close that finish() makes, so it counts as a
        // CloseSession. Text and position are left out, so a shorter list that fails in the same
        // way still matches.
        return o.failedAt < o.steps.size() ? o.steps[o.failedAt].kind : FlushRuleStep::CloseSession;
    };
    return failed && other.failed && category == other.category && failingKind(*this) == failingKind(other);
}

std::string FlushRuleRunner::Outcome::describe(const Params& params) const
{
    std::ostringstream out;
    out << params.describe() << "\n";
    // Numbered from 1, up to and including the failing step. When the run failed at its end, all
    // steps are shown and the closing line follows.
    for (size_t i = 0; i < steps.size() && i <= failedAt; ++i)
        out << "  " << (i + 1) << ". " << steps[i].describe() << "\n";
    if (failedAt >= steps.size())
        out << "  " << (steps.size() + 1) << ". (the run ends) session.close(); a fresh session reads the host back\n";
    out << "  failed: " << failure << "\n";
    return out.str();
}

FlushRuleRunner::Outcome FlushRuleRunner::generate(const Params& params)
{
    FlushRuleGenerator generator(params.seed);
    return run(params, [&](size_t index, const Run& r, FlushRuleStep& step) {
        // Steps that are then left out count too, so a run may execute fewer than params.steps.
        if (index >= static_cast<size_t>(params.steps))
            return false;
        // Drawn only when the step before has run, since the choice depends on what model and
        // knowledge hold by then.
        step = generator.next(static_cast<int>(index), r.model(), r.knowledge(), r.afterReportPoint());
        return true;
    });
}

FlushRuleRunner::Outcome FlushRuleRunner::replay(const Params& params, const std::vector<FlushRuleStep>& steps)
{
    // The steps come as they were recorded, but run() still asks whether each may run: with
    // earlier steps taken out of the list, a later one may name a label that is no longer there.
    // The params have to be those of the recorded run to give the same sizes and call-back.
    return run(params, [&](size_t index, const Run&, FlushRuleStep& step) {
        if (index >= steps.size())
            return false;
        step = steps[index];
        return true;
    });
}

} // namespace E2e
